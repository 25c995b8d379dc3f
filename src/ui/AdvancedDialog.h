// The modal dialog 詳細設定 for one existing pattern: its exclusion patterns (one per line), the
// folder that keeps what a run replaces or deletes (chosen with the folder picker; empty: none) and
// how many days of that history are kept. OK checks the history folder against the pattern's
// folders, writes the three settings through the pattern store and closes; nothing else of the
// pattern is written. One object serves one showing. User-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class AdvancedDialog : public QDialog {
  Q_OBJECT

 public:
  // A dialog on the pattern `sectionName` of the settings file `settingsFile`.
  AdvancedDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent = nullptr);

  const QString& SectionName() const { return m_sectionName; }

  // Shows the dialog modally over `OwnerForm` and returns when it has closed: true exactly when
  // OK saved the settings.
  bool ShowDialog(QWidget* OwnerForm);

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();
  // The longest history kept, in days.
  static constexpr int kMaxHistoryDays = 36500;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillControls();
  void OKButton_Click();
  // The first failing entry check: shows its message, moves the focus and answers false.
  bool CheckEntries();
  // Writes the three settings; on a failed write shows why and answers false.
  bool SaveSettings();
  void Warn(const QString& text);

  QString m_settingsFile;
  QString m_sectionName;
  bool m_activated = false;
  bool m_result = false;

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
