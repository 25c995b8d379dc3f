// The 自動実行 dialog with real widgets and the main window around it: the schedule shown and saved
// in the settings file's words, a pattern left without one keeping its file as it was, weekly
// without a day refused, an accessible name on every control; in the window, the menu item, each
// pattern's last and next run beside its name, the scheduled runs that did not complete told when
// the window opens, and the monitor's autostart entry written with the first schedule (a valid
// desktop entry) and removed with the last.
#include "ScheduleDialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "DRAVU_IniFile.h"
#include "MainFormFixture.h"
#include "MonitorAutostart.h"
#include "PatternRows.h"
#include "RunState.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"

namespace {

using ::testing::_;
using ::testing::FieldsAre;
using uitest::Icon;
using uitest::MessageScript;
using uitest::Q;
using uitest::WhenModal;

// What the dialog's controls hold.
struct Entries {
  int timing = 0;  // しない, 一定の時間ごと, 毎日, 毎週
  int hours = 6;
  QString time = "02:30";
  QString days = "";  // the checked days, "1" Monday to "7" Sunday
  bool login = false, drive = false, catchUp = false;
  bool operator==(const Entries&) const = default;
};

void PrintTo(const Entries& e, std::ostream* os) {
  *os << "{" << e.timing << ", " << e.hours << ", " << e.time.toStdString() << ", " << e.days.toStdString() << ", "
      << e.login << e.drive << e.catchUp << "}";
}

Entries Read(const ScheduleDialog& d) {
  Entries e;
  e.timing = d.findChild<QComboBox*>("cboTiming")->currentIndex();
  e.hours = d.findChild<QSpinBox*>("txtHours")->value();
  e.time = d.findChild<QTimeEdit*>("txtTime")->time().toString("HH:mm");
  for (int day = 1; day <= 7; ++day) {
    if (d.findChild<QCheckBox*>(QStringLiteral("chkDay%1").arg(day))->isChecked()) e.days += QString::number(day);
  }
  e.login = d.findChild<QCheckBox*>("chkLogin")->isChecked();
  e.drive = d.findChild<QCheckBox*>("chkDrive")->isChecked();
  e.catchUp = d.findChild<QCheckBox*>("chkCatchUp")->isChecked();
  return e;
}

void Write(ScheduleDialog& d, const Entries& e) {
  d.findChild<QComboBox*>("cboTiming")->setCurrentIndex(e.timing);
  d.findChild<QSpinBox*>("txtHours")->setValue(e.hours);
  d.findChild<QTimeEdit*>("txtTime")->setTime(QTime::fromString(e.time, "HH:mm"));
  for (int day = 1; day <= 7; ++day) {
    d.findChild<QCheckBox*>(QStringLiteral("chkDay%1").arg(day))->setChecked(e.days.contains(QString::number(day)));
  }
  d.findChild<QCheckBox*>("chkLogin")->setChecked(e.login);
  d.findChild<QCheckBox*>("chkDrive")->setChecked(e.drive);
  d.findChild<QCheckBox*>("chkCatchUp")->setChecked(e.catchUp);
}

class ScheduleDialogTest : public ::testing::Test {
 protected:
  ScheduleDialogTest() { uitest::ShowAndActivate(&owner); }

  bool Show(const std::function<void(ScheduleDialog&)>& act) {
    ScheduleDialog dialog(Q(settings), "1");
    WhenModal([&](QWidget* modal) {
      EXPECT_EQ(modal, &dialog);
      act(dialog);
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog.reject();
      }
    });
    return dialog.ShowDialog(&owner);
  }
  static void Click(ScheduleDialog& d, const char* button) {
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
  }

  fixture::TempDir dir;
  std::string settings = dir / "wexan.ini";
  QWidget owner;
};

