// The 履歴から復元 dialog with real widgets offscreen over a real history made by real runs: its
// controls, the runs newest first, the tree of the chosen point with sizes, times and check
// boxes, a restore of the checked part into a folder chosen with the folder picker, nothing checked
// refused, a folder that is not empty refused, a restore into the source only after a question that
// names what it replaces, a copy stopped with 中止 or Escape, the keys that close it, the sizes
// whole in each language; and the main window's command for it.
#include "RestoreDialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <set>
#include <string_view>

#include "BackupRun.h"
#include "Common.h"
#include "DRAVU_IniFile.h"
#include "DateTime.h"
#include "MainForm.h"
#include "RunRecorder.h"
#include "Translation.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using ::testing::_;
using ::testing::FieldsAre;
using uitest::Answer;
using uitest::Buttons;
using uitest::FolderScript;
using uitest::Icon;
using uitest::MessageScript;
using uitest::Q;
using uitest::WhenModal;

constexpr fixture::SnapshotOptions kCompared{false, true};

// Every test starts from the two finished runs that SetUp makes. It then opens the dialog through
// Show and compares what the dialog lists or restores with the snapshots in `before`.
class RestoreDialogTest : public ::testing::Test {
 protected:
  // The body runs after all members are constructed, so `owner` already exists although it is
  // declared last.
  RestoreDialogTest() { uitest::ShowAndActivate(&owner); }

  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
    // Two runs: the first backs up a.txt and the folder docs, the second updates a.txt, deletes
    // docs and adds b.txt.
    MakeTree(dst, {Entry::File("old.txt", "old", kT0)});
    // The contents fix the sizes the tests expect: "a1" is 2 bytes, "report" 6 and "n" 1, so
    // restoring all three reports 9 bytes.
    MakeTree(src, {Entry::File("a.txt", "a1", kT0), Entry::File("docs/report.odt", "report", kT0, 0640),
                   Entry::File("docs/notes.txt", "n", kT0)});
    // This has to come before the run, which changes dst. before[i] is therefore what the point
    // named runs[i] must show.
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[0]);
    // The new a.txt differs in both size (6 bytes instead of 2) and time.
    fixture::WriteFile(src + "/a.txt", "a2 new", kT0 + 100);
    std::filesystem::remove_all(src + "/docs");
    MakeTree(src, {Entry::File("b.txt", "b", kT0)});
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[1]);
  }

  // Runs the pattern and gives the run folder it made the name `name`.
  void RunAs(const std::string& name) {
    const fixture::PatternSpec pattern{"1", "書類", src, dst, true, true, true};
    // The settings are written anew for each run, so the history folder is set after this. Only
    // pattern 1 gets one; pattern 2 stays without, which the main window test relies on.
    uitest::WriteSettings(settings, {pattern, {"2", "写真", src, tmp / "other", true, true, true}});
    DRAVU_IniFile store(Q(settings));
    store.SetHistoryFolder("1", Q(history));
    store.SetHistoryDays("1", 0);
    std::set<std::string> known;
    // directory_iterator throws on a folder that does not exist, so `known` simply stays empty
    // when there is no history yet.
    if (std::filesystem::exists(history)) {
      for (const auto& entry : std::filesystem::directory_iterator(history)) known.insert(entry.path().filename());
    }
    runtest::Recorder recorder({pattern}, {0});
    RunOptions options;
    options.settingsFile = Q(settings);
    // A failure here leaves only RunAs, which must return void for ASSERT_EQ to compile, and skips
    // the renaming below.
    ASSERT_EQ(RunBackup(recorder, options).outcome, RunOutcome::Completed);
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
      const std::string made = entry.path().filename();
      // The new folder is the one whose name was not there before the run. The run's text file is
      // new as well, and the directory test skips it.
      if (known.count(made) != 0 || !entry.is_directory()) continue;
      // An iterator may or may not show an entry renamed while it walks. If the new name turns up,
      // it is renamed to itself, which changes nothing.
      std::filesystem::rename(entry.path(), history + "/" + name);
      // The text file carries the folder's name plus ".1.txt", so both are renamed to keep the
      // pair together.
      std::filesystem::rename(history + "/" + made + ".1.txt", history + "/" + name + ".1.txt");
    }
  }

  // Shows the dialog, lets `act` work in it while it is open and returns what ShowDialog
  // returned. `act` must close the dialog.
  bool Show(const std::function<void(RestoreDialog&)>& act) {
    RestoreDialog dialog(Q(settings), "1");
    // This is registered before ShowDialog, which does not return until the dialog is closed;
    // `act` runs from inside that call.
    WhenModal([&](QWidget* modal) {
      EXPECT_EQ(modal, &dialog);
      act(dialog);
      // Without this, an `act` that forgets to close the dialog would hang the test instead of
      // failing it.
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog.reject();
      }
    });
    return dialog.ShowDialog(&owner);
  }
  static QStringList Runs(const RestoreDialog& d) {
    QStringList texts;
    const auto* list = d.findChild<QListWidget*>("lstRuns");
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  // The tree's rows, depth first: indented name, size, whether a time is shown, check state.
  static QStringList Rows(const RestoreDialog& d) {
    QStringList rows;
    // A std::function held by reference lets the lambda call itself for the children.
    const std::function<void(const QTreeWidgetItem*, int)> add = [&](const QTreeWidgetItem* item, int depth) {
      // Notes.txt inside docs gives "  notes.txt|1 バイト|t|2", where 2 is Qt::Checked, 1 partially
      // checked and 0 unchecked. The time is reduced to "t" so that rows do not depend on its
      // format.
      rows << QString(depth * 2, u' ') + item->text(0) + u'|' + item->text(1) + u'|' +
                  (item->text(2).isEmpty() ? "-" : "t") + u'|' + QString::number(item->checkState(0));
      for (int i = 0; i < item->childCount(); ++i) add(item->child(i), depth + 1);
    };
    const auto* tree = d.findChild<QTreeWidget*>("tvwFiles");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) add(tree->topLevelItem(i), 0);
    return rows;
  }
  static QTreeWidgetItem* Item(const RestoreDialog& d, const QString& name) {
    // The search goes by name without the folder, so a name must occur once in the whole tree.
    // With no match, value(0) returns null.
    const QList<QTreeWidgetItem*> found =
        d.findChild<QTreeWidget*>("tvwFiles")->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.value(0);
  }
  // The click is delivered synchronously, so callers can check its effect on the next line.
  static void Click(RestoreDialog& d, const char* button) {
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
  }
  static QString Target(const RestoreDialog& d) { return d.findChild<QLineEdit*>("txtTarget")->text(); }

  // Declared first because the paths below are built from it, and members are initialized in order
  // of declaration.
  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  const std::string settings = tmp / "wexan.ini";
  // Fixed names make the list's texts, its order and the default target independent of the clock.
  const std::vector<std::string> runs = {"2026-01-01 090000", "2026-01-02 100000"};
  std::vector<Snapshot> before;
  QWidget owner;
};

