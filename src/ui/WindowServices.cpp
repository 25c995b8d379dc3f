/*
 * Shows message boxes and the folder picker, or passes them to handlers set from outside, and
 * converts twips to pixels for the windows' layout. Both message functions build a MessageRequest
 * and go through Show, which asks the handlers before it creates any widget. The handlers live in
 * function-local statics, so one that is set holds for the whole program until it is replaced.
 */
#include "WindowServices.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "UiText.h"

namespace WindowServices {

namespace {

// Returned by reference so that SetMessageHandler can assign to it; it starts empty, which Show
// takes as no handler.
MessageHandler& TestMessageHandler() {
  static MessageHandler handler;
  return handler;
}

CheckBoxHandler& TestCheckBoxHandler() {
  static CheckBoxHandler handler;
  return handler;
}

FolderHandler& TestFolderHandler() {
  static FolderHandler handler;
  return handler;
}

QMessageBox::Icon ToQtIcon(Icon icon) {
  switch (icon) {
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// The text as the box shows it: a carriage return, alone or before a line feed, breaks the line.
QString DisplayText(QString text) {
  // The pair has to be replaced first: otherwise its carriage return would become a line feed of
  // its own and one line break would turn into two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

const QScreen* ScreenOf(const QWidget* widget) {
  const QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// At 96 dpi 567 twips are 37.8 pixels and give 38; at 120 dpi they are 47.25 and give 47.
int Scale(int twips, qreal dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }

QFont NinePointFont(const QStringList& families) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(9);
  return font;
}

// QMessageBox sizes itself to its text and buttons, allowing little for the title: a row as wide
// as the title's frame keeps a short message (完了しました) from cutting its title down to
// "W... up". Added when the box is otherwise complete, since setting its parts lays it out anew.
void KeepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  // The spacer has no height and spans all columns of a new last row, so it widens the box without
  // showing. The layout takes ownership of it.
  grid->addItem(new QSpacerItem(TitleFrameWidth(box.windowTitle(), &box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Shows the box `request` asks for; a Yes/No one with the check box `checkBox` under its text
// when `checked` is given, which then tells whether it was ticked.
Answer Show(QWidget* parent, const MessageRequest& request, const QString& checkBox = {},
            bool* checked = nullptr) {
  if (checked != nullptr) {
    // The check-box handler comes first. When it is empty, the message handler below answers and
    // leaves the checked value as the caller set it.
    if (const CheckBoxHandler& handler = TestCheckBoxHandler()) return handler(request, checkBox, *checked);
  }
  if (const MessageHandler& handler = TestMessageHandler()) return handler(request);
  const QString& text = request.text;
  const QString& title = request.title;
  const Icon icon = request.icon;
  const Buttons buttons = request.buttons;
  const Answer preferred = request.defaultAnswer;

  QMessageBox box(parent);
  box.setWindowTitle(title);
  // Keeps Qt from reading markup into a text that happens to contain angle brackets, such as a
  // message quoting a file name.
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(ToQtIcon(icon));
  if (buttons == Buttons::Ok) {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    KeepTitleWhole(box);
    box.exec();
    // A box with one button has one answer, however it was closed.
    return Answer::Ok;
  }
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(preferred == Answer::No ? QMessageBox::No : QMessageBox::Yes);
  // Makes Escape and the window's close button count as No, even when Yes is the default.
  box.setEscapeButton(QMessageBox::No);
  if (checked != nullptr) {
    auto* offer = new QCheckBox(checkBox, &box);
    offer->setObjectName(QStringLiteral("sameForRest"));
    box.setCheckBox(offer);
  }
  KeepTitleWhole(box);
  box.exec();
  // The check box belongs to the message box, so its state is read before the box goes out of
  // scope.
  if (checked != nullptr) *checked = box.checkBox()->isChecked();
  return box.clickedButton() == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

}  // namespace

Answer ShowMessage(QWidget* parent, const QString& text, const QString& title, Icon icon, Buttons buttons,
                   std::optional<Answer> defaultAnswer) {
  // With an Ok box the caller's default is ignored. With Yes and No, anything other than No, a
  // missing default included, becomes Yes.
  const Answer preferred =
      buttons == Buttons::Ok ? Answer::Ok : (defaultAnswer == Answer::No ? Answer::No : Answer::Yes);
  return Show(parent, MessageRequest{text, title, icon, buttons, preferred});
}

Answer ShowMessageWithCheckBox(QWidget* parent, const QString& text, const QString& title, Icon icon,
                               const QString& checkBox, bool& checked) {
  // Cleared first, so that a value left from an earlier question cannot pass for a tick when the
  // message handler answers.
  checked = false;
  return Show(parent, MessageRequest{text, title, icon, Buttons::YesNo, Answer::Yes}, checkBox, &checked);
}

int TitleFrameWidth(const QString& title, const QWidget* widget) {
  QFont font = widget->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  const int titleWidth = QFontMetrics(font).horizontalAdvance(title);
  // The icon and the three buttons are squares as high as the title bar; one more square for the
  // margins around the title.
  const int bar = std::max(widget->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget),
                           QFontMetrics(font).height() + 8);
  // A title 100 pixels wide with a bar 30 high gives 100 + 5 * 30 = 250.
  return titleWidth + 5 * bar;
}

std::optional<QString> PickFolder(QWidget* parent, const QString& title) {
  if (const FolderHandler& handler = TestFolderHandler()) return handler(title);

  QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The desktop folder can be unknown or not exist on disk; the picker then opens in the home
  // folder.
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  const QString chosen = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
  // Qt reports a cancelled picker as an empty string; callers get nullopt for it.
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen);
}

void SetMessageHandler(MessageHandler handler) { TestMessageHandler() = std::move(handler); }
void SetCheckBoxHandler(CheckBoxHandler handler) { TestCheckBoxHandler() = std::move(handler); }
void SetFolderHandler(FolderHandler handler) { TestFolderHandler() = std::move(handler); }

int TwipsToPixelsX(int twips, const QWidget* widget) {
  return Scale(twips, ScreenOf(widget)->logicalDotsPerInchX());
}

int TwipsToPixelsY(int twips, const QWidget* widget) {
  return Scale(twips, ScreenOf(widget)->logicalDotsPerInchY());
}

// Each value is rounded by itself, so edges can differ by a pixel: at 96 dpi left 22 and width 22
// give 1 + 1 = 2, while a neighbour at left 44 starts at 3.
QRect TwipsToPixels(int left, int top, int width, int height, const QWidget* widget) {
  return QRect(TwipsToPixelsX(left, widget), TwipsToPixelsY(top, widget), TwipsToPixelsX(width, widget),
               TwipsToPixelsY(height, widget));
}

// The families are tried in order, so the second is used where the first is not installed.
QFont GothicFont() { return NinePointFont({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")}); }

QFont ProportionalGothicFont() {
  return NinePointFont({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32}) icon.addFile(QStringLiteral(":/icons/wexan-%1.png").arg(size), QSize(size, size));
  return icon;
}

// The carriage return puts the reason on a line of its own once Show has passed the text through
// DisplayText.
QString SettingsWriteFailure(const QString& path, const QString& reason) {
  return QCoreApplication::translate("WindowServices", "設定ファイル %1 に書き込めませんでした").arg(path) +
         u'\r' + reason;
}

}  // namespace WindowServices
