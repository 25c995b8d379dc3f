// The kept run logs: a run's log lines and messages with their answers in the file of the day,
// appended run after run; the files older than the days kept removed; where the folder lies.
#include "RunJournal.h"

#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <cstdlib>

#include "BackupRun.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::TempDir;
using runtest::Recorder;
using Answer = BackupWindow::Answer;

// The journal's lines without their time of day; fails when a line has none.
QStringList JournalLines(const std::string& folder) {
  // The day is taken when the lines are read, so the run under test and this call have to fall on
  // the same date.
  const std::string text =
      fixture::ReadFile(folder + "/" + RunJournal::FileNameOf(QDate::currentDate()).toStdString());
  // Each line ends with a line break, which would leave an empty last piece; skipping empty parts
  // drops it, and blank lines with it.
  QStringList lines = QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts);
  static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
  for (QString& line : lines) {
    EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
    // Nine characters are the eight of a time such as "10:15:30" and the blank after it. The check
    // above does not end the loop, so a line that fails it is cut as well.
    line.remove(0, 9);
  }
  return lines;
}

// The lines as UTF-8, so that a failed compare prints them as text.
std::vector<std::string> Std(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}

// What the recorder was shown, as the journal keeps it: log lines, and messages with answers.
QStringList Shown(const Recorder& recorder) {
  // Events carry only the text of a message, its answer being kept in Messages(). Both lists grow
  // together, so the counter pairs the n-th "message: " event with the n-th message. Statuses,
  // progress and focus events match no prefix here and are left out, which makes the comparison
  // demand that the journal leaves them out too.
  QStringList lines;
  std::size_t message = 0;
  for (const std::string& event : recorder.Events()) {
    // The number cut off is the length of the prefix: 5 for "log: ", 9 for "summary: ".
    if (event.starts_with("log: ")) lines << QString::fromStdString(event.substr(5));
    if (event.starts_with("summary: ")) lines << QString::fromStdString(event.substr(9));
    if (event.starts_with("message: ")) {
      const Recorder::Message& m = recorder.Messages().at(message++);
      const char* answer = m.answer == Answer::Yes ? "はい" : m.answer == Answer::No ? "いいえ" : "OK";
      // The carriage return between the parts of a message becomes " / ", so "a\rb" answered with
      // Yes is expected as "[メッセージ] a / b → はい".
      lines << QString::fromStdString("[メッセージ] " + m.text + " → " + answer).replace(u'\r', " / ");
    }
  }
  return lines;
}

TEST(RunJournal, EveryRunAppendsItsLogLinesAndMessagesWithTheAnswers) {
  TempDir dir;
  const std::string src = dir / "src", dst = dir / "dst", ini = dir / "w.ini", journal = dir / "log";
  fixture::MakeTree(dir.path(),
                    {Entry::File("src/a.txt", "a"), Entry::File("src/sub/b.txt", "b"), Entry::Folder("dst")});
  const std::vector<runtest::PatternSpec> patterns = {{"1", "日次", src, dst, true, true, true},
                                                      {"2", "無い", dir / "missing", dst}};
  runtest::WriteSettings(ini, patterns);
  RunOptions options;
  options.settingsFile = QString::fromStdString(ini);
  options.journalFolder = QString::fromStdString(journal);

  // Grows over all three runs while the journal is read once after them, so a run that began the
  // file anew would lose the earlier lines and fail the comparison.
  QStringList expected;
  // One pattern alone, then both, the second with a source that does not exist, then a run with no
  // row selected.
  for (const std::vector<int>& rows : std::vector<std::vector<int>>{{0}, {0, 1}, {}}) {
    Recorder recorder(patterns, rows);
    RunBackup(recorder, options);
    expected += Shown(recorder);
  }
  const QStringList lines = JournalLines(journal);
  EXPECT_EQ(Std(lines), Std(expected));
  // The two files hold one byte each, hence 2 copies and 2 bytes. Only the last digit of the time
  // taken is left open, so the run may take up to nine seconds.
  EXPECT_TRUE(lines.contains(QRegularExpression(
      QStringLiteral("^失敗 0 件、コピー 2 件 \\(2 バイト\\)、削除 0 件、履歴へ移動 0 件、所要時間 0:0\\d$"))))
      << "the first run's summary";
  EXPECT_TRUE(lines.contains("追加: sub/b.txt"));
  EXPECT_TRUE(lines.contains("[メッセージ] 完了しました → OK"));
  // Comes from the second run, the only one that selects the pattern with the missing source.
  EXPECT_TRUE(
      lines.contains(QString::fromStdString("[メッセージ] " + dir / "missing" + " が存在しません → OK")));
}