TEST_F(RestoreDialogTest, ItsControlsAreWhereTheDesignPutsThem) {
  MessageScript boxes;
  EXPECT_FALSE(Show([](RestoreDialog& d) {
    EXPECT_EQ(d.windowTitle(), "履歴から復元");
    EXPECT_EQ(d.size(), QSize(WindowServices::TwipsToPixelsX(9000, &d), WindowServices::TwipsToPixelsY(6480, &d)));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed size";
    // The right-hand controls end at the same edge, for example 3015 + 5865 = 8880, which leaves a
    // margin of 120 in the width of 9000.
    const uitest::ControlLayout controls[] = {
        {"lblRuns", {120, 120, 2775, 255}, "復元する時点"},
        {"lstRuns", {120, 420, 2775, 4335}, ""},
        {"lblFiles", {3015, 120, 5865, 255}, "その時点のファイル (チェックしたものを復元します)"},
        {"tvwFiles", {3015, 420, 5865, 4335}, ""},
        {"lblNotes", {120, 4845, 8760, 495}, ""},
        {"lblTarget", {120, 5430, 975, 255}, "復元先"},
        {"txtTarget", {1200, 5430, 5640, 270}, ""},
        {"cmdTargetRef", {6945, 5430, 615, 255}, "参照"},
        {"cmdTargetSource", {7665, 5430, 1215, 255}, "コピー元"},
        {"prgRestore", {120, 5940, 6015, 255}, ""},
        {"OKButton", {6345, 5880, 1215, 375}, "復元"},
        {"CancelButton", {7665, 5880, 1215, 375}, "閉じる"},
    };
    for (const uitest::ControlLayout& c : controls) {
      // The cast gives null for labels, lists and the like, so only push buttons are checked. Qt
      // turns autoDefault on for buttons in a dialog, which would let Enter press them.
      if (auto* button = qobject_cast<QPushButton*>(uitest::ExpectControl(&d, c))) {
        EXPECT_FALSE(button->autoDefault()) << c.name;
      }
    }
    EXPECT_TRUE(d.findChild<QLineEdit*>("txtTarget")->isReadOnly());
    Click(d, "CancelButton");
  }));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RestoreDialogTest, TheRunsComeNewestFirstAndEachShowsTheTreeOfItsPoint) {
  MessageScript boxes;
  EXPECT_FALSE(Show([this](RestoreDialog& d) {
    EXPECT_EQ(Runs(d), (QStringList{"2026-01-02 10:00:00 の前", "2026-01-01 09:00:00 の前"}));
    EXPECT_EQ(d.findChild<QListWidget*>("lstRuns")->currentRow(), 0);
    // Before the second run: what the first left, every item checked.
    EXPECT_EQ(Rows(d), (QStringList{"a.txt|2 バイト|t|2", "docs||t|2", "  notes.txt|1 バイト|t|2",
                                    "  report.odt|6 バイト|t|2"}));
    EXPECT_EQ(Item(d, "a.txt")->text(2), DateTimes::GeneralText(DateTimes::FromUnixSeconds(kT0)));
    // Until a folder is picked, the target is the destination's path plus the chosen run's name,
    // so it changes with the selection.
    EXPECT_EQ(Target(d), Q(dst + "-復元-" + runs[1]));
    d.findChild<QListWidget*>("lstRuns")->setCurrentRow(1);
    // Before the first run dst held just old.txt. It is missing from the later point because that
    // run removed it.
    EXPECT_EQ(Rows(d), QStringList{"old.txt|3 バイト|t|2"});
    EXPECT_EQ(Target(d), Q(dst + "-復元-" + runs[0]));
    EXPECT_EQ(d.findChild<QLabel*>("lblNotes")->text(), "");
    Click(d, "CancelButton");
  }));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RestoreDialogTest, RunsOfOneSecondAreToldApart) {
  // The second run started in the same second as the first: its folder carries "-2".
  const std::string second = runs[0] + "-2";
  std::filesystem::rename(history + "/" + runs[1], history + "/" + second);
  std::filesystem::rename(history + "/" + runs[1] + ".1.txt", history + "/" + second + ".1.txt");
  MessageScript boxes;
  EXPECT_FALSE(Show([&](RestoreDialog& d) {
    EXPECT_EQ(Runs(d), (QStringList{"2026-01-01 09:00:00-2 の前", "2026-01-01 09:00:00 の前"}));
    EXPECT_EQ(Target(d), Q(dst + "-復元-" + second));
    EXPECT_EQ(Rows(d), (QStringList{"a.txt|2 バイト|t|2", "docs||t|2", "  notes.txt|1 バイト|t|2",
                                    "  report.odt|6 バイト|t|2"}));
    Click(d, "CancelButton");
  }));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RestoreDialogTest, TheCheckedPartIsRestoredIntoTheFolderPicked) {
  // The folder is not created here, so the restore has to make it.
  const std::string target = tmp / "picked";
  MessageScript boxes;
  FolderScript folders;
  folders.Answer(Q(target));
  EXPECT_TRUE(Show([this](RestoreDialog& d) {
    Click(d, "cmdTargetRef");
    EXPECT_EQ(Target(d), Q(tmp / "picked"));
    Item(d, "a.txt")->setCheckState(0, Qt::Unchecked);
    // The chosen folder stays when another point is chosen and back.
    d.findChild<QListWidget*>("lstRuns")->setCurrentRow(1);
    // Items are looked up and unchecked again after the switch, so the result does not rest on
    // earlier check marks surviving it.
    d.findChild<QListWidget*>("lstRuns")->setCurrentRow(0);
    EXPECT_EQ(Target(d), Q(tmp / "picked"));
    Item(d, "a.txt")->setCheckState(0, Qt::Unchecked);
    Item(d, "report.odt")->setCheckState(0, Qt::Unchecked);
    // Notes.txt is still checked and report.odt is not, hence the partial state.
    EXPECT_EQ(Item(d, "docs")->checkState(0), Qt::PartiallyChecked);
    Click(d, "OKButton");
  }));
  EXPECT_EQ(folders.Titles(), QStringList{"復元先"});
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].request,
              FieldsAre("1 個のファイル (1 バイト) を " + Q(target) + " に復元しました", "履歴から復元",
                        Icon::Information, Buttons::Ok, _));
  // What remains is the folder docs with notes.txt, matching the 1 file and 1 byte in the message.
  Snapshot expected = before[1];
  expected.erase("a.txt");
  expected.erase("docs/report.odt");
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(target, kCompared)));
}

