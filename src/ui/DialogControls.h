// The controls the program's dialogs are built from, made the one way every dialog wants them:
// named labels, buttons that are never the dialog's default, read-only folder boxes painted like the
// dialog's face (which may take a folder dropped from a file manager), check boxes, and a folder
// box that shows a path from its beginning. User-interface thread only.
#pragma once

#include <QRect>
#include <QString>
#include <Qt>

class QDialog;

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace DialogControls {

// The frame of a fixed-size dialog: a title and a close button, nothing to resize, no help.
Qt::WindowFlags FixedDialogFlags();
// Gives `dialog` its caption, the program's font, the program's icon on its frame and the fixed
// client size given in twips.
void PrepareFixedDialog(QDialog* dialog, const QString& caption, int widthTwips, int heightTwips);
// Shows `dialog` modally over `owner` at the place given in twips from the top left corner of the
// owner's screen (the primary screen without an owner); returns when it has closed.
void ShowModalAt(QDialog* dialog, QWidget* owner, int leftTwips, int topTwips);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry);
// A push button that is never the dialog's default, so that Enter in a box presses no button; it
// answers Enter itself while it has the focus (FixedDialog).
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);
// A one-line box the user cannot type into, filled through its 参照 button or from the settings.
QLineEdit* MakeFolderBox(QWidget* parent, const char* name, QRect geometry);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                        QRect geometry);
// Shows a folder path from its beginning.
void SetFolderText(QLineEdit* box, const QString& path);
// Lets the folder box `box` take one local folder dragged from a file manager: dropped, its path
// is set as SetFolderText sets a chosen one. Anything else (a file, several items, a URL of
// another machine, plain text) is refused while it is dragged over the box, and the box stays as
// it was. The box stays read-only.
void AcceptFolderDrops(QLineEdit* box);

}  // namespace DialogControls
