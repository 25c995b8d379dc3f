#include "DialogControls.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "WindowServices.h"

namespace DialogControls {

Qt::WindowFlags FixedDialogFlags() {
  return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

void PrepareFixedDialog(QDialog* dialog, const QString& caption, int widthTwips, int heightTwips) {
  dialog->setWindowTitle(caption);
  dialog->setFont(WindowServices::GothicFont());
  dialog->setWindowIcon(WindowServices::ProgramIcon());
  dialog->setSizeGripEnabled(false);
  dialog->setFixedSize(WindowServices::TwipsToPixelsX(widthTwips, dialog),
                       WindowServices::TwipsToPixelsY(heightTwips, dialog));
}

void ShowModalAt(QDialog* dialog, QWidget* owner, int leftTwips, int topTwips) {
  if (owner != nullptr && dialog->parentWidget() != owner) dialog->setParent(owner, dialog->windowFlags());
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QPoint origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
  dialog->setGeometry(QRect(origin + QPoint(WindowServices::TwipsToPixelsX(leftTwips, dialog),
                                            WindowServices::TwipsToPixelsY(topTwips, dialog)),
                            dialog->size()));
  dialog->setModal(true);
  dialog->exec();
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* MakeFolderBox(QWidget* parent, const char* name, QRect geometry) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  box->setReadOnly(true);
  QPalette colors = box->palette();
  colors.setColor(QPalette::Base, colors.color(QPalette::Button));
  box->setPalette(colors);
  return box;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                        QRect geometry) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  box->setChecked(checked);
  return box;
}

void SetFolderText(QLineEdit* box, const QString& path) {
  box->setText(path);
  box->setCursorPosition(0);
}

}  // namespace DialogControls