TEST_F(RestoreDialogTest, AFolderThatIsNotEmptyIsRefusedAndTheDialogStaysOpen) {
  const std::string target = tmp / "full";
  MakeTree(target, {Entry::File("mine.txt", "mine")});
  const Snapshot full = TakeSnapshot(target);
  MessageScript boxes;
  FolderScript folders;
  folders.Answer(Q(target));
  EXPECT_FALSE(Show([](RestoreDialog& d) {
    Click(d, "cmdTargetRef");
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible());
    // The focus goes to the button that picks another folder.
    EXPECT_EQ(uitest::FocusName(&d), "cmdTargetRef");
    Click(d, "CancelButton");
  }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].request,
              FieldsAre(Q(target) + " は空のフォルダではありません", "履歴から復元", Icon::Exclamation, Buttons::Ok, _));
  EXPECT_TRUE(SameTree(full, TakeSnapshot(target)));
}

TEST_F(RestoreDialogTest, IntoTheSourceOnlyAfterAQuestionThatNamesWhatIsReplaced) {
  const Snapshot source = TakeSnapshot(src);
  MessageScript boxes;
  // The answers are used in order, one for each click on OKButton. The third box only reports the
  // result.
  boxes.Answer(Answer::No);
  boxes.Answer(Answer::Yes);
  EXPECT_TRUE(Show([&](RestoreDialog& d) {
    Click(d, "cmdTargetSource");
    EXPECT_EQ(Target(d), Q(src));
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible()) << "いいえ restores nothing";
    EXPECT_TRUE(SameTree(source, TakeSnapshot(src)));
    Click(d, "OKButton");
  }));
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  // Only a.txt is named: docs no longer exists in the source, so nothing there is replaced, and
  // b.txt is not part of the point.
  const QString question = "コピー元 " + Q(src) + " の次の 1 個のファイルを、その時点のものに置き換えます。よろしいですか？\ra.txt";
  // The last field makes No the default answer.
  EXPECT_EQ(boxes.Boxes()[0].request,
            (uitest::MessageRequest{question, "履歴から復元", Icon::Question, Buttons::YesNo, Answer::No}));
  EXPECT_EQ(boxes.Boxes()[1].request.text, question);
  EXPECT_EQ(boxes.Boxes()[2].request.text, "3 個のファイル (9 バイト) を " + Q(src) + " に復元しました");
  // a.txt is as it was before the second run, docs back; b.txt, which came later, stays.
  const Snapshot after = TakeSnapshot(src, kCompared);
  // The paths are compared one by one because the source also holds b.txt, so the whole trees
  // would differ.
  for (const char* path : {"a.txt", "docs", "docs/notes.txt", "docs/report.odt"}) {
    EXPECT_EQ(after.at(path), before[1].at(path)) << path;
  }
  EXPECT_EQ(after.count("b.txt"), 1u);
}

