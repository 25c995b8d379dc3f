#include "FixedDialog.h"

#include <QKeyEvent>
#include <QPushButton>

#include "DRAVU_IniFile.h"
#include "DialogControls.h"
#include "WindowServices.h"

FixedDialog::FixedDialog(const QString& caption, int widthTwips, int heightTwips, int screenLeftTwips,
                         int screenTopTwips, QWidget* parent)
    : QDialog(parent, DialogControls::FixedDialogFlags()),
      m_caption(caption),
      m_screenLeft(screenLeftTwips),
      m_screenTop(screenTopTwips) {
  DialogControls::PrepareFixedDialog(this, caption, widthTwips, heightTwips);
}

bool FixedDialog::ShowDialog(QWidget* OwnerForm) {
  DialogControls::ShowModalAt(this, OwnerForm, m_screenLeft, m_screenTop);
  return m_result;
}

void FixedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The controls are filled once, before the dialog is first on screen.
  if (m_activated) return;
  FillControls();
  m_activated = true;
}

void FixedDialog::keyPressEvent(QKeyEvent* event) {
  // A key a control left alone. Enter presses the button that has the focus, as Space does; in any
  // other control it presses nothing, since no button is the dialog's default. Escape closes the
  // dialog as its frame's close button does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr && button->isEnabled()) {
      button->click();
    }
    return;
  }
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FixedDialog::OKButton_Click() {
  if (!CheckEntries()) return;
  if (!Save()) return;
  // Set before accept(), because ShowDialog returns this flag and not the code of exec(); a close
  // through the frame leaves it false.
  m_result = true;
  accept();
}

void FixedDialog::Warn(const QString& text) {
  WindowServices::ShowMessage(this, text, m_caption, WindowServices::Icon::Exclamation, WindowServices::Buttons::Ok);
}

bool FixedDialog::WriteAll(const DRAVU_IniFile& store, std::initializer_list<std::function<void()>> writes) {
  for (const auto& write : writes) {
    write();
    // The error is read after every single write, so the later ones are not tried; nothing here
    // undoes the earlier ones.
    if (!store.LastWriteError().isEmpty()) {
      Warn(WindowServices::SettingsWriteFailure(store.SettingsFilePath(), store.LastWriteError()));
      return false;
    }
  }
  return true;
}
