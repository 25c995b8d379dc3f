// The modal dialog 自動実行 for one existing pattern: when it runs by itself (never, every so many
// hours, every day at a time, on chosen days of the week at a time), whether also at login and when
// the destination's drive is connected, and whether a run that could not be made (the machine was
// off or asleep) is made at the next chance. OK writes Schedule and CatchUp through the pattern
// store (nothing when the pattern had neither and is left without a schedule) and remembers the
// destination's drive; nothing else of the pattern is written. One object serves one showing.
// User-interface thread only.
#pragma once

#include <QString>
#include <array>

#include "FixedDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class ScheduleDialog : public FixedDialog {
  Q_OBJECT

 public:
  // A dialog on the pattern `sectionName` of the settings file `settingsFile`.
  ScheduleDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent = nullptr);

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();

 private:
  void FillControls() override;
  // Weekly needs a day.
  bool CheckEntries() override;
  bool Save() override;
  // The controls of the timed part chosen are enabled, the others not.
  void EnableTiming();

  QString m_settingsFile;
  QString m_sectionName;
  // The pattern had a Schedule or a CatchUp key when the dialog opened.
  bool m_hadKeys = false;

  QLabel* lblTiming;
  QComboBox* cboTiming;
  QLabel* lblHours;
  QSpinBox* txtHours;
  QLabel* lblHoursUnit;
  QLabel* lblTime;
  QTimeEdit* txtTime;
  QLabel* lblDays;
  std::array<QCheckBox*, 7> chkDays{};
  QCheckBox* chkLogin;
  QCheckBox* chkDrive;
  QCheckBox* chkCatchUp;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
