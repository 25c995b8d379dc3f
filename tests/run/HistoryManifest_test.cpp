// The record a run keeps beside its run folder of a history: its form (names, lines, the reading
// back of every name, lines that are damaged or cut short), and what real runs over real trees
// write into it: the files added with the folders made for them, the moves, nothing for a name
// taken meanwhile, for a preview or for a run without a history, each line in the file the moment
// its change is made, and one question when it cannot be written.
#include "HistoryManifest.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <filesystem>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "FolderTree.h"
#include "NativeText.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace HistoryManifest {

// GoogleTest finds this function by the namespace of its argument, so it has to stand in the
// namespace of Line. Without it a failed comparison would show a Line as raw bytes.
void PrintTo(const Line& line, std::ostream* os) {
  *os << "{" << static_cast<int>(line.change) << ", " << line.path.toStdString() << ", " << line.to.toStdString()
      << "}";
}

}  // namespace HistoryManifest

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::TakeSnapshot;
using HistoryManifest::Change;
using HistoryManifest::Line;
using runtest::PatternSpec;
using runtest::Recorder;
using runtest::Strings;

QString T(const char16_t* text) { return QString::fromUtf16(text); }

// What a record holds as HistoryManifest::Read gives it, in the record's order.
struct ReadBack {
  // The good lines and the damaged ones are kept apart, each in their own order; how the two were
  // mixed in the file is not kept. `cut` tells of a last line without its line feed.
  std::vector<Line> lines;
  QStringList damaged;
  bool cut = false;
};

// Writes `text` into a record file and reads it back, from its first line or from its last (then
// put back in order); the two readings must agree.
ReadBack ReadText(const QString& text) {
  fixture::TempDir dir;
  // The text goes through the native bytes of a real file, so the conversion in both directions is
  // part of what is tested.
  fixture::WriteFile(dir / "record.txt", NativeText::ToNative(text).toStdString());
  FolderTree tree;
  EXPECT_EQ(tree.Open(QString::fromStdString(dir.path())), 0);
  ReadBack read[2];
  for (const bool backward : {false, true}) {
    // The bool serves as the index: 0 is the reading from the first line, 1 the one from the last.
    // Read hands over each line through one of the two callbacks and returns 0 when the file could
    // be read.
    ReadBack& r = read[backward];
    EXPECT_EQ(HistoryManifest::Read(
                  tree, "record.txt", backward, [&](const Line& line) { r.lines.push_back(line); },
                  [&](const QString& line) { r.damaged.append(line); }, r.cut),
              0);
  }
  // The backward reading gives the last line first, so both of its lists are turned round before
  // they are compared with the forward ones. `cut` has to be the same in either direction.
  std::reverse(read[1].lines.begin(), read[1].lines.end());
  std::reverse(read[1].damaged.begin(), read[1].damaged.end());
  EXPECT_EQ(read[1].lines, read[0].lines);
  EXPECT_EQ(read[1].damaged, read[0].damaged);
  EXPECT_EQ(read[1].cut, read[0].cut);
  return read[0];
}

