// The windowing services against the real Qt dialogs: each kind of message box with its title,
// text, icon, Japanese buttons and default button; the folder chooser; twips to pixels; the
// desktop entry the prepared application names.
#include "WindowServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "TreeFixture.h"
#include "UiTestSupport.h"
#include "Version.h"

namespace {

using uitest::Answer;
using uitest::Buttons;
using uitest::Icon;
using uitest::WhenModal;

// One row holds the arguments for ShowMessage, what the box must then show, and the button to
// click. In both question rows the clicked button is not the default one, so the answer cannot
// come from the default.
struct BoxCase {
  const char* what;
  Icon icon;
  Buttons buttons;
  // Left empty, the first button is expected as the default, which is はい in the failure question.
  std::optional<Answer> defaultAnswer;
  QMessageBox::Icon qtIcon;
  QStringList buttonTexts;  // in the box's order
  QString defaultText;      // the default button's text
  QMessageBox::StandardButton press;
  Answer expected;
};

TEST(WindowServicesTest, EachKindOfMessageBoxIsAModalQtBoxInJapanese) {
  const BoxCase cases[] = {
      {"warning",
       Icon::Exclamation,
       Buttons::Ok,
       {},
       QMessageBox::Warning,
       {"OK"},
       "OK",
       QMessageBox::Ok,
       Answer::Ok},
      {"completion",
       Icon::Information,
       Buttons::Ok,
       {},
       QMessageBox::Information,
       {"OK"},
       "OK",
       QMessageBox::Ok,
       Answer::Ok},
      {"version",
       Icon::None,
       Buttons::Ok,
       {},
       QMessageBox::NoIcon,
       {"OK"},
       "OK",
       QMessageBox::Ok,
       Answer::Ok},
      {"failure question",
       Icon::Stop,
       Buttons::YesNo,
       {},
       QMessageBox::Critical,
       {"はい(&Y)", "いいえ(&N)"},
       "はい(&Y)",
       QMessageBox::No,
       Answer::No},
      {"confirmation",
       Icon::Question,
       Buttons::YesNo,
       Answer::No,
       QMessageBox::Question,
       {"はい(&Y)", "いいえ(&N)"},
       "いいえ(&N)",
       QMessageBox::Yes,
       Answer::Yes},
  };
  QWidget owner;
  uitest::ShowAndActivate(&owner);
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Set inside the dialog, so that a call which answers without opening a message box fails the
    // test.
    bool seen = false;
    // Registered first, because ShowMessage blocks until the box closes. The captured locals are
    // still alive then, as the action runs during that call.
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->windowTitle(), "題名");
      EXPECT_EQ(box->text(), "一行目\n<b>二行目</b>");
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->icon(), c.qtIcon);
      EXPECT_TRUE(box->isModal());
      QStringList texts;
      for (QAbstractButton* button : box->buttons()) texts << button->text();
      // Both lists are sorted, so this compares which buttons exist, not their order.
      texts.sort();
      QStringList expected = c.buttonTexts;
      expected.sort();
      EXPECT_EQ(texts, expected);
      ASSERT_NE(box->defaultButton(), nullptr);
      EXPECT_EQ(box->defaultButton()->text(), c.defaultText);
      // The click ends the box's event loop, and ShowMessage returns with the matching answer.
      QTest::mouseClick(box->button(c.press), Qt::LeftButton);
    });
    // The text carries a carriage return and tags: the box has to turn \r into \n and show <b>
    // literally.
    const Answer answer = WindowServices::ShowMessage(&owner, "一行目\r<b>二行目</b>", "題名", c.icon,
                                                      c.buttons, c.defaultAnswer);
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(WindowServicesTest, AMessageBoxIsWideEnoughForItsTitleAndTheFramesButtons) {
  // Ordered from short to long, because each pass expects a wider frame than the one before;
  // previous starts at 0.
  const QString titles[] = {"パターン設定", "Wexan File Backup", "Wexan File Backup のバージョン情報"};
  int previous = 0;
  for (const QString& title : titles) {
    SCOPED_TRACE(title.toStdString());
    int width = 0;
    int needed = 0;
    WhenModal([&](QWidget* modal) {
      // Measured while the box is open, since it is out of reach once ShowMessage has returned.
      width = modal->width();
      needed = WindowServices::TitleFrameWidth(title, modal);
      // The frame needs more than the bare title text, as its buttons take room as well.
      EXPECT_GT(needed, QFontMetrics(modal->font()).horizontalAdvance(title));
      QTest::keyClick(modal, Qt::Key_Return);
    });
    WindowServices::ShowMessage(nullptr, "完了しました", title, Icon::Information, Buttons::Ok);
    EXPECT_GE(width, needed);
    // Without this, a TitleFrameWidth that ignored the title could still pass the width check.
    EXPECT_GT(needed, previous) << "a longer title needs a wider frame";
    previous = needed;
  }
}

