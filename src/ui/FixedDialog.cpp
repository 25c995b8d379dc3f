/*
 * Takes a fixed-size dialog through its one showing. ShowDialog blocks while the dialog is open,
 * the first show event has the subclass fill its controls, and OKButton_Click runs the subclass's
 * checks and then its save. Both must succeed before the dialog closes with the result true.
 */
#include "FixedDialog.h"

#include <QKeyEvent>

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
  // Escape has no meaning in these dialogs; only their buttons and their frame close them.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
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
