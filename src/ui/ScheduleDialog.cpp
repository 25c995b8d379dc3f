/*
 * Edits when a pattern runs by itself: a timed part chosen in a list, the separate triggers of a
 * login and a connected drive, and whether missed runs are made up for. FillControls loads the
 * stored settings into the controls, EnableTiming greys what the chosen timing does not use,
 * CheckEntries refuses a weekly schedule without a day, and Save builds a new schedule from the
 * controls and writes it. The list's row number is an index into kTimings throughout, and a day's
 * place in chkDays is its bit in the schedule's days.
 */
#include "ScheduleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include "DRAVU_IniFile.h"
#include "DialogControls.h"
#include "PatternDrive.h"
#include "WindowServices.h"

namespace {

using DialogControls::MakeButton;
using DialogControls::MakeCheckBox;
using DialogControls::MakeLabel;
using WindowServices::TwipsToPixels;
using Timing = PatternSchedule::Timing;

// Designed client area and its place on the screen, in twips: where the pattern dialog opens.
constexpr int kClientWidth = 5970;
constexpr int kClientHeight = 3720;
constexpr int kScreenLeft = 2760;
constexpr int kScreenTop = 3750;

// The rows of the timed part's list, in its order.
constexpr Timing kTimings[] = {Timing::None, Timing::Every, Timing::Daily, Timing::Weekly};

}  // namespace

QString ScheduleDialog::Caption() { return tr("自動実行"); }