TEST(WindowServicesTest, ClosingAQuestionWithoutChoosingAnswersNo) {
  // No default is given, and such a question starts on はい, so the No comes from closing the box
  // and not from its default button.
  WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(WindowServices::ShowMessage(nullptr, "続けますか？", "題名", Icon::Stop, Buttons::YesNo),
            Answer::No);
}

TEST(WindowServicesTest, FolderPickerIsQtsDirectoryChooserWithTheTitle) {
  fixture::TempDir dir;
  const QString chosen = QString::fromStdString(dir / "日本語フォルダ");
  ASSERT_TRUE(QDir().mkpath(chosen));
  // The second round cancels, to show that PickFolder then returns no value instead of an empty or
  // current folder.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "chosen" : "cancelled");
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "コピー元");
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
      if (!accept) {
        dialog->reject();
        return;
      }
      // The chooser is moved to the folder and the folder itself is selected, so accepting returns
      // that folder.
      dialog->setDirectory(chosen);
      dialog->selectFile(chosen);
      // accept is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> folder = WindowServices::PickFolder(nullptr, "コピー元");
    if (accept) {
      EXPECT_EQ(folder, chosen);
    } else {
      EXPECT_FALSE(folder.has_value());
    }
  }
}

TEST(WindowServicesTest, FifteenTwipsArePixelAt96Dpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal dpiX = screen->logicalDotsPerInchX();
  const qreal dpiY = screen->logicalDotsPerInchY();
  // 1440 twips make an inch, so the result has to equal the screen's dots per inch, whatever they
  // are.
  EXPECT_EQ(WindowServices::TwipsToPixelsX(1440), qRound(dpiX));
  EXPECT_EQ(WindowServices::TwipsToPixelsY(1440), qRound(dpiY));
  // A length that need not come out whole: 6615 twips are 441 pixels at 96 dpi, but 551.25 at 120
  // dpi, rounded to 551.
  EXPECT_EQ(WindowServices::TwipsToPixelsX(6615), qRound(6615 * dpiX / 1440));
  // The fixed numbers hold only at 96 dpi, where a pixel is 1440 / 96 = 15 twips; on other screens
  // they are skipped.
  if (qFuzzyCompare(dpiX, 96.0)) {
    EXPECT_EQ(WindowServices::TwipsToPixelsX(15), 1);
    EXPECT_EQ(WindowServices::TwipsToPixelsX(6615), 441);
    // Each part is divided by 15: 120 gives 8, 2400 gives 160, 6375 gives 425 and 2040 gives 136.
    EXPECT_EQ(WindowServices::TwipsToPixels(120, 2400, 6375, 2040), QRect(8, 160, 425, 136));
  }
}

TEST(WindowServicesTest, FontsNameTheGothicFamiliesAtNinePoints) {
  // families() lists the names asked for, in order of preference, whether installed or not. What
  // is really drawn is checked through QFontInfo below.
  EXPECT_EQ(WindowServices::GothicFont().families(), (QStringList{"ＭＳ ゴシック", "IPAGothic"}));
  EXPECT_EQ(WindowServices::ProportionalGothicFont().families(),
            (QStringList{"ＭＳ Ｐゴシック", "IPAPGothic"}));
  EXPECT_EQ(WindowServices::GothicFont().pointSize(), 9);
  // The fallback is installed: the glyphs are drawn with an IPA font.
  EXPECT_TRUE(QFontInfo(WindowServices::GothicFont()).family().startsWith("IPA"))
      << QFontInfo(WindowServices::GothicFont()).family().toStdString();
}

// The desktop ties the windows to the installed entry (named by the AppStream id) through the
// desktop file name the program sets, the Wayland app id.
TEST(WindowServicesTest, TheProgramNamesItsInstalledDesktopEntry) {
  // The name is application-wide state, and main has already run PrepareApplication, so the test
  // needs no setup.
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(Version::kDesktopId));
  // Wants at least three parts joined by dots, each starting with a lower-case letter: "a.b.c"
  // matches, "a.b" and "A.b.c" do not. Hyphens and underscores are allowed only after the first
  // part.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z][a-z0-9_-]*){2,}$"))
                  .match(QGuiApplication::desktopFileName())
                  .hasMatch())
      << "a reverse-DNS id without .desktop: " << QGuiApplication::desktopFileName().toStdString();
}

}  // namespace