TEST_F(ScheduleDialogTest, ShowsAndSavesTheScheduleInTheSettingsFilesWords) {
  const struct {
    Entries entries;
    const char* written;
  } cases[] = {
      {{1, 6, "02:30", "", false, false, false}, "Schedule=every 6h\nCatchUp=False\n"},
      {{2, 6, "02:30", "", false, true, true}, "Schedule=daily 02:30, drive\nCatchUp=True\n"},
      {{3, 6, "19:00", "14", false, false, false}, "Schedule=weekly Mon,Thu 19:00\nCatchUp=False\n"},
      {{0, 6, "02:30", "", true, false, false}, "Schedule=login\nCatchUp=False\n"},
      {{0, 6, "02:30", "", false, true, false}, "Schedule=drive\nCatchUp=False\n"},
      {{2, 6, "23:05", "", true, true, true}, "Schedule=daily 23:05, login, drive\nCatchUp=True\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
    const std::string before = uitest::ReadText(settings);
    EXPECT_TRUE(Show([&](ScheduleDialog& d) {
      EXPECT_EQ(Read(d), Entries());
      Write(d, c.entries);
      Click(d, "OKButton");
    }));
    EXPECT_EQ(uitest::ReadText(settings), before + c.written);
    // Opened again, it shows what it saved.
    EXPECT_FALSE(Show([&](ScheduleDialog& d) {
      Entries shown = Read(d);
      Entries expected = c.entries;
      if (expected.timing != 1) expected.hours = shown.hours;  // not part of that schedule
      EXPECT_EQ(shown, expected);
      Click(d, "CancelButton");
    }));
  }
}

TEST_F(ScheduleDialogTest, APatternLeftWithoutAScheduleKeepsItsFileAndWeeklyNeedsADay) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  const std::string before = uitest::ReadText(settings);
  EXPECT_TRUE(Show([&](ScheduleDialog& d) { Click(d, "OKButton"); }));
  EXPECT_EQ(uitest::ReadText(settings), before);

  MessageScript boxes;
  EXPECT_FALSE(Show([&](ScheduleDialog& d) {
    Write(d, {3, 6, "19:00", "", false, false, false});
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(uitest::FocusName(&d), "chkDay1");
    Click(d, "CancelButton");
  }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre("曜日を選択して下さい", "自動実行", Icon::Exclamation, _, _));
  EXPECT_EQ(uitest::ReadText(settings), before);
}

TEST_F(ScheduleDialogTest, ALineThatCannotBeReadIsShownAndEveryControlHasAnAccessibleName) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  fixture::WriteFile(settings, uitest::ReadText(settings) + "Schedule=dayly 02:30\n");
  EXPECT_FALSE(Show([&](ScheduleDialog& d) {
    const QLabel* error = d.findChild<QLabel*>("lblError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "設定ファイル " + Q(settings) + " の 8 行目を読み取れません: Schedule=dayly 02:30");
    EXPECT_EQ(Read(d), Entries());
    for (QWidget* control : d.findChildren<QWidget*>()) {
      if (qobject_cast<QLabel*>(control) != nullptr || control->objectName().isEmpty()) continue;
      if (control->parentWidget() != &d) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(accessible, nullptr) << control->objectName().toStdString();
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
    Click(d, "CancelButton");
  }));
}

// On Linux a screen reader reads a combo box, a spin box or a time box by its value ("毎日",
// "02:30") and names it by the label it is labelled by: each of the three is labelled by the label
// in front of it.
TEST_F(ScheduleDialogTest, EachBoxIsLabelledByTheLabelInFrontOfIt) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  const struct {
    const char* box;
    const char* label;
  } cases[] = {{"cboTiming", "予定"}, {"txtHours", "間隔"}, {"txtTime", "時刻"}};
  EXPECT_FALSE(Show([&](ScheduleDialog& d) {
    for (const auto& c : cases) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(d.findChild<QWidget*>(c.box));
      ASSERT_NE(accessible, nullptr) << c.box;
      QStringList labels;
      for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
        labels.append(other->text(QAccessible::Name));
      }
      EXPECT_EQ(labels, QStringList{c.label}) << c.box;
    }
    Click(d, "CancelButton");
  }));
}

