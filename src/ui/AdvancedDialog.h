// The modal dialog 詳細設定 for one existing pattern: its exclusion patterns (one per line), the
// folder that keeps what a run replaces or deletes (chosen with the folder picker; empty: none) and
// how many days of that history are kept. OK checks the history folder against the pattern's
// folders, writes the three settings through the pattern store and closes; nothing else of the
// pattern is written. One object serves one showing. User-interface thread only.
#pragma once

#include <QString>

#include "FixedDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class AdvancedDialog : public FixedDialog {
  Q_OBJECT

 public:
  // A dialog on the pattern `sectionName` of the settings file `settingsFile`.
  AdvancedDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent = nullptr);

  const QString& SectionName() const { return m_sectionName; }

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();
  // The longest history kept, in days.
  static constexpr int kMaxHistoryDays = 36500;

 private:
  void FillControls() override;
  // The history folder checked against the pattern's folders.
  bool CheckEntries() override;
  // Writes the three settings.
  bool Save() override;

  QString m_settingsFile;
  QString m_sectionName;

  QLabel* lblExclude;
  QPlainTextEdit* txtExclude;
  QLabel* lblHistory;
  QLineEdit* txtHistory;
  QPushButton* cmdHistoryRef;
  QPushButton* cmdHistoryClear;
  QLabel* lblDays;
  QSpinBox* txtDays;
  QLabel* lblDaysUnit;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