TEST(HistoryManifestForm, TheRecordIsNamedAfterItsRunFolderAndKeyAndSortsBesideTheFolder) {
  const struct {
    QString key;
    QString name;
  } cases[] = {
      {"1", "2026-12-24 031500.1.txt"},
      {"daily-2.b_~", "2026-12-24 031500.daily-2.b_~.txt"},
      {T(u"写真/旅行 %"), "2026-12-24 031500.%E5%86%99%E7%9C%9F%2F%E6%97%85%E8%A1%8C%20%25.txt"},
      {"", "2026-12-24 031500..txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryManifest::FileName("2026-12-24 031500", c.key), c.name);
    // The folder has to be found again even when the key holds dots of its own, as daily-2.b_~
    // does.
    EXPECT_EQ(HistoryManifest::RunFolderOf(c.name), QString("2026-12-24 031500"));
    // A name that continues another one sorts after it, and the 0 that ends the seconds sorts
    // before the 1 of the next second, so a record always lies between its own folder and the next
    // second's.
    EXPECT_LT(QString("2026-12-24 031500"), c.name);
    EXPECT_LT(c.name, QString("2026-12-24 031501"));
  }
  // None of these is a record: the key or the ending is missing or wrong, the month is 13, or the
  // number after the seconds is malformed. Such a number starts at 2 and has no leading zero, sign
  // or space, so -1, -02 and -+2 are all refused.
  for (const char* other :
       {"2026-12-24 031500", "2026-12-24 031500.1.log", "2026-13-24 031500.1.txt", "notes.1.txt",
        "2026-12-24 031500txt", ".txt", "2026-12-24 031500-1.1.txt", "2026-12-24 031500-02.1.txt",
        "2026-12-24 031500-.1.txt", "2026-12-24 031500-x.1.txt", "2026-12-24 031500 2.1.txt",
        "2026-12-24 031500-+2.1.txt"}) {
    EXPECT_EQ(HistoryManifest::RunFolderOf(other), std::nullopt) << other;
  }
}

TEST(HistoryManifestForm, RunsOfOneSecondAreNumberedFromTheSecondOnAndKeepTheirOrder) {
  const QDateTime start = QDateTime::fromString("2026-12-24 031500", "yyyy-MM-dd HHmmss");
  // Listed in the order the runs were made. Plain text order would put -10 before -2, so callers
  // that need the order of runs have to compare RunFolderOrder and not the names.
  const QStringList names = {"2026-12-24 031459-12", "2026-12-24 031500",    "2026-12-24 031500-2",
                             "2026-12-24 031500-3",  "2026-12-24 031500-10", "2026-12-24 031501"};
  EXPECT_EQ(HistoryManifest::RunFolderName(start), names[1]);
  EXPECT_EQ(HistoryManifest::RunFolderName(start, 2), names[2]);
  EXPECT_EQ(HistoryManifest::RunFolderName(start, 10), names[4]);
  for (qsizetype i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    // The value is read through the optional below, which is allowed only when it holds one; hence
    // the fatal check first.
    ASSERT_TRUE(HistoryManifest::RunFolderOrder(names[i]).has_value());
    EXPECT_EQ(HistoryManifest::RunFolderOf(HistoryManifest::FileName(names[i], "1")), names[i]);
    if (i > 0) {
      EXPECT_LT(*HistoryManifest::RunFolderOrder(names[i - 1]), *HistoryManifest::RunFolderOrder(names[i]));
    }
  }
  // The number is no part of the time: the third run of a second has the same start as the first.
  EXPECT_EQ(HistoryManifest::RunFolderStart(names[3]), start);
}

TEST(HistoryManifestForm, EveryLineReadsBackExactlyWhateverTheNamesHold) {
  // Names with every kind of character that could break a line or a field.
  const QString lone = QString(QChar(0xDC85)) + QChar(0xDCFF);  // bytes that are not UTF-8
  // The hard cases are a tab, which separates fields, a line feed, which ends a line, a backslash
  // followed by x0a, which must not come back as a line feed, and a leading #, which begins the
  // header. A second path is given for a rename and left empty for the other changes.
  const std::vector<Line> lines = {
      {Change::Added, T(u"docs/a.txt"), {}},
      {Change::FolderAdded, T(u"新しい/フォルダ"), {}},
      {Change::Renamed, T(u"Photo.JPG"), T(u"photo.jpg")},
      {Change::Moved, T(u"tab\there/line\nbreak\\x0a → end"), {}},
      {Change::Renamed, T(u"a\tb"), T(u"A\tB")},
      {Change::Added, lone + T(u".txt"), {}},
      {Change::Moved, T(u"#not a comment"), {}},
  };
  QString text = HistoryManifest::Header("1", T(u"/media/backup/書類\n"));
  for (const Line& line : lines) text += HistoryManifest::Text(line);
  // The destination in the header ends with a line feed of its own, which has to be escaped as
  // well. The 7 lines and the header then give exactly 8 line feeds.
  EXPECT_EQ(text.count(u'\n'), static_cast<qsizetype>(lines.size() + 1)) << "one line each";
  // Through the file's bytes and back.
  const ReadBack record = ReadText(text);
  EXPECT_EQ(record.lines, lines);
  EXPECT_TRUE(record.damaged.isEmpty());
  EXPECT_FALSE(record.cut);
  EXPECT_EQ(HistoryManifest::Text(lines[2]), T(u"名前変更\tPhoto.JPG\tphoto.jpg\n"));
  // A tab is written as \x09, a line feed as \x0a, and a backslash is doubled. The name that holds
  // the text \x0a itself therefore gets two backslashes before x0a and cannot be confused with an
  // escaped line feed. The arrow needs no escape.
  EXPECT_EQ(HistoryManifest::Text(lines[3]), T(u"履歴へ移動\ttab\\x09here/line\\x0abreak\\\\x0a → end\n"));
}

// The header and the blank line are passed over without being reported. Damage is a field too many
// or too few, an unknown word, a path that leaves the tree or starts at the root, an unknown
// escape, a null character or a name of 256 bytes. Reading goes on after each of them, so
// good/e.txt is still found.
TEST(HistoryManifestForm, DamagedLinesAndALastLineCutShortAreToldApart) {
  const QString text = T(u"# header\n"
                         u"追加\ta.txt\n"
                         u"\n"
                         u"追加\tb.txt\textra\n"
                         u"名前変更\tc.txt\n"
                         u"消えた\td.txt\n"
                         u"追加\t../outside\n"
                         u"追加\t/root\n"
                         u"履歴へ移動\tbad\\escape\n"
                         u"履歴へ移動\tc/..\\x00 1/..\\x00 2/f\n"
                         u"名前変更\tf\tc/..\\x00 1/..\\x00 2/f\n"
                         u"履歴へ移動\tnul\\x00\n") +
                       T(u"追加\t") + QString(256, u'n') + u'\n' +
                       T(u"履歴へ移動\tgood/e.txt\n"
                         u"追加\tcut sh");
  const ReadBack record = ReadText(text);
  EXPECT_EQ(record.lines, (std::vector<Line>{{Change::Added, "a.txt", {}}, {Change::Moved, "good/e.txt", {}}}));
  // The damaged lines are given as they stand in the file, with their escapes. A level such as
  // ..\x00 1 matters because a C string ends at the null, which would make it a plain .. that
  // climbs out of the tree. The last line, without its line feed, is reported through `cut` alone.
  EXPECT_EQ(
      record.damaged,
      (QStringList{T(u"追加\tb.txt\textra"), T(u"名前変更\tc.txt"), T(u"消えた\td.txt"),
                   T(u"追加\t../outside"), T(u"追加\t/root"), T(u"履歴へ移動\tbad\\escape"),
                   T(u"履歴へ移動\tc/..\\x00 1/..\\x00 2/f"), T(u"名前変更\tf\tc/..\\x00 1/..\\x00 2/f"),
                   T(u"履歴へ移動\tnul\\x00"), T(u"追加\t") + QString(256, u'n')}));
  EXPECT_TRUE(record.cut);
}

TEST(HistoryManifestForm, TreePathsHaveNoEmptyDotOrDotDotLevelAndNoNameAFileSystemCannotHold) {
  // 255 bytes is the longest name a Linux file system holds: 85 characters of three bytes each.
  const QString longest = QString(85, QChar(0x6587));
  // Dots count only when they are the whole level, so c..d, .hidden and ... are fine. The last
  // path is 259 bytes long in all, yet its longest level has 255.
  for (const QString& good : {QString("a"), QString("a/b"), QString("a b/.hidden/c..d"), QString("..."),
                              QString(255, u'n'), longest, "a/" + longest + "/b"}) {
    EXPECT_TRUE(HistoryManifest::IsTreePath(good)) << good.toStdString();
  }
  // The longest name with an n added has only 86 characters but 256 bytes, one too many. An empty
  // level comes from a slash at the start, at the end or doubled.
  for (const QString& bad : {QString(""), QString("/"), QString("/a"), QString("a/"), QString("a//b"),
                             QString("."), QString(".."), QString("a/../b"), QString("./a"), QString("a/."),
                             QString(256, u'n'), longest + u'n', "a/" + longest + QChar(0x6587),
                             QString("..") + QChar(0) + " 1/x", "a" + QString(QChar(0)), QString(QChar(0))}) {
    EXPECT_FALSE(HistoryManifest::IsTreePath(bad)) << bad.toStdString();
  }
}

// Runs over real trees with a history folder.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }

  RunResult Run(const QString& historyFolder, const std::function<void(Recorder&)>& script = {},
                RunOptions options = {}) {
    const PatternSpec pattern{"1", "P", src, dst, true, true, true};
    runtest::WriteSettings(ini, {pattern});
    // Only the history folder is set; the days kept and the exclusions are not written, so these
    // runs use what applies when those keys are missing.
    DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", historyFolder);
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    if (script) script(*recorder);
    options.settingsFile = QString::fromStdString(ini);
    return RunBackup(*recorder, options);
  }
  // The entries directly in the history folder.
  Strings Top() const {
    Strings names;
    // The history folder exists only once a run or a test has made it; until then the answer is an
    // empty list, the same as for an empty folder.
    if (!std::filesystem::exists(history)) return names;
    for (const auto& [path, node] : TakeSnapshot(history, {false, false})) {
      if (path.find('/') == std::string::npos) names.push_back(path);
    }
    return names;
  }
  // The lines of the one record in the history, its first line checked and left out.
  Strings RecordLines() const {
    Strings lines;
    for (const std::string& name : Top()) {
      // The ending .1.txt is that of the records of the pattern with key 1. Tests that use this
      // have one such record: the lines of a second would be joined on, with its header left among
      // them.
      if (!name.ends_with(".1.txt")) continue;
      const std::string text = fixture::ReadFile(history + "/" + name);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
        lines.push_back(text.substr(at, end - at));
        // A last line without a line feed fails the check above but is still taken, and the
        // position then moves to the end of the text, so the loop ends.
        at = end == std::string::npos ? text.size() : end + 1;
      }
    }
    // Without a record there is no header to check, and front() may not be called on an empty
    // list.
    if (lines.empty()) return lines;
    EXPECT_EQ(lines.front(), "# Wexan File Backup の履歴の記録 (パターン 1、コピー先 " + dst +
                                 "): この実行が追加したもの、名前を変えたもの、履歴へ移動したもの");
    lines.erase(lines.begin());
    return lines;
  }
  QString History() const { return QString::fromStdString(history); }

  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  const std::string ini = tmp / "wexan.ini";
  std::unique_ptr<Recorder> recorder;
};