// The text of a pattern's runs is drawn whole whenever the row has room for it beside the name, and
// shortened (from its start, the next run kept) only as far as the name needs: a short name leaves
// it more than half of the row. Read from the drawn row: where the runs' text begins.
TEST(PatternRowsTest, TheRunsAreDrawnWholeWhereTheNameLeavesThemRoom) {
  const QString runs = "前回 6/10 02:30 失敗あり、次回 6/11 02:30";
  QListWidget list;
  list.setItemDelegate(new PatternRows::Delegate(&list));
  const QFontMetrics metrics(list.font());
  const int runsWidth = metrics.horizontalAdvance(runs);
  // The name needs a sixth of the row, the runs two thirds: both fit.
  list.resize(runsWidth * 3 / 2 + 2 * list.frameWidth() + 8, 80);
  list.addItem("Docs");
  PatternRows::SetRuns(list.item(0), runs);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  const QRect row = list.visualItemRect(list.item(0));
  ASSERT_GT(row.width(), metrics.horizontalAdvance("Docs") + runsWidth + 12 + 8) << "the test's row is too narrow";
  const QImage picture = list.viewport()->grab(row).toImage();
  // Past the name (drawn from 4 pixels in) and half the gap that follows it, nothing but the runs
  // is drawn on the row's background (inside the frame the style may draw around the row; each line of it in one colour).
  const int from = 4 + metrics.horizontalAdvance("Docs") + 6;
  int leftmost = picture.width();
  for (int x = from; x < picture.width() - 2 && leftmost == picture.width(); ++x) {
    for (int y = 2; y < picture.height() - 2; ++y) {
      if (picture.pixelColor(x, y) != picture.pixelColor(from, y)) {
        leftmost = x;
        break;
      }
    }
  }
  // Drawn right-aligned 4 pixels from the row's end: whole, it starts a whole text's width before.
  EXPECT_LE(leftmost, picture.width() - 4 - runsWidth + 4)
      << "the runs start at " << leftmost << " of " << picture.width() << ", " << runsWidth << " wide";
}

class ScheduleWindowTest : public uitest::MainFormTest {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir / "config"));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir / "state"));
  }
  void TearDown() override {
    form.reset();
    qputenv("XDG_CONFIG_HOME", m_configHome);
    qputenv("XDG_STATE_HOME", QByteArray(WEXAN_TEST_STATE_HOME));
  }

 private:
  const QByteArray m_configHome = qgetenv("XDG_CONFIG_HOME");
};

TEST_F(ScheduleWindowTest, TheListShowsEachPatternsLastAndNextRunBesideItsName) {
  uitest::WriteSettings(settings, {{"1", "Docs", "/a", "/b"}, {"2", "Plain", "/a", "/b"}, {"3", "Fresh", "/a", "/b"}});
  DRAVU_IniFile store(Q(settings));
  store.SetSchedule("1", *PatternSchedule::Parse(u"daily 02:30"));
  store.SetSchedule("3", *PatternSchedule::Parse(u"drive"));
  RunState state(Q(settings));
  const QDateTime last(QDate(2026, 6, 10), QTime(2, 30));
  state.SetLastRun("1", last, RunState::Result::Failures, true);
  RunState::Pattern plan;
  plan.schedule = "daily 02:30";
  plan.handled = last;
  state.SetPlan("1", plan);
  MessageScript boxes;
  boxes.Answer(uitest::Answer::No);
  Open();
  EXPECT_EQ(Rows(), (QStringList{"Docs", "Plain", "Fresh"})) << "the rows' own text stays the name";
  const QString runs = List()->item(0)->data(PatternRows::kRunsRole).toString();
  EXPECT_TRUE(runs.startsWith("前回 6/10 02:30 失敗あり、次回 ")) << runs.toStdString();
  EXPECT_EQ(List()->item(0)->toolTip(), runs);
  EXPECT_EQ(List()->item(1)->data(PatternRows::kRunsRole).toString(), "") << "no run, no schedule: as before";
  EXPECT_EQ(List()->item(2)->data(PatternRows::kRunsRole).toString(), "次回 ドライブの接続時");

  // The scheduled run that did not complete is told once the window is open, with the offer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }));
  EXPECT_THAT(boxes.Boxes()[0].request,
              FieldsAre("前回ウィンドウを開いてから、次の自動実行は完了しませんでした\nDocs: 2026-06-10 02:30 失敗あり\r"
                        "実行ログのフォルダを開きますか？",
                        "Wexan File Backup", Icon::Exclamation, uitest::Buttons::YesNo, _));
  // Opened again: told already.
  form.reset();
  boxes.Clear();
  Open();
  QTest::qWait(50);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A run the monitor makes while the window stays open and active shows in the list when the run's
// state is written, not only at the window's next activation.
TEST_F(ScheduleWindowTest, ARunOfTheMonitorShowsInTheOpenWindowsList) {
  uitest::WriteSettings(settings, {{"1", "Docs", "/a", "/b"}});
  DRAVU_IniFile(Q(settings)).SetSchedule("1", *PatternSchedule::Parse(u"drive"));
  RunState state(Q(settings));
  const QDateTime first(QDate(2026, 6, 10), QTime(2, 30));
  state.SetLastRun("1", first, RunState::Result::Completed, false);
  Open();
  const auto runs = [&] { return List()->item(0)->data(PatternRows::kRunsRole).toString(); };
  ASSERT_TRUE(runs().startsWith("前回 6/10 02:30 完了")) << runs().toStdString();
  // Written as the monitor writes it at the end of a run.
  RunState(Q(settings)).SetLastRun("1", first.addDays(1), RunState::Result::Failures, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs().startsWith("前回 6/11 02:30 失敗あり"); })) << runs().toStdString();
}