TEST_F(RestoreDialogTest, ARecordLineThatWouldLeadOutOfTheSourceIsDamagedAndNothingOutsideIsReplaced) {
  // The line's levels "..\x00 n" would read as ".." to the kernel: src/c/../.. is the folder that
  // holds the source, where a file of the user's lies.
  const std::string line = "履歴へ移動\tc/..\\x00 1/..\\x00 2/outside.txt";
  MakeTree(history,
           {Entry::Folder(runs[1] + "/c"), Entry::File(runs[1] + "/outside.txt", "from the history", kT0)});
  fixture::WriteFile(history + "/" + runs[1] + ".1.txt",
                     fixture::ReadFile(history + "/" + runs[1] + ".1.txt") + line + "\n");
  MakeTree(tmp.path(), {Entry::File("outside.txt", "the user's", kT0 + 7)});
  const Snapshot outside = TakeSnapshot(tmp.path(), kCompared);
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  EXPECT_TRUE(Show([&](RestoreDialog& d) {
    const QString notes = d.findChild<QLabel*>("lblNotes")->text();
    EXPECT_EQ(notes, "注意: " + Common::EscapeControls(
                                    Q(runs[1] + " の実行の記録に読み取れない行があります: " + line)));
    // Escaped once: the line's TAB as the log shows one, its escaped NUL with one backslash more.
    EXPECT_TRUE(notes.endsWith(u"履歴へ移動\\x09c/..\\\\x00 1/..\\\\x00 2/outside.txt"))
        << notes.toStdString();
    Click(d, "cmdTargetSource");
    Click(d, "OKButton");
  }));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_TRUE(boxes.Boxes()[1].request.text.endsWith(
      "に復元しました。注意に書いた理由により、その時点のとおりとは限りません"))
      << boxes.Boxes()[1].request.text.toStdString();
  // What lies beside the source is as it was; the source holds what the point had, and nothing made
  // for the line.
  Snapshot after = TakeSnapshot(tmp.path(), kCompared);
  Snapshot expected = outside;
  std::erase_if(after, [](const auto& e) { return e.first.starts_with("src/"); });
  std::erase_if(expected, [](const auto& e) { return e.first.starts_with("src/"); });
  EXPECT_TRUE(SameTree(expected, after));
  EXPECT_EQ(fixture::ReadFile(tmp / "outside.txt"), "the user's");
  EXPECT_FALSE(std::filesystem::exists(src + "/c"));
}

