// What the windows need of the windowing toolkit beyond their own widgets: message boxes, the
// folder picker, twips-to-pixel geometry and the program's fonts. Message boxes and the folder
// picker go through here so that tests can answer them; with no test handler set they show Qt's
// QMessageBox and QFileDialog. User-interface thread only.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "BackupWindow.h"

class QWidget;

namespace WindowServices {

using Icon = BackupWindow::Icon;
using Buttons = BackupWindow::Buttons;
using Answer = BackupWindow::Answer;

// One message box as its caller asked for it. `text` is as composed: a carriage return (U+000D)
// separates lines.
struct MessageRequest {
  QString text;
  QString title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  Answer defaultAnswer = Answer::Ok;
};

// Shows a modal message box over `parent` (application modal) and returns the button chosen.
// With Yes and No the default button is `defaultAnswer` (Yes when not given); closing a Yes/No box
// without choosing answers No. The text is shown as plain text, each carriage return as a line
// break.
Answer ShowMessage(QWidget* parent, const QString& text, const QString& title, Icon icon, Buttons buttons,
                   std::optional<Answer> defaultAnswer = std::nullopt);

// A Yes/No message box as ShowMessage shows it (Yes the default), with the check box
// `checkBox` under its text, not ticked at first; `checked` tells whether it was ticked when the
// box was answered.
Answer ShowMessageWithCheckBox(QWidget* parent, const QString& text, const QString& title, Icon icon,
                               const QString& checkBox, bool& checked);

// The width a window frame needs to show `title` whole: the title in a bold title-bar font (a
// fifth larger than `widget`'s font, as window managers draw it), the window icon and three frame
// buttons before and after it. Message boxes are at least this wide.
int TitleFrameWidth(const QString& title, const QWidget* widget);

// Lets the user choose a folder, with `title` above the folder tree, file-system folders only;
// the chosen folder's full path, or nullopt when the user cancelled.
std::optional<QString> PickFolder(QWidget* parent, const QString& title);

// The warning of a write that did not reach the settings file at `path`, with its reason: the one
// text of the windows for it.
QString SettingsWriteFailure(const QString& path, const QString& reason);

// Test hooks. While a handler is set, every message box, or every folder picker, is answered by
// it instead of being shown; an empty function restores the real dialogs.
using MessageHandler = std::function<Answer(const MessageRequest&)>;
using FolderHandler = std::function<std::optional<QString>(const QString& title)>;
void SetMessageHandler(MessageHandler handler);
// A box with a check box (ShowMessageWithCheckBox) goes to this handler, which answers and says
// whether it ticked the box; while none is set, to the message handler, the box left unticked.
using CheckBoxHandler = std::function<Answer(const MessageRequest&, const QString& checkBox, bool& checked)>;
void SetCheckBoxHandler(CheckBoxHandler handler);
void SetFolderHandler(FolderHandler handler);

// Twips (1440 per inch) to pixels of `widget`'s screen: 15 twips per pixel at 96 dots per inch,
// scaled by the screen's logical dpi, rounded to the nearest pixel. The primary screen is used
// when `widget` is null.
int TwipsToPixelsX(int twips, const QWidget* widget = nullptr);
int TwipsToPixelsY(int twips, const QWidget* widget = nullptr);
QRect TwipsToPixels(int left, int top, int width, int height, const QWidget* widget = nullptr);

// The program's fonts, 9 point: the fixed-pitch Gothic ("ＭＳ ゴシック", IPAGothic after it) and
// the proportional Gothic ("ＭＳ Ｐゴシック", IPAPGothic after it).
QFont GothicFont();
QFont ProportionalGothicFont();

// The program's icon for its windows: the 16 by 16 and the 32 by 32 picture, loaded when first
// drawn. Needs the program's resources (PrepareApplication).
QIcon ProgramIcon();

}  // namespace WindowServices