ScheduleDialog::ScheduleDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent)
    : FixedDialog(Caption(), kClientWidth, kClientHeight, kScreenLeft, kScreenTop, parent),
      m_settingsFile(settingsFile),
      m_sectionName(sectionName) {
  lblTiming = MakeLabel(this, "lblTiming", tr("予定"), TwipsToPixels(120, 240, 1095, 255, this));
  cboTiming = new QComboBox(this);
  cboTiming->setObjectName(QStringLiteral("cboTiming"));
  cboTiming->setGeometry(TwipsToPixels(1320, 200, 2775, 330, this));
  // These texts must keep the order of kTimings, as the row number is all that links the two. A
  // new timing also needs the row limits 3 and 4 used further down to be raised.
  cboTiming->addItems({tr("しない"), tr("一定の時間ごと"), tr("毎日"), tr("毎週")});
  cboTiming->setAccessibleName(tr("自動実行"));
  cboTiming->setAccessibleDescription(tr("パターンを決まった時刻や間隔で自動的に実行します"));
  // A screen reader on Linux reads a box by its value and names it by the label that labels it.
  lblTiming->setBuddy(cboTiming);

  lblHours = MakeLabel(this, "lblHours", tr("間隔"), TwipsToPixels(120, 660, 1095, 255, this));
  txtHours = new QSpinBox(this);
  txtHours->setObjectName(QStringLiteral("txtHours"));
  txtHours->setGeometry(TwipsToPixels(1320, 660, 975, 270, this));
  txtHours->setRange(PatternSchedule::kMinHours, PatternSchedule::kMaxHours);
  // This value and the 02:30 below are what the user finds on turning to a timing for which the
  // stored schedule gives nothing.
  txtHours->setValue(6);
  txtHours->setAccessibleName(tr("間隔 (時間)"));
  lblHours->setBuddy(txtHours);
  lblHoursUnit = MakeLabel(this, "lblHoursUnit", tr("時間ごと"), TwipsToPixels(2400, 660, 1455, 255, this));

  lblTime = MakeLabel(this, "lblTime", tr("時刻"), TwipsToPixels(120, 1080, 1095, 255, this));
  txtTime = new QTimeEdit(this);
  txtTime->setObjectName(QStringLiteral("txtTime"));
  txtTime->setGeometry(TwipsToPixels(1320, 1080, 975, 270, this));
  txtTime->setDisplayFormat(QStringLiteral("HH:mm"));
  txtTime->setTime(QTime(2, 30));
  txtTime->setAccessibleName(tr("時刻"));
  lblTime->setBuddy(txtTime);

  lblDays = MakeLabel(this, "lblDays", tr("曜日"), TwipsToPixels(120, 1500, 1095, 255, this));
  const QString dayNames[7] = {tr("月"), tr("火"), tr("水"), tr("木"), tr("金"), tr("土"), tr("日")};
  // A box shows its day as a single character; a screen reader gets the whole word.
  const QString dayAccessibleNames[7] = {tr("月曜日"), tr("火曜日"), tr("水曜日"), tr("木曜日"),
                                         tr("金曜日"), tr("土曜日"), tr("日曜日")};
  // Monday is 0 and Sunday 6, while the object names run from chkDay1 to chkDay7. The boxes stand
  // 630 twips apart, so Sunday's begins at 5100 and ends at 5700, within the width of 5970.
  for (int day = 0; day < 7; ++day) {
    const QByteArray name = "chkDay" + QByteArray::number(day + 1);
    chkDays[static_cast<std::size_t>(day)] =
        MakeCheckBox(this, name.constData(), dayNames[day], false, TwipsToPixels(1320 + day * 630, 1500, 600, 255, this));
    chkDays[static_cast<std::size_t>(day)]->setAccessibleName(dayAccessibleNames[day]);
  }

  chkLogin = MakeCheckBox(this, "chkLogin", tr("ログインしたときにも実行する"), false,
                          TwipsToPixels(120, 1980, 5730, 255, this));
  chkLogin->setAccessibleName(chkLogin->text());
  chkDrive = MakeCheckBox(this, "chkDrive", tr("コピー先のドライブが接続されたときにも実行する"), false,
                          TwipsToPixels(120, 2340, 5730, 255, this));
  chkDrive->setAccessibleName(chkDrive->text());
  chkCatchUp = MakeCheckBox(this, "chkCatchUp", tr("実行できなかった回は次の機会に実行する"), false,
                            TwipsToPixels(120, 2700, 5730, 255, this));
  chkCatchUp->setAccessibleName(chkCatchUp->text());
  chkCatchUp->setAccessibleDescription(tr("電源が切れていたりスリープしていたりして予定の時刻に実行できなかったとき"));

  OKButton = MakeButton(this, "OKButton", QStringLiteral("OK"), TwipsToPixels(3360, 3240, 1215, 375, this));
  CancelButton = MakeButton(this, "CancelButton", tr("ｷｬﾝｾﾙ"), TwipsToPixels(4680, 3240, 1215, 375, this));

  // The tab order is set pair by pair from this array, so a new control has to be put in here at
  // its place.
  QWidget* order[] = {cboTiming, txtHours, txtTime,  chkDays[0], chkDays[1], chkDays[2],  chkDays[3], chkDays[4],
                      chkDays[5], chkDays[6], chkLogin, chkDrive,   chkCatchUp, OKButton, CancelButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(cboTiming, &QComboBox::currentIndexChanged, this, &ScheduleDialog::EnableTiming);
  connect(OKButton, &QPushButton::clicked, this, &ScheduleDialog::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // The first row became current when the list was filled, before the signal was connected, so the
  // greying has to be done once by hand.
  EnableTiming();
}

void ScheduleDialog::EnableTiming() {
  // A list without a current row gives -1, which the bound turns into row 0, no timing. Greyed
  // controls keep their values, so switching to another timing and back loses nothing.
  const Timing timing = kTimings[qBound(0, cboTiming->currentIndex(), 3)];
  // The casts give the list one element type, as labels and the spin box have different pointer
  // types.
  for (QWidget* control : {static_cast<QWidget*>(lblHours), static_cast<QWidget*>(txtHours),
                           static_cast<QWidget*>(lblHoursUnit)}) {
    control->setEnabled(timing == Timing::Every);
  }
  lblTime->setEnabled(timing == Timing::Daily || timing == Timing::Weekly);
  txtTime->setEnabled(lblTime->isEnabled());
  lblDays->setEnabled(timing == Timing::Weekly);
  for (QCheckBox* day : chkDays) day->setEnabled(timing == Timing::Weekly);
}

void ScheduleDialog::FillControls() {
  const DRAVU_IniFile::Automation automation = DRAVU_IniFile(m_settingsFile).GetAutomation(m_sectionName);
  // Kept for Save, which has to tell a pattern that never had these settings from one whose
  // schedule is being taken away.
  m_hadKeys = automation.written;
  const PatternSchedule& schedule = automation.schedule;
  for (int row = 0; row < 4; ++row) {
    if (kTimings[row] == schedule.timing) cboTiming->setCurrentIndex(row);
  }
  // The hours count only for this timing; for the others the box keeps its starting value.
  if (schedule.timing == Timing::Every) txtHours->setValue(schedule.hours);
  // A schedule without a time leaves the 02:30 of the constructor in place.
  if (schedule.at.isValid()) txtTime->setTime(schedule.at);
  // Bit 0 is Monday: a value of 17, bits 0 and 4, checks Monday and Friday.
  for (int day = 0; day < 7; ++day) chkDays[static_cast<std::size_t>(day)]->setChecked((schedule.days >> day) & 1U);
  chkLogin->setChecked(schedule.atLogin);
  chkDrive->setChecked(schedule.whenDriveConnected);
  chkCatchUp->setChecked(automation.catchUp);
  // The list signals only a change of row, so a schedule that leaves it on row 0 would not bring
  // the controls in line without this call.
  EnableTiming();
  // What the file holds cannot be read: the dialog starts from nothing, and says why.
  if (!automation.error.isEmpty()) {
    // Fits the strip between the last check box, which ends at 2955, and the buttons at 3240.
    // There is room for one line only, so the tool tip holds the whole text.
    QLabel* error = MakeLabel(this, "lblError", automation.error, TwipsToPixels(120, 2970, 5730, 255, this));
    error->setWordWrap(false);
    error->setToolTip(automation.error);
    error->setAccessibleName(automation.error);
  }
}

bool ScheduleDialog::CheckEntries() {
  // Only the weekly timing can be incomplete, as the other controls hold a usable value at any
  // time.
  if (kTimings[qBound(0, cboTiming->currentIndex(), 3)] != Timing::Weekly) return true;
  for (const QCheckBox* day : chkDays) {
    if (day->isChecked()) return true;
  }
  Warn(tr("曜日を選択して下さい"));
  chkDays[0]->setFocus();
  return false;
}

bool ScheduleDialog::Save() {
  // Starts from a fresh schedule and takes over only what the chosen timing uses, so values left
  // in greyed controls do not reach the file.
  PatternSchedule schedule;
  schedule.timing = kTimings[qBound(0, cboTiming->currentIndex(), 3)];
  if (schedule.timing == Timing::Every) schedule.hours = txtHours->value();
  if (schedule.timing == Timing::Daily || schedule.timing == Timing::Weekly) {
    // Built from hour and minute alone, so that seconds which came with the stored time and are
    // not shown fall away: 02:30:17 becomes 02:30:00.
    schedule.at = QTime(txtTime->time().hour(), txtTime->time().minute());
  }
  if (schedule.timing == Timing::Weekly) {
    for (int day = 0; day < 7; ++day) {
      // The reverse of the test in FillControls: Monday and Friday give 1 + 16 = 17.
      if (chkDays[static_cast<std::size_t>(day)]->isChecked()) schedule.days |= 1U << day;
    }
  }
  schedule.atLogin = chkLogin->isChecked();
  schedule.whenDriveConnected = chkDrive->isChecked();
  // A pattern that never had a schedule and gets none keeps its settings as they are.
  if (!m_hadKeys && schedule.IsNone() && !chkCatchUp->isChecked()) return true;
  DRAVU_IniFile store(m_settingsFile);
  // The steps refer to store and schedule by reference, so both must outlive the call. A false
  // result ends Save before the drive is recorded.
  if (!WriteAll(store, {
                           [&] { store.SetSchedule(m_sectionName, schedule); },
                           [&] { store.SetCatchUp(m_sectionName, chkCatchUp->isChecked()); },
                       })) {
    return false;
  }
  // The drive of the destination, so that the monitor finds it wherever it is mounted.
  if (const QString error = PatternDrive::Remember(store, m_sectionName); !error.isEmpty()) {
    Warn(WindowServices::SettingsWriteFailure(store.SettingsFilePath(), error));
    return false;
  }
  return true;
}