TEST_F(RestoreDialogTest, NothingCheckedRestoresNothingAndSaysSo) {
  const std::string target = tmp / "picked";
  MessageScript boxes;
  FolderScript folders;
  folders.Answer(Q(target));
  EXPECT_FALSE(Show([&](RestoreDialog& d) {
    Click(d, "cmdTargetRef");
    Item(d, "a.txt")->setCheckState(0, Qt::Unchecked);
    Item(d, "docs")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Item(d, "report.odt")->checkState(0), Qt::Unchecked) << "a folder unchecks what it holds";
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(uitest::FocusName(&d), "tvwFiles");
    Click(d, "CancelButton");
  }));
  ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Texts().join(" | ").toStdString();
  EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre("復元するファイルを選択して下さい", "履歴から復元",
                                                  Icon::Exclamation, Buttons::Ok, _));
  EXPECT_FALSE(std::filesystem::exists(target)) << "no folder is made for nothing";
}

// 中止, or Escape, during a copy: the controls that would start another copy or change what is
// copied are grey while it runs, and the copy ends before the next file.
TEST_F(RestoreDialogTest, StopAndEscapeEndTheCopyWhileTheControlsAreGrey) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "中止");
    const std::string target = tmp / (escape ? "escaped" : "stopped");
    MessageScript boxes;
    FolderScript folders;
    folders.Answer(Q(target));
    bool copying = false;
    EXPECT_TRUE(Show([&](RestoreDialog& d) {
      Click(d, "cmdTargetRef");
      // Comes in the first look at the window's events once the copy has begun.
      QTimer::singleShot(0, &d, [&] {
        copying = true;
        for (const char* name : {"lstRuns", "tvwFiles", "cmdTargetRef", "cmdTargetSource", "OKButton"}) {
          EXPECT_FALSE(d.findChild<QWidget*>(name)->isEnabled()) << name;
        }
        auto* stop = d.findChild<QPushButton*>("CancelButton");
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_EQ(stop->text(), "中止");
        if (escape) {
          QTest::keyClick(&d, Qt::Key_Escape);
        } else {
          Click(d, "CancelButton");
        }
      });
      Click(d, "OKButton");
    }));
    EXPECT_TRUE(copying);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Texts().join(" | ").toStdString();
    EXPECT_EQ(boxes.Boxes()[0].request.text,
              "復元を中止しました。" + Q(target) + " には途中までしか復元していません");
    EXPECT_TRUE(!std::filesystem::exists(target) || std::filesystem::is_empty(target))
        << "nothing copied after the stop";
  }
}

TEST_F(RestoreDialogTest, EscapeAndEnterOnCloseCloseTheDialogAndRestoreNothing) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Enter on 閉じる");
    MessageScript boxes;
    EXPECT_FALSE(Show([&](RestoreDialog& d) {
      if (escape) {
        QTest::keyClick(d.findChild<QWidget*>("tvwFiles"), Qt::Key_Escape);
      } else {
        auto* close = d.findChild<QPushButton*>("CancelButton");
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Return);
      }
    }));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(dst + "-復元-" + runs[1]));
  }
}

