// The modal dialog that adds a new pattern or edits an existing one: its name, source and
// destination folders (chosen with the folder picker or dropped from a file manager) and three
// switches. OK checks the entries in a fixed order, gives a new pattern its section key, writes
// the six settings through the pattern store and closes. One object serves one showing.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PatternDialog : public QDialog {
  Q_OBJECT

 public:
  // A dialog on the settings file `settingsFile`, with an empty SectionName (a new pattern).
  explicit PatternDialog(const QString& settingsFile, QWidget* parent = nullptr);

  // The section key of the pattern being edited; empty for a new pattern until OK gives it one.
  const QString& SectionName() const { return m_sectionName; }
  void SetSectionName(const QString& sectionName) { m_sectionName = sectionName; }

  // Shows the dialog modally over `OwnerForm` and returns when it has closed: true exactly when
  // OK saved the pattern.
  bool ShowDialog(QWidget* OwnerForm);

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillControls();
  void PickFolder(const QLabel* label, QLineEdit* target);
  void OKButton_Click();
  // The first failing entry check: shows its message, moves the focus and answers false.
  bool CheckEntries();
  // Writes the six settings; on a failed write shows why and answers false.
  bool SavePattern();
  void Warn(const QString& text);

  QString m_settingsFile;
  QString m_sectionName;
  bool m_activated = false;
  bool m_result = false;

  QLabel* lblName;
  QLineEdit* txtName;
  QLabel* lblFrom;
  QLineEdit* txtFrom;
  QPushButton* cmdFromRef;
  QLabel* lblTo;
  QLineEdit* txtTo;
  QPushButton* cmdToRef;
  QCheckBox* chkSubFolder;
  QCheckBox* chkOverWrite;
  QCheckBox* chkDelete;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