TEST_F(RecordTest, TheRecordNamesWhatTheRunAddedMadeAndMovedInTheOrderItDidIt) {
  MakeTree(src, {Entry::File("a.txt", "new a", kT0 + 100), Entry::File("new/sub/b.txt", "b", kT0),
                 Entry::File("new/sub/c.txt", "c", kT0), Entry::File("new/d.txt", "d", kT0),
                 Entry::File("old/e.txt", "e", kT0), Entry::File("old/more/f.txt", "f", kT0),
                 Entry::Link("link", "a.txt")});
  MakeTree(dst, {Entry::File("a.txt", "old a", kT0), Entry::File("old/gone.txt", "g", kT0),
                 Entry::File("surplus/x.txt", "x", kT0)});
  ASSERT_EQ(Run(History()).outcome, RunOutcome::Completed);
  // The old a.txt is named by its move alone; the update itself has no line. A folder's line comes
  // before those of the files put in it, and a folder's own files before its subfolders. The
  // folder old was there already and gets none. The deletions come last, with surplus after its
  // x.txt.
  EXPECT_EQ(RecordLines(), (Strings{"履歴へ移動\ta.txt", "追加\tlink", "Folder追加\tnew", "追加\tnew/d.txt",
                                    "Folder追加\tnew/sub", "追加\tnew/sub/b.txt", "追加\tnew/sub/c.txt",
                                    "追加\told/e.txt", "Folder追加\told/more", "追加\told/more/f.txt",
                                    "履歴へ移動\told/gone.txt", "履歴へ移動\tsurplus/x.txt", "履歴へ移動\tsurplus"}));
}