// A restore into the source that would replace more than ten files names the first ten, in path
// order, and counts the rest.
TEST_F(RestoreDialogTest, TheQuestionNamesTenOfTheFilesItWouldReplaceAndCountsTheRest) {
  std::vector<Entry> twelve;
  for (int i = 1; i <= 12; ++i)
    twelve.push_back(Entry::File(QString::asprintf("f%02d.txt", i).toStdString(), "old", kT0));
  MakeTree(src, twelve);
  RunAs("2026-01-03 110000");
  for (Entry& file : twelve) fixture::WriteFile(src + "/" + file.path, "new", kT0 + 100);
  RunAs("2026-01-04 120000");
  MessageScript boxes;
  boxes.Answer(Answer::No);
  EXPECT_FALSE(Show([&](RestoreDialog& d) {
    EXPECT_EQ(Runs(d).first(), "2026-01-04 12:00:00 の前");
    Click(d, "cmdTargetSource");
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible()) << "いいえ restores nothing";
    Click(d, "CancelButton");
  }));
  QString question =
      "コピー元 " + Q(src) + " の次の 12 個のファイルを、その時点のものに置き換えます。よろしいですか？";
  for (int i = 1; i <= 10; ++i) question += QString::asprintf("\rf%02d.txt", i);
  question += "\r…ほか 2 個";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].request,
            (uitest::MessageRequest{question, "履歴から復元", Icon::Question, Buttons::YesNo, Answer::No}));
  EXPECT_EQ(fixture::ReadFile(src + "/f01.txt"), "new");
}

// The size column is as wide as its widest text in each language ("1000 バイト", "1000 bytes").
TEST_F(RestoreDialogTest, TheSizesShowWholeInEachLanguage) {
  // The point before the newest run has an a.txt of 1000 bytes.
  fixture::WriteFile(src + "/a.txt", std::string(1000, 'a'), kT0 + 200);
  RunAs("2026-01-03 110000");
  fixture::WriteFile(src + "/a.txt", "a4", kT0 + 300);
  RunAs("2026-01-04 120000");
  for (const char* language : {"ja", "en"}) {
    SCOPED_TRACE(language);
    Translation::Use(QString::fromLatin1(language), true);
    MessageScript boxes;
    Show([&](RestoreDialog& d) {
      const QTreeWidget* tree = d.findChild<QTreeWidget*>("tvwFiles");
      // What the tree's rows in view ask of the column (public on the item view, not the tree).
      const int wanted = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(1);
      EXPECT_EQ(Item(d, "a.txt")->text(1), std::string_view(language) == "en" ? "1000 bytes" : "1000 バイト");
      EXPECT_LE(wanted, tree->columnWidth(1));
      EXPECT_GE(tree->columnWidth(1), WindowServices::TwipsToPixelsX(915, &d))
          << "never narrower than designed";
      Click(d, "CancelButton");
    });
  }
  Translation::Install(true);
}

TEST_F(RestoreDialogTest, TheMainWindowOffersItForOneSelectedPatternWithAHistoryOutsideARun) {
  // The form reads the settings left by the second run: row 0 is pattern 1 with a history, row 1
  // is pattern 2 without.
  MainForm form(Q(settings));
  uitest::ShowAndActivate(&form);
  auto* list = form.findChild<QListWidget*>("lstPattern");
  auto* restore = form.findChild<QAction*>("mnuPatternRestore");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->text(), "履歴から復元(&R)...");
  const struct {
    std::vector<int> rows;
    bool enabled;
  } cases[] = {{{}, false}, {{0}, true}, {{1}, false}, {{0, 1}, false}};
  for (const auto& c : cases) {
    list->clearSelection();
    for (int row : c.rows) list->item(row)->setSelected(true);
    EXPECT_EQ(restore->isEnabled(), c.enabled) << c.rows.size();
  }
  // The last case left both rows selected, so the selection is set again.
  list->clearSelection();
  list->item(0)->setSelected(true);
  QString opened;
  WhenModal([&opened](QWidget* modal) {
    auto* dialog = qobject_cast<RestoreDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The name is copied out because it is checked after the dialog has closed.
    opened = dialog->SectionName();
    dialog->reject();
  });
  // The dialog is modal, so trigger returns only after the callback has rejected it and `opened`
  // is set.
  restore->trigger();
  EXPECT_EQ(opened, "1");
  // During a run it cannot be chosen.
  MessageScript boxes;
  // Shows that the callback really ran; otherwise its check could be skipped unnoticed.
  bool seen = false;
  boxes.OnShow([&](const uitest::MessageRequest&) {
    EXPECT_FALSE(restore->isEnabled());
    seen = true;
  });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdExec"), Qt::LeftButton);
  EXPECT_TRUE(seen);
  // The run must be over by the time the click returns, and the command available again.
  EXPECT_TRUE(restore->isEnabled());
}

}  // namespace
