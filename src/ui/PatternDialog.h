// The modal dialog that adds a new pattern or edits an existing one: its name, source and
// destination folders (chosen with the folder picker or dropped from a file manager) and three
// switches. OK checks the entries in a fixed order, gives a new pattern its section key, writes
// the six settings through the pattern store and closes. One object serves one showing.
// User-interface thread only.
#pragma once

#include <QString>

#include "FixedDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PatternDialog : public FixedDialog {
  Q_OBJECT

 public:
  // A dialog on the settings file `settingsFile`, with an empty SectionName (a new pattern).
  explicit PatternDialog(const QString& settingsFile, QWidget* parent = nullptr);

  // The section key of the pattern being edited; empty for a new pattern until OK gives it one.
  const QString& SectionName() const { return m_sectionName; }
  void SetSectionName(const QString& sectionName) { m_sectionName = sectionName; }

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();

 private:
  void FillControls() override;
  void PickFolder(const QLabel* label, QLineEdit* target);
  // The entry checks of OK, in their order.
  bool CheckEntries() override;
  // Writes the six settings, a new pattern given its section key first.
  bool Save() override;

  QString m_settingsFile;
  QString m_sectionName;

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
