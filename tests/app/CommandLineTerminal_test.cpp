// The wexan-backup executable run headless, as a subprocess: names with control characters written
// as escapes, the log and the messages in their order on one stream, and the progress line on a
// terminal.
#include <unistd.h>

#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CommandLineSupport.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using cltest::CommandLineTest;
using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;
using cltest::RunProgram;
using cltest::Settings;
using cltest::WithoutDates;
using fixture::Entry;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::SameTree;
using fixture::TakeSnapshot;

TEST_F(CommandLineTest, ControlCharactersInNamesAreWrittenAsEscapes) {
  // Names that would forge a log line, erase the terminal's line or carry a C1 control.
  MakeTree(src, {Entry::File("a\n削除: important.txt", "a"), Entry::File("\x1b[2K\rb.txt", "b"),
                 Entry::File("c\xc2\x85\x7f.txt", "c"), Entry::File("d\\e.txt", "d")});
  runtest::WriteSettings(ini, {Pattern("1", "P\x1b]0;t\x07")});
  const Outcome run = RunBackupExe(Settings(ini, {"--run", "1"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(WithoutDates(run.out),
            "◆◆◆ P\\x1b]0;t\\x07 ◆◆◆ Start : <t>\n"
            "追加: \\x1b[2K\\x0db.txt\n"
            "追加: a\\x0a削除: important.txt\n"
            "追加: c\\x85\\x7f.txt\n"
            "追加: d\\\\e.txt\n"
            "◆◆◆ P\\x1b]0;t\\x07 ◆◆◆ End : <t>\n");
  EXPECT_TRUE(SameTree(TakeSnapshot(dst), TakeSnapshot(src))) << "the copies keep the names as they are";

  const Outcome list = RunBackupExe(Settings(ini, {"--list"}));
  EXPECT_EQ(list.out, "1\tP\\x1b]0;t\\x07\n");

  // A message naming a folder: one line on standard error.
  const std::string nowhere = tmp / "no\x1bwhere";
  const Outcome missing = Run({{"1", "P", nowhere, dst, true, true, true}}, {"--run", "1"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, tmp / "no\\x1bwhere" + " が存在しません\n");
  const Outcome usage = RunBackupExe(Settings(ini, {"--run", "x\ry"}));
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(Lines(usage.err)[0], "wexan-backup: このキーのパターンはありません: x\\x0dy");
}

TEST_F(CommandLineTest, LogAndMessagesWrittenToOneFileKeepTheirOrder) {
  // The destination holds a file where the copy of sub/b.txt needs a folder: a question comes
  // between the log lines, before the line of any later file, although the workers have copied
  // the later files while the failed one was still waiting for its turn.
  MakeTree(tmp.path(), {Entry::File("src/a.txt", "a"), Entry::File("src/sub/b.txt", "b"),
                        Entry::File("dst/sub", "a file")});
  std::vector<Entry> later;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "zz/t%03d", i);
    later.push_back(Entry::File(name, name));
  }
  MakeTree(src, later);
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, true, false}});
  const std::string both = tmp / "both.txt";
  const std::string command = std::string("'") + WEXAN_BACKUP_EXE + "' --run 1 --on-error=continue --settings '" +
                              ini + "' >'" + both + "' 2>&1";
  EXPECT_EQ(RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)}).exitCode, 3);
  const std::vector<std::string> lines = Lines(WithoutDates(ReadFile(both)));
  ASSERT_EQ(lines.size(), 208u) << ReadFile(both);
  EXPECT_EQ(lines[0], "◆◆◆ P ◆◆◆ Start : <t>");
  EXPECT_EQ(lines[1], "追加: a.txt");
  EXPECT_EQ(lines[2].rfind("コピーに失敗しました", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "コピーできませんでした: sub/b.txt");
  for (std::size_t i = 0; i < later.size(); ++i) EXPECT_EQ(lines[4 + i], "追加: " + later[i].path);
  EXPECT_EQ(lines[204], "◆◆◆ P ◆◆◆ End : <t>");
  EXPECT_EQ(lines[205], "次の項目は失敗しました (コピー 1 件)");
  EXPECT_EQ(lines[206], "コピーできませんでした: sub/b.txt");
  EXPECT_EQ(lines[207], "完了しました");
}

TEST_F(CommandLineTest, ProgressGoesToStandardErrorOnlyWhenItIsATerminalThatRedrawsLines) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  runtest::WriteSettings(ini, {Pattern("1", "書類")});
  const Outcome piped = RunBackupExe(Settings(ini, {"--run", "1"}));
  EXPECT_EQ(piped.err, "完了しました\n");

  const struct {
    const char* term;
    bool progress;
  } cases[] = {{"xterm-256color", true}, {"dumb", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term);
    ::unlink((dst + "/a.txt").c_str());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QString::fromLatin1(c.term));
    const std::string command = std::string("'") + WEXAN_BACKUP_EXE + "' --run 1 --settings '" + ini + "'";
    const Outcome terminal =
        RunProgram(QStringLiteral("script"), {"-qec", QString::fromStdString(command), "/dev/null"}, environment);
    EXPECT_EQ(terminal.exitCode, 0);
    EXPECT_NE(terminal.out.find("追加: a.txt"), std::string::npos);
    if (c.progress) {
      EXPECT_NE(terminal.out.find("\r書類  コピー元情報取得中\x1b[K"), std::string::npos)
          << "the pattern's name stands before the status: " << terminal.out;
      EXPECT_NE(terminal.out.find("\r\x1b[K◆◆◆ 書類 ◆◆◆ End"), std::string::npos)
          << "a log line on the terminal clears the progress line first: " << terminal.out;
      EXPECT_NE(terminal.out.find("\n完了しました"), std::string::npos) << terminal.out;
    } else {
      EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << terminal.out;
    }
  }
}

TEST_F(CommandLineTest, ProgressOnATerminalIsDrawnAFewTimesASecondNotForEveryFile) {
  std::vector<Entry> files;
  for (int i = 0; i < 3000; ++i) files.push_back(Entry::File(QString::asprintf("f%d.txt", i).toStdString(), "x"));
  MakeTree(src, files);
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
  // The log goes to a file, so that every carriage return on the terminal is a progress paint.
  const std::string log = tmp / "log.txt";
  const std::string command =
      std::string("'") + WEXAN_BACKUP_EXE + "' --run 1 --settings '" + ini + "' >'" + log + "'";
  const Outcome terminal =
      RunProgram(QStringLiteral("script"), {"-qec", QString::fromStdString(command), "/dev/null"}, environment);
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_EQ(Lines(ReadFile(log)).size(), 3002u);
  // A paint for each phase (the scan, the deletions, the times) and at most four a second, where
  // painting for every log line would give one for each of the 3000 files.
  const auto paints = std::count(terminal.out.begin(), terminal.out.end(), '\r');
  EXPECT_LT(paints, 300) << terminal.out;
}

}  // namespace