TEST(RunJournal, AStoppedRunSaysInItsJournalThatItWasStoppedAndWhere) {
  // Stopped at the second file's turn: the kept log ends with the summary of a stop after the
  // first file, not with one that reads like a completed run's.
  TempDir dir;
  const std::string src = dir / "src", dst = dir / "dst", ini = dir / "w.ini", journal = dir / "log";
  fixture::MakeTree(dir.path(), {Entry::File("src/a.txt", "a"), Entry::File("src/b.txt", "b"),
                                 Entry::File("src/c.txt", "c"), Entry::Folder("dst")});
  const std::vector<runtest::PatternSpec> patterns = {{"1", "日次", src, dst, true, true, true}};
  runtest::WriteSettings(ini, patterns);
  RunOptions options;
  options.settingsFile = QString::fromStdString(ini);
  options.journalFolder = QString::fromStdString(journal);
  // The stop is placed by counting yields, and the looks taken while waiting for a worker's copy
  // count too. One job keeps the second yield at the second file's turn.
  options.jobs = 1;
  Recorder recorder(patterns, {0});
  recorder.StopAfterYields(2);
  EXPECT_EQ(RunBackup(recorder, options).outcome, RunOutcome::Aborted);
  const QStringList lines = JournalLines(journal);
  EXPECT_EQ(Std(lines), Std(Shown(recorder)));
  // An assertion that ends the test, because last() below must not be called on an empty list.
  ASSERT_FALSE(lines.isEmpty());
  // "(1/3)" is one file done of three; that file is a.txt with its single byte, so the summary
  // counts 1 copy and 1 byte.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^実行を中止しました \\(1/3\\): 失敗 0 件、コピー 1 件 \\(1 バイト\\)、"
                                                "削除 0 件、履歴へ移動 0 件、所要時間 0:0\\d$"))
                  .match(lines.last())
                  .hasMatch())
      << lines.last().toStdString();
}

TEST(RunJournal, QuestionsAreKeptWithTheirAnswerAndLineBreaksAsSlashes) {
  TempDir dir;
  RunJournal journal(QString::fromStdString(dir / "log"));
  // The text is one string here, and its carriage return is taken as the break between question
  // and detail.
  journal.WriteMessage("削除に失敗しました。処理を継続しますか？\rPermission denied: /x", Answer::No);
  journal.WriteMessage("続けますか？", Answer::Yes);
  EXPECT_EQ(
      JournalLines(dir / "log"),
      (QStringList{"[メッセージ] 削除に失敗しました。処理を継続しますか？ / Permission denied: /x → いいえ",
                   "[メッセージ] 続けますか？ → はい"}));
}

TEST(RunJournal, ControlCharactersOfNamesAreEscapedAsOnStandardOutput) {
  TempDir dir;
  RunJournal journal(QString::fromStdString(dir / "log"));
  // Written as it is, the line break would start a second line that reads like a real deletion
  // entry. Escaped as \x0a it keeps the entry on one line, and the escape character becomes \x1b
  // in the same way.
  journal.Write(QStringLiteral("追加: forged\n削除: all\x1b[2J"));
  // Given as a list, the parts are joined with " / " while a line break inside a part is escaped,
  // so a break in a file name cannot be mistaken for the border between two parts.
  journal.WriteMessage(QStringList{QStringLiteral("読み取れません"), QStringLiteral("/a\nb")}, Answer::Ok);
  EXPECT_EQ(JournalLines(dir / "log"),
            (QStringList{"追加: forged\\x0a削除: all\\x1b[2J", "[メッセージ] 読み取れません / /a\\x0ab → OK"}));
}

TEST(RunJournal, FilesOlderThanTheDaysKeptGoAndEverythingElseStays) {
  TempDir dir;
  // A fixed day handed to RemoveOld() keeps the outcome independent of the clock.
  const QDate today(2026, 12, 24);
  struct Case {
    std::string name;
    bool kept;
  };
  // The border lies between 90 and 91 days: counted from 2026-12-24, the file of 2026-09-25 stays
  // and that of 2026-09-24 goes.
  const Case cases[] = {
      {RunJournal::FileNameOf(today).toStdString(), true},
      {RunJournal::FileNameOf(today.addDays(-90)).toStdString(), true},
      {RunJournal::FileNameOf(today.addDays(-91)).toStdString(), false},
      {RunJournal::FileNameOf(today.addDays(-400)).toStdString(), false},
      {"2026-13-01.log", true},  // no day
      {"2020-01-01.txt", true},  // not a journal
      {"2020-1-1.log", true},    // not the journal's spelling
      {"notes-2020-01-01.log", true},
  };
  for (const Case& c : cases) fixture::WriteFile(dir / c.name, "x");
  // The two removed are those 91 and 400 days old; the result counts removed files, not the ones
  // looked at.
  EXPECT_EQ(RunJournal::RemoveOld(QString::fromStdString(dir.path()), today), 2);
  for (const Case& c : cases) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / c.name).c_str(), &st) == 0, c.kept) << c.name;
  }
}

TEST(RunJournal, FolderFollowsTheStateHomeWhenItIsAnAbsolutePath) {
  // The environment belongs to the whole process, so the value is put back at the end for the
  // tests that follow. The checks between are EXPECTs, which go on after a failure and so still
  // reach that line.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/state");
  EXPECT_EQ(RunJournal::Folder(), "/var/tmp/state/wexan-backup/log");
  const QString home = QDir::homePath() + "/.local/state/wexan-backup/log";
  // A relative path is not used at all, not even joined to the home folder: the default under the
  // home applies.
  qputenv("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(RunJournal::Folder(), home);
  qputenv("XDG_STATE_HOME", "");
  EXPECT_EQ(RunJournal::Folder(), home);
  qputenv("XDG_STATE_HOME", saved);
}

TEST(RunJournal, AnUnwritableFolderIsPassedOverWithoutDisturbingTheRun) {
  TempDir dir;
  // A regular file in the place of the parent folder makes creating "file/log" fail for root as
  // well, whom permission bits would not stop.
  fixture::WriteFile(dir / "file", "not a folder");
  RunJournal journal(QString::fromStdString(dir / "file/log"));
  journal.Write("line");
  journal.WriteMessage("text", Answer::Ok);
  EXPECT_EQ(fixture::ReadFile(dir / "file"), "not a folder");
}

}  // namespace