// A deleted pattern takes its runs with it: a pattern added later gets the same key (one more than
// the largest) and shows no run it never made, nor is it told as a scheduled run that failed.
TEST_F(ScheduleWindowTest, APatternAddedAfterADeletedOneShowsNoneOfItsRuns) {
  uitest::WriteSettings(settings, {{"1", "Old", "/a", "/b"}});
  RunState(Q(settings)).SetLastRun("1", QDateTime(QDate(2026, 6, 10), QTime(2, 30)), RunState::Result::Failures, true);
  MessageScript boxes;
  boxes.Answer(uitest::Answer::No);
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); })) << "the failed run is told";
  boxes.Clear();
  boxes.Answer(uitest::Answer::Yes);
  Select({0});
  Click("cmdDelete");
  ASSERT_EQ(Rows(), QStringList());
  fixture::TempDir folders;
  uitest::FolderScript picker;
  picker.Answer(Q(folders.path()));
  WhenModal([&](QWidget* modal) {
    modal->findChild<QLineEdit*>("txtName")->setText("New");
    QTest::mouseClick(modal->findChild<QPushButton*>("cmdFromRef"), Qt::LeftButton);
    modal->findChild<QLineEdit*>("txtTo")->setText("/elsewhere");
    QTest::mouseClick(modal->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  });
  Click("cmdAdd");
  ASSERT_EQ(form->SectionKeys(), QStringList{"1"});
  EXPECT_EQ(List()->item(0)->data(PatternRows::kRunsRole).toString(), "");
  EXPECT_EQ(RunState(Q(settings)).Get(QStringLiteral("1")).lastResult, RunState::Result::None);
  // Opened again: nothing to tell of the new pattern.
  form.reset();
  boxes.Clear();
  Open();
  QTest::qWait(50);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScheduleWindowTest, TheFirstScheduleWritesTheMonitorsAutostartEntryAndTheLastOneGoneRemovesIt) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/a", "/b"}});
  Open();
  // Whatever starts the monitor in this test does nothing.
  form->SetMonitorProgram("/bin/true");
  const QString entry = MonitorAutostart::EntryFile(Q(settings));
  const auto schedule = [&](int row, int timing) {
    Select({row});
    EXPECT_TRUE(Action("mnuPatternSchedule")->isEnabled());
    WhenModal([&](QWidget* modal) {
      auto* dialog = static_cast<ScheduleDialog*>(modal);
      dialog->findChild<QComboBox*>("cboTiming")->setCurrentIndex(timing);
      QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    Action("mnuPatternSchedule")->trigger();
  };
  schedule(0, 2);
  ASSERT_TRUE(QFileInfo::exists(entry));
  EXPECT_NE(uitest::ReadText(entry.toStdString()).find("Exec=/bin/true --monitor --at-login --settings " + settings),
            std::string::npos);
  QProcess validate;
  validate.start("desktop-file-validate", {entry});
  ASSERT_TRUE(validate.waitForFinished());
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
  EXPECT_EQ(validate.readAll().toStdString(), "") << "no warning either";
  schedule(1, 1);
  schedule(0, 0);
  EXPECT_TRUE(QFileInfo::exists(entry)) << "pattern 2 still has a schedule";
  schedule(1, 0);
  EXPECT_FALSE(QFileInfo::exists(entry));
  // Nothing runs by itself for a pattern without a schedule, and a deleted pattern's goes too.
  schedule(0, 1);
  EXPECT_TRUE(QFileInfo::exists(entry));
  MessageScript boxes;
  boxes.Answer(uitest::Answer::Yes);
  Select({0});
  Click("cmdDelete");
  EXPECT_FALSE(QFileInfo::exists(entry));
}

}  // namespace