TEST_F(RecordTest, ARunThatOnlyAddsFilesLeavesAnEmptyRunFolderBesideItsRecord) {
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  ASSERT_EQ(Run(History()).outcome, RunOutcome::Completed);
  const Strings top = Top();
  // The run folder sorts first, as the record's name continues it. It is made although nothing is
  // moved into it.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_TRUE(HistoryManifest::RunFolderStart(QString::fromStdString(top[0])).has_value()) << top[0];
  EXPECT_EQ(top[1], top[0] + ".1.txt");
  EXPECT_EQ(TakeSnapshot(history + "/" + top[0]).size(), 0u);
  EXPECT_EQ(RecordLines(), Strings{"追加\ta.txt"});
}

// The order of the three runs matters. The preview copies nothing, so the second run, without a
// history, still has a.txt to add. After that both trees are equal, and the third run has a
// history but no change to record.
TEST_F(RecordTest, NoRecordWithoutAChangeAHistoryOrInAPreview) {
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  RunOptions preview;
  preview.dryRun = true;
  ASSERT_EQ(Run(History(), {}, preview).outcome, RunOutcome::Completed);
  EXPECT_EQ(Top(), Strings{}) << "a preview makes nothing";
  ASSERT_EQ(Run(QString()).outcome, RunOutcome::Completed);
  // Top gives an empty list for a missing folder and for an empty one, so the parent is looked at
  // to see that no history folder was made.
  EXPECT_EQ(TakeSnapshot(tmp.path()).count("history"), 0u);
  ASSERT_EQ(Run(History()).outcome, RunOutcome::Completed);
  EXPECT_EQ(Top(), Strings{}) << "the run before copied everything: nothing changed";
}

