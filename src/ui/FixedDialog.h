// What the program's dialogs (the pattern dialog, 詳細設定 and 履歴から復元) have in common: a
// modal dialog of a fixed size that opens at a fixed place on the screen, fills its controls once
// before it is first on screen, presses the focused button on Enter and closes as its frame does
// on Escape, and on OK checks its entries, carries them out (writes the settings, restores the
// files) and closes with the result true. A subclass builds its controls and says how to fill,
// check and save them. One object serves one showing. User-interface thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <initializer_list>

class DRAVU_IniFile;

class FixedDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows the dialog modally over `OwnerForm` and returns when it has closed: true exactly when
  // OK carried out what it shows.
  bool ShowDialog(QWidget* OwnerForm);

 protected:
  // A dialog captioned `caption` (also the title of its message boxes) with the client size and
  // the place on the screen given in twips.
  FixedDialog(const QString& caption, int widthTwips, int heightTwips, int screenLeftTwips, int screenTopTwips,
              QWidget* parent);

  // Fills the controls from the settings; called once, before the dialog is first on screen.
  virtual void FillControls() = 0;
  // The checks of OK, in their order: the first that fails shows its message, moves the focus and
  // answers false.
  virtual bool CheckEntries() = 0;
  // Carries out what the dialog shows; when it cannot, shows why and answers false.
  virtual bool Save() = 0;

  // OK: checks, carries out and closes with the result true, or stays open.
  void OKButton_Click();
  // A warning titled with the dialog's caption.
  void Warn(const QString& text);
  // Runs `writes` in their order through `store`; the first that fails stops them and is warned
  // of (the settings file and the reason). True when all were written.
  bool WriteAll(const DRAVU_IniFile& store, std::initializer_list<std::function<void()>> writes);

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString m_caption;
  int m_screenLeft;
  int m_screenTop;
  bool m_activated = false;
  bool m_result = false;
};