TEST_F(RecordTest, ANameTakenMeanwhileIsAnUpdateNotAnAdd) {
  MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("b.txt", "b", kT0)});
  RunOptions oneThread;
  // With one thread b.txt is copied after a.txt has been logged. With more, its copy could already
  // be done when the hook runs, and no name would be taken.
  oneThread.jobs = 1;
  ASSERT_EQ(Run(
                History(),
                [this](Recorder& r) {
                  // Another program makes b.txt after the walk, before its copy.
                  r.OnLog([this](const QString& line) {
                    // The other program's file has other bytes and is 5 seconds older than the
                    // source's, so it differs from b.txt and has to be replaced and not left as up
                    // to date.
                    if (line == "追加: a.txt") fixture::WriteFile(dst + "/b.txt", "theirs", kT0 - 5);
                  });
                },
                oneThread)
                .outcome,
            RunOutcome::Completed);
  EXPECT_EQ(recorder->Logs(), runtest::Framed("P", {"追加: a.txt", "履歴へ移動: b.txt", "更新: b.txt"}));
  // The record names the add before it is tried, then the move of the file that took the name:
  // before the run there was no b.txt, and the other program's is in the history.
  EXPECT_EQ(RecordLines(), (Strings{"追加\ta.txt", "追加\tb.txt", "履歴へ移動\tb.txt"}));
}

TEST_F(RecordTest, EachLineIsInTheFileBeforeItsChangeIsMade) {
  MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("b.txt", "b", kT0), Entry::File("c.txt", "c", kT0)});
  Strings seen;
  RunOptions oneThread;
  // The last line of the record belongs to the change just logged only if no other thread writes
  // in between.
  oneThread.jobs = 1;
  ASSERT_EQ(Run(
                History(),
                [&](Recorder& r) {
                  r.OnLog([&](const QString& line) {
                    // The hook reads the file itself while the run is still going, so a line held
                    // back in a buffer would be missing here. An empty record gives an empty
                    // string and shows as a mismatch.
                    if (line.startsWith("追加: ")) seen.push_back(RecordLines().empty() ? "" : RecordLines().back());
                  });
                },
                oneThread)
                .outcome,
            RunOutcome::Completed);
  // A line is in the file before its change is made, and so before the change's log line.
  EXPECT_EQ(seen, (Strings{"追加\ta.txt", "追加\tb.txt", "追加\tc.txt"}));
}

TEST_F(RecordTest, ARunFolderThatCannotBeMadeIsAskedAboutForTheRecordAndTheMoveAndNothingIsReplaced) {
  // As a user who may not write in the history folder.
  ASSERT_TRUE(fixture::CanSwitchUser()) << "needs root to run as an unprivileged user";
  MakeTree(src, {Entry::File("a.txt", "new", kT0 + 100)});
  MakeTree(dst, {Entry::File("a.txt", "old", kT0)});
  ::mkdir(history.c_str(), 0755);
  const PatternSpec pattern{"1", "P", src, dst, true, true, true};
  runtest::WriteSettings(ini, {pattern});
  DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", History());
  ::chmod(tmp.path().c_str(), 0755);
  // The trees and the settings go to the user, but the history folder stays with root at mode
  // 0755: the user can enter and list it but make nothing in it.
  fixture::ChownTree(src);
  fixture::ChownTree(dst);
  fixture::ChownTree(ini);
  const std::string seen = fixture::RunAsUser([&] {
    Recorder r(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    // Two answers for two questions: the record is tried first, then the move, and both fail
    // because the run folder cannot be made.
    r.Answer(BackupWindow::Answer::Yes);
    r.Answer(BackupWindow::Answer::Yes);
    RunOptions options;
    options.settingsFile = QString::fromStdString(ini);
    const RunResult result = RunBackup(r, options);
    std::string out = "failures " + std::to_string(result.failures) + "\n";
    for (const auto& message : r.Messages()) out += message.text + "\n";
    return out;
  });
  const std::string run = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{6}";
  // MatchesRegex has to match the whole text, so a further message or a missing one fails too. The
  // run folder is given as a pattern, since its second is not known beforehand. In the closing
  // list the move comes before the record, although the record failed first.
  EXPECT_THAT(seen, ::testing::MatchesRegex(
                        "failures 2\n"
                        "履歴の記録の書き込みに失敗しました。処理を継続しますか？\rPermission denied: " +
                        history + "/" + run +
                        "\n"
                        "履歴への移動に失敗しました。処理を継続しますか？\rPermission denied: " +
                        history + "/" + run +
                        "\n"
                        "次の項目は失敗しました \\(履歴への移動 1 件、履歴の記録 1 件\\)\n"
                        "履歴の記録を書き込めませんでした: " +
                        history + "/" + run +
                        "\\.1\\.txt\n"
                        "履歴へ移動できませんでした: a\\.txt\n"
                        "完了しました\n"))
      << seen;
  EXPECT_EQ(fixture::ReadFile(dst + "/a.txt"), "old")
      << "the version in place stays where it cannot go into the history";
  // Neither a run folder nor a record was left behind.
  EXPECT_EQ(Top(), Strings{});
}

TEST_F(RecordTest, ARecordThatCannotBeWrittenIsAskedAboutOnce) {
  MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("b.txt", "b", kT0)});
  // A folder in the place of the record of any run that starts in the next minute.
  const QDateTime now = QDateTime::currentDateTime();
  // The name of the record depends on the second in which the run starts, so the place of all 60
  // is taken. The folders carry the names of records, and opening one of them for writing fails
  // because it is a directory.
  for (int second = 0; second < 60; ++second) {
    const QString run = now.addSecs(second).toString("yyyy-MM-dd HHmmss");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(history) + "/" + HistoryManifest::FileName(run, "1")));
  }
  // A single answer is given for two files to add: after the first Yes the record is not asked
  // about again, and it counts as one failure however many lines could not be written.
  const RunResult result = Run(History(), [](Recorder& r) { r.Answer(BackupWindow::Answer::Yes); });
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.failures, 1);
  ASSERT_EQ(recorder->Messages().size(), 3u);
  EXPECT_THAT(recorder->Messages()[0].text,
              ::testing::MatchesRegex("履歴の記録の書き込みに失敗しました。処理を継続しますか？\rIs a directory: " +
                                      history + "/.*\\.1\\.txt"));
  // What failed is listed before the completion: the record, named.
  EXPECT_THAT(recorder->Messages()[1].text,
              ::testing::MatchesRegex("次の項目は失敗しました \\(履歴の記録 1 件\\)\n履歴の記録を書き込めませんでした: " +
                                      history + "/.*\\.1\\.txt"));
  EXPECT_EQ(recorder->Messages()[2].text, "完了しました");
  EXPECT_EQ(fixture::ReadFile(dst + "/b.txt"), "b") << "the run went on";
}

}  // namespace
