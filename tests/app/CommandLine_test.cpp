// The wexan-backup executable run headless, as a subprocess, over real trees and settings files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "RunRecorder.h"
#include "TreeFixture.h"
#include "Version.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fixture::TempDir;
using runtest::PatternSpec;

// The setpriv arguments below spell out the same number. The two must agree, or the program would
// run as a user who does not own the trees given to it.
constexpr int kNobody = 65534;

// The exit status stays -1 when the program cannot be started, so a test that expects a status
// from 0 to 4 fails on that as well as on the recorded failure.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` to its end, in the test's environment or in `environment`.
Outcome RunProgram(const QString& program, const QStringList& arguments,
                   const std::optional<QProcessEnvironment>& environment = std::nullopt) {
  QProcess process;
  if (environment) process.setProcessEnvironment(*environment);
  process.start(program, arguments);
  Outcome outcome;
  // A program that is not installed, such as setpriv or script, ends here. The failure is recorded
  // and the empty Outcome returned, since there is no process to wait for.
  if (!process.waitForStarted()) {
    ADD_FAILURE() << "cannot start " << program.toStdString();
    return outcome;
  }
  // Closes the child's standard input, so that a program that reads it gets end of file at once
  // and cannot hang until the time limit.
  process.closeWriteChannel();
  // The limit is ten minutes, in milliseconds. QProcess goes on emptying both pipes during this
  // wait, so a child that writes more than a pipe holds is not blocked for want of a reader.
  if (!process.waitForFinished(600000)) {
    ADD_FAILURE() << program.toStdString() << " did not end";
    process.kill();
    // kill() only sends the signal. This second wait collects the process and lets exitStatus()
    // report a crash, so the Outcome carries -1 together with whatever had been written by then.
    process.waitForFinished();
  }
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

// The path of the executable is compiled in, so the tests run the program of their own build and
// not one found on the search path.
Outcome RunBackupExe(const QStringList& arguments,
                     const std::optional<QProcessEnvironment>& environment = std::nullopt) {
  return RunProgram(QStringLiteral(WEXAN_BACKUP_EXE), arguments, environment);
}

// The same, as the unprivileged user nobody, so that permission bits bite.
Outcome RunBackupExeAsNobody(const QStringList& arguments) {
  // setpriv changes the ids and then executes the program in its own place, so the exit status
  // that comes back is the program's. --clear-groups drops the supplementary groups, through which
  // the child could otherwise still pass a file's group bits. Changing ids takes root rights, so
  // callers check geteuid() first.
  return RunProgram(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           QStringLiteral(WEXAN_BACKUP_EXE)} +
                                                   arguments);
}

// The list is taken by value, so appending leaves the caller's copy alone. {"--run", "1"} becomes
// --run 1 --settings and the path, which means that the option follows the keys in most runs here.
QStringList Settings(const std::string& ini, QStringList arguments) {
  return arguments << QStringLiteral("--settings") << QString::fromStdString(ini);
}

// Splits at line feeds only, so a carriage return stays in its line. "a\nb" and "a\nb\n" both give
// {"a", "b"}, "\n\n" gives two empty lines, and an empty text gives none, which is why callers
// check for emptiness before they take the first or last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Standard output with the date of every start and end line replaced by "<t>".
std::string WithoutDates(const std::string& out) {
  // MultilineOption lets ^ and $ match at every line instead of only at the ends of the text.
  // Group 1 keeps everything up to the colon and its space, and the rest of the line becomes <t>.
  // The .+ needs at least one character, so a line that lacks its date is left alone and fails the
  // comparison.
  static const QRegularExpression date(QStringLiteral("^(◆◆◆ .* ◆◆◆ (Start|End) : ).+$"),
                                       QRegularExpression::MultilineOption);
  return QString::fromStdString(out).replace(date, QStringLiteral("\\1<t>")).toStdString();
}

// The standard error of a dry run whose real run writes `err`: a first line and a last line say
// that it was a preview.
std::string Previewed(const std::string& err) {
  // `err` stands unchanged between the two lines, so a comparison with the result demands that the
  // preview's messages equal the real run's to the byte. Both lines belong to standard error,
  // which leaves standard output to the log.
  return "プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します\n" + err +
         "プレビューを終わりました (--dry-run): 何も変更していません\n";
}

// Gives the tree below `path` (and `path` itself) to the user nobody.
void GiveToNobody(const std::string& path) {
  struct stat st {};
  // A path that does not exist is passed over without a failure. lstat and lchown act on a link
  // itself, so a link inside a tree does not hand over the file it points to.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "lchown " << path;
  if (!S_ISDIR(st.st_mode)) return;
  // The snapshot's paths are relative to `path` and leave out the folder itself, which is why that
  // one was changed separately above.
  for (const auto& [relative, node] : TakeSnapshot(path)) {
    if (::lchown((path + "/" + relative).c_str(), kNobody, kNobody) != 0)
      ADD_FAILURE() << "lchown " << relative;
  }
}

// GoogleTest builds a new object of this class for each test, so no test sees the files or the
// settings that another one left.
class CommandLineTest : public ::testing::Test {
 protected:
  // The program stops with status 1 when a source or destination is missing, so both folders have
  // to exist before a run. Tests that compare the snapshot of dst with {} also count on its
  // starting empty.
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }
  // By default all three switches are on. A file that a test puts only into dst is therefore
  // deleted by the run, unless the test passes false for fileDelete.
  PatternSpec Pattern(const std::string& key, const std::string& name, bool subFolder = true,
                      bool overWrite = true, bool fileDelete = true) const {
    return {key, name, src, dst, subFolder, overWrite, fileDelete};
  }
  // The settings file is written again at each call, so a test can run different patterns one
  // after the other. A test that changes nothing but the arguments may write it once and call
  // RunBackupExe itself.
  Outcome Run(const std::vector<PatternSpec>& patterns, const QStringList& arguments) {
    runtest::WriteSettings(ini, patterns);
    return RunBackupExe(Settings(ini, arguments));
  }

  // Members are initialised in the order of their declaration, and the three paths below are built
  // from tmp, so it has to stay first.
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
};

TEST_F(CommandLineTest, VersionAndHelpAnswerWithoutASettingsFile) {
  const Outcome version = RunBackupExe({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("wexan-backup ") + Version::kText + "\n");
  // Pins the number itself. The line above compares the program with the constant alone and would
  // go on passing after that constant changed.
  EXPECT_EQ(version.out, "wexan-backup 1.2.0\n");

  const Outcome help = RunBackupExe({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option :
       {"--list", "--run", "--all", "--on-error", "--settings", "--dry-run", "--max-delete", "--jobs", "-h"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(RunBackupExe({"-h"}).out, help.out);
  // It fits a terminal of 80 columns; kanji, kana and full-width forms take two.
  for (const std::string& line : Lines(help.out)) {
    if (line.rfind("  この実行で使う設定ファイル: ", 0) == 0) continue;  // names a path of any length
    int columns = 0;
    // The loop sees UTF-16 units, so a character that needs a surrogate pair counts as two of
    // them, each two columns wide.
    for (const QChar c : QString::fromStdString(line)) {
      const char16_t code = c.unicode();
      // Everything from U+2E80 on counts as two columns, apart from the half-width forms from
      // U+FF61 to U+FF9F. A kanji thus adds 2, a half-width katakana 1 and an ASCII letter 1.
      columns += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFF9F) ? 2 : 1;
    }
    EXPECT_LE(columns, 80) << line;
  }
}

TEST_F(CommandLineTest, HelpEndsWithTheSettingsFileThisRunWouldUse) {
  // The test executable's build folder is writable: its settings file lies beside it.
  const std::string beside = std::string(WEXAN_BACKUP_EXE) + ".ini";
  // No file of this name is written. The help has to name the path and end with 0 all the same,
  // without needing to read it.
  const std::string own = tmp / "own.ini";
  const struct {
    QStringList arguments;
    std::string settings;
  } cases[] = {
      {{"--help"}, beside},
      {{"-h", "--settings", QString::fromStdString(own)}, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const Outcome help = RunBackupExe(c.arguments);
    EXPECT_EQ(help.exitCode, 0);
    // back() on an empty vector is undefined, so empty output has to end the test before the next
    // line.
    ASSERT_FALSE(Lines(help.out).empty());
    EXPECT_EQ(Lines(help.out).back(), "  この実行で使う設定ファイル: " + c.settings);
  }
}

TEST_F(CommandLineTest, ListShowsEveryPatternInFileOrderAsKeyTabName) {
  // The keys stand out of numeric order to show that the list follows the file and does not sort.
  // The third pattern has an empty name, and its line still keeps the tab after the key.
  runtest::WriteSettings(ini, {Pattern("3", "書類"), Pattern("1", "写真 2024"), Pattern("General", "")});
  const Outcome list = RunBackupExe(Settings(ini, {"--list"}));
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "3\t書類\n1\t写真 2024\nGeneral\t\n");
  EXPECT_EQ(list.err, "");
}

TEST_F(CommandLineTest, ListOpensTheSettingsFileAsOftenWhateverItsSize) {
  std::vector<int> opens;
  // The same listing runs over 3 and then 3000 patterns. Only the two numbers of opens are
  // compared with each other, so the program may open the file more than once, as long as that
  // number does not grow with the patterns.
  for (const int sections : {3, 3000}) {
    std::vector<PatternSpec> patterns;
    std::string expected;
    for (int i = 1; i <= sections; ++i) {
      patterns.push_back(Pattern(std::to_string(i), "パターン " + std::to_string(i)));
      expected += std::to_string(i) + "\tパターン " + std::to_string(i) + "\n";
    }
    runtest::WriteSettings(ini, patterns);
    Outcome list;
    // OpensDuring returns the number of opens, so the lambda hands the outcome out through `list`,
    // which it captures by reference.
    opens.push_back(fixture::OpensDuring(ini, [&] { list = RunBackupExe(Settings(ini, {"--list"})); }));
    EXPECT_EQ(list.exitCode, 0) << sections;
    EXPECT_EQ(list.out, expected) << sections;
  }
  EXPECT_EQ(opens[0], opens[1]) << "the file is read again for every pattern";
}

TEST_F(CommandLineTest, RunsWithoutADisplay) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  // The variables are removed from a copy of the test's environment. QT_QPA_PLATFORM has to go
  // with the others: a platform chosen there for the tests could hide that the program needs a
  // display.
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
    bare.remove(name);
  const Outcome run = RunBackupExe(Settings(ini, {"--run", "1"}), bare);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "完了しました\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "a");
}

TEST_F(CommandLineTest, RunsTheNamedPatternsInListOrderAndReportsCompletion) {
  std::vector<PatternSpec> patterns;
  for (const char* key : {"1", "2", "3"}) {
    // Each pattern gets its own pair of folders and a file named after its key with the key as
    // contents, so src3/file3.txt holds "3". A log line or a copy then tells which pattern made
    // it.
    const std::string from = tmp / (std::string("src") += key);
    const std::string to = tmp / (std::string("dst") += key);
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    MakeTree(from, {Entry::File((std::string("file") += key) += ".txt", key)});
    patterns.push_back({key, std::string("パターン") += key, from, to, true, true, true});
  }
  // The keys are given as 3 and 1, while the expected log has 1 before 3: the order of the
  // settings file decides, not the order of the arguments.
  const Outcome run = Run(patterns, {"--run", "3", "1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutDates(run.out),
            "◆◆◆ パターン1 ◆◆◆ Start : <t>\n追加: file1.txt\n◆◆◆ パターン1 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン3 ◆◆◆ Start : <t>\n追加: file3.txt\n◆◆◆ パターン3 ◆◆◆ End : <t>\n");
  EXPECT_EQ(run.err, "完了しました\n");
  EXPECT_EQ(ReadFile(tmp / "dst3/file3.txt"), "3");
  // Pattern 2 was not named, so its destination has to be empty still.
  EXPECT_TRUE(SameTree(TakeSnapshot(tmp / "dst2"), {}));

  // Builds on the run before it. Patterns 1 and 3 are up to date and log only their start and end,
  // while pattern 2 still has its file to copy.
  const Outcome all = Run(patterns, {"--run", "--all"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(WithoutDates(all.out),
            "◆◆◆ パターン1 ◆◆◆ Start : <t>\n◆◆◆ パターン1 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン2 ◆◆◆ Start : <t>\n追加: file2.txt\n◆◆◆ パターン2 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン3 ◆◆◆ Start : <t>\n◆◆◆ パターン3 ◆◆◆ End : <t>\n");
}

TEST_F(CommandLineTest, UsageErrorsAndUnknownOrRepeatedKeysRunNothingAndSayWhich) {
  struct Case {
    QStringList arguments;  // --settings with the test's file follows unless the case gives its own
    const char* reason;     // part of the first line on standard error
  };
  const std::string missing = tmp / "missing.ini";
  const std::string fifo = tmp / "fifo.ini";
  const Case cases[] = {
      {{"--all"}, "--list か --run を指定して下さい"},
      {{"1"}, "--list か --run を指定して下さい"},
      {{"--list", "--run", "1"}, "--list と --run は同時に指定できません"},
      {{"--list", "1"}, "--list にキーは指定できません: 1"},
      {{"--run"}, "実行するパターンのキーか --all を指定して下さい"},
      {{"--run", "--all", "1"}, "--all とキーは同時に指定できません: 1"},
      {{"--run", "9"}, "このキーのパターンはありません: 9"},
      {{"--run", "1", "2", "1"}, "キーが 2 回以上指定されています: 1"},
      {{"--run", "1", "--on-error=maybe"}, "--on-error には stop か continue を指定して下さい: maybe"},
      {{"--run", "1", "--on-error=stop", "--on-error=continue"}, "--on-error が 2 回以上指定されています"},
      {{"--run", "1", "--max-delete=-1"}, "--max-delete には 0 以上の整数を指定して下さい: -1"},
      {{"--run", "1", "--max-delete", "many"}, "--max-delete には 0 以上の整数を指定して下さい: many"},
      {{"--run", "1", "--jobs=0"}, "--jobs には 1 から 64 までの整数を指定して下さい: 0"},
      {{"--run", "1", "--jobs", "65"}, "--jobs には 1 から 64 までの整数を指定して下さい: 65"},
      {{"--run", "1", "--jobs=two"}, "--jobs には 1 から 64 までの整数を指定して下さい: two"},
      {{"--run", "1", "--jobs=2", "--jobs=3"}, "--jobs が 2 回以上指定されています"},
      {{"--run", "1", "--dry-run=yes"}, "値を取らないオプションです: --dry-run=yes"},
      {{"--run", "1", "--verbose"}, "不明なオプションです: --verbose"},
      {{"--run", "1", "-v"}, "不明なオプションです: -v"},
      {{"--run", "1", "--settings"}, "値がありません: --settings"},
      {{"--run", "1", "--settings", QString::fromStdString(missing)}, "設定ファイルを読み取れません: "},
      {{"--run", "1", "--settings", QString::fromStdString(tmp.path())},
       "設定ファイルがファイルではありません: "},
      // Nobody writes into the FIFO: an open that waited for a writer would never return.
      {{"--run", "1", "--settings", QString::fromStdString(fifo)}, "設定ファイルがファイルではありません: "},
      {{"--list", "--settings", QString::fromStdString(fifo)}, "設定ファイルがファイルではありません: "},
  };
  // Gives pattern 1 something to copy. A case such as --run 1 2 1, if it ran a pattern before it
  // noticed the repeated key, would leave a.txt in dst and fail the snapshot check.
  MakeTree(src, {Entry::File("a.txt", "a")});
  MakeTree(tmp.path(), {Entry::Fifo("fifo.ini")});
  // Both 1 and 2 exist, so --run 1 2 1 can fail only for the repetition and --run 9 only for the
  // unknown key.
  runtest::WriteSettings(ini, {Pattern("1", "一"), Pattern("2", "二")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // A case with its own --settings runs as it stands. Were the test's file appended, the case
    // that ends in a bare --settings would no longer be an option without a value.
    const bool ownSettings = c.arguments.contains(QStringLiteral("--settings"));
    const Outcome outcome = RunBackupExe(ownSettings ? c.arguments : Settings(ini, c.arguments));
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(Lines(outcome.err).empty());
    // Only the first line is searched, and only for a part of it, because some reasons are
    // followed by a path.
    EXPECT_NE(Lines(outcome.err)[0].find(c.reason), std::string::npos) << outcome.err;
    EXPECT_TRUE(SameTree(TakeSnapshot(dst), {}));
  }
}

TEST_F(CommandLineTest, JobsFromOneToSixtyFourRunThePattern) {
  // 0 and 65 are usage errors (above).
  MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("sub/b.txt", "b", kT0)});
  // The upper bound is tried in both spellings, with an equals sign and as a separate argument.
  for (const QStringList& jobs :
       {QStringList{"--jobs=1"}, QStringList{"--jobs=64"}, QStringList{"--jobs", "64"}}) {
    SCOPED_TRACE(jobs.join(u' ').toStdString());
    // Each value starts with an empty destination. Otherwise the second and third runs would find
    // the files already there and copy nothing.
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    const Outcome run = Run({Pattern("1", "P")}, QStringList{"--run", "1"} + jobs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "完了しました\n");
    EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
  }
}

TEST_F(CommandLineTest, FlagsThatDoNotApplyToTheCommandAreUsageErrors) {
  const struct {
    QStringList arguments;
    const char* reason;
  } cases[] = {
      {{"--list", "--max-delete=3"}, "--max-delete は --list と一緒に指定できません"},
      {{"--list", "--dry-run"}, "--dry-run は --list と一緒に指定できません"},
      {{"--list", "--on-error=continue"}, "--on-error は --list と一緒に指定できません"},
      {{"--list", "--all"}, "--all は --list と一緒に指定できません"},
      {{"--list", "--jobs=2"}, "--jobs は --list と一緒に指定できません"},
      {{"--help", "--dry-run"}, "--dry-run は --help と一緒に指定できません"},
      {{"-h", "--max-delete", "0"}, "--max-delete は --help と一緒に指定できません"},
      {{"--help", "1"}, "--help にキーは指定できません: 1"},
      {{"--version", "--all"}, "--all は --version と一緒に指定できません"},
      {{"--version", "--settings", "x.ini"}, "--settings は --version と一緒に指定できません"},
      {{"--version", "1"}, "--version にキーは指定できません: 1"},
      {{"--help", "--run", "1"}, "--help と --run は同時に指定できません"},
      {{"--version", "--list"}, "--version と --list は同時に指定できません"},
      {{"--help", "--version"}, "--help と --version は同時に指定できません"},
      {{"--dry-run", "--settings", "x.ini"}, "--list か --run を指定して下さい"},
  };
  // Needed by the three runs at the end. The cases in the table name either no settings file or
  // x.ini, which is not created, so the error about the flags has to come before any attempt to
  // read it.
  runtest::WriteSettings(ini, {Pattern("1", "一")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // The arguments go in without Settings(), because --version rejects --settings and the added
    // option would change the reason under test.
    const Outcome outcome = RunBackupExe(c.arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(Lines(outcome.err).empty());
    // Here the whole first line is compared, so the message has to name the right flag and the
    // right command and nothing more.
    EXPECT_EQ(Lines(outcome.err)[0], std::string("wexan-backup: ") + c.reason);
  }
  // What each command does take.
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--list"})).exitCode, 0);
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--help"})).exitCode, 0);
  // The source is empty, so this preview has nothing to show and ends with 0. What counts is that
  // all three flags are accepted together with --run.
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--run", "1", "--dry-run", "--max-delete=3", "--on-error=stop"})).exitCode, 0);
}

TEST_F(CommandLineTest, ASettingsFileWithAnyRunOptionButNoCommandIsAUsageErrorNotTheWindow) {
  // Only --settings FILE alone opens the window. Without a display a window could not open: the
  // program would end on the platform's failure instead of the usage error.
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) bare.remove(name);
  // The platform is set, not just removed. One such as offscreen, taken over from the test's
  // environment, opens windows without a display and would let a wrongly opened window go
  // unnoticed.
  bare.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  const QStringList runOptions[] = {
      {"--all"},
      {"--dry-run"},
      {"--quiet"},
      {"--on-error=stop"},
      {"--on-error", "continue"},
      {"--max-delete=3"},
      {"--max-delete", "0"},
      {"--jobs=2"},
      {"--jobs", "1"},
      {"1"},
      {"--", "1"},
  };
  runtest::WriteSettings(ini, {Pattern("1", "一")});
  for (const QStringList& option : runOptions) {
    // Each option is tried on both sides of --settings, so the answer cannot depend on which came
    // first. With {"--", "1"} in front, the double dash by convention ends the options, so that
    // --settings and its path count as plain arguments too, and the answer is still the same.
    for (const bool before : {false, true}) {
      const QStringList settings{"--settings", QString::fromStdString(ini)};
      const QStringList arguments = before ? option + settings : settings + option;
      SCOPED_TRACE(arguments.join(u' ').toStdString());
      const Outcome outcome = RunBackupExe(arguments, bare);
      EXPECT_EQ(outcome.exitCode, 2);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(
          outcome.err,
          "wexan-backup: --list か --run を指定して下さい\n詳しくは wexan-backup --help を参照して下さい\n");
    }
  }
  EXPECT_TRUE(SameTree(TakeSnapshot(dst), {}));
}

TEST_F(CommandLineTest, ControlCharactersInNamesAreWrittenAsEscapes) {
  // Names that would forge a log line, erase the terminal's line or carry a C1 control.
  MakeTree(src, {Entry::File("a\n削除: important.txt", "a"), Entry::File("\x1b[2K\rb.txt", "b"),
                 Entry::File("c\xc2\x85\x7f.txt", "c"), Entry::File("d\\e.txt", "d")});
  // A pattern's name passes through the same escaping as a file's name: here it holds a terminal
  // sequence that would set the window's title.
  runtest::WriteSettings(ini, {Pattern("1", "P\x1b]0;t\x07")});
  const Outcome run = RunBackupExe(Settings(ini, {"--run", "1"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The log follows the byte order of the names and not the order in which they were made: 0x1b
  // comes before 'a'. The two bytes c2 85 are the single character U+0085 and appear as \x85. A
  // backslash is doubled, so that a name which really contains the text \x1b cannot be taken for
  // an escape.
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
  // The doubled backslash is the escape as it is printed, while `nowhere` holds the real control
  // character. The / binds tighter than the +, so the message is added to the finished path.
  EXPECT_EQ(missing.err, tmp / "no\\x1bwhere" + " が存在しません\n");
  // A key from the command line is echoed in the error, so a carriage return in it has to be
  // escaped as well.
  const Outcome usage = RunBackupExe(Settings(ini, {"--run", "x\ry"}));
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(Lines(usage.err)[0], "wexan-backup: このキーのパターンはありません: x\\x0dy");
}

TEST_F(CommandLineTest, MissingFolderStopsWithStatusOneAndNoEndLine) {
  const std::string nowhere = tmp / "nowhere";
  MakeTree(src, {Entry::File("a.txt", "a")});
  // The pattern stops at its missing source after the start line is out. The absent end line is
  // what tells a stopped pattern from a finished one in the log.
  const Outcome run = Run({{"1", "壊れた", nowhere, dst, true, true, true}}, {"--run", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutDates(run.out), "◆◆◆ 壊れた ◆◆◆ Start : <t>\n");
  EXPECT_EQ(run.err, nowhere + " が存在しません\n");
}

TEST_F(CommandLineTest, OnErrorContinueSkipsAPatternWithAMissingFolderAndExitsFour) {
  const std::string nowhere = tmp / "nowhere";
  MakeTree(src, {Entry::File("a.txt", "a")});
  // The pattern with the missing source comes first, so the second one shows whether the run went
  // on.
  const std::vector<PatternSpec> patterns = {{"1", "外付け", nowhere, dst, true, true, true},
                                             Pattern("2", "書類")};
  const std::string skipped = nowhere + " が存在しません。このパターンを飛ばして次へ進みます\n";
  // The same two patterns run with and without --on-error=continue. With it the first is skipped,
  // the second is completed and the status is 4; without it the run ends with 1 and the second
  // pattern does not even start.
  const struct {
    QStringList arguments;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--run", "--all", "--on-error=continue"},
       4,
       "◆◆◆ 外付け ◆◆◆ Start : <t>\n◆◆◆ 書類 ◆◆◆ Start : <t>\n追加: a.txt\n◆◆◆ 書類 ◆◆◆ End : <t>\n",
       skipped + "完了しました\n"},
      {{"--run", "--all"}, 1, "◆◆◆ 外付け ◆◆◆ Start : <t>\n", nowhere + " が存在しません\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    ::unlink((dst + "/a.txt").c_str());
    // a.txt was removed just before, so the expected lines do not depend on the order of the
    // cases.
    const Outcome run = Run(patterns, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(WithoutDates(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(CommandLineTest, AFailureOutweighsASkippedPatternInTheExitStatus) {
  // A script that accepts 4 for an unplugged drive must still learn of a failed copy.
  const std::string nowhere = tmp / "nowhere";
  // to/sub is a file where the copy of sub/b.txt needs a folder. Unlike permission bits, this
  // makes the copy fail for root too, so the test works under either kind of user.
  const std::string from = tmp / "from";
  const std::string to = tmp / "to";
  MakeTree(tmp.path(), {Entry::File("from/sub/b.txt", "b"), Entry::File("to/sub", "a file")});
  const PatternSpec missing{"1", "外付け", nowhere, dst, true, true, true};
  // FileDelete is off, so the file that stands in the way is not itself up for deletion and goes
  // on blocking the copy in each case that follows.
  const PatternSpec failing{"2", "書類", from, to, true, true, false};
  // The two patterns are combined in both orders. A program that reported the larger status would
  // give 4 each time, and one that reported the last pattern's would give 3 and then 4; the
  // expected status is 3 for both.
  const struct {
    const char* name;
    std::vector<PatternSpec> patterns;
    int exitCode;
  } cases[] = {
      {"a skipped pattern", {missing}, 4},
      {"a failed copy", {failing}, 3},
      {"both", {missing, failing}, 3},
      {"both, the failure first", {failing, missing}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Run(c.patterns, {"--run", "--all", "--on-error=continue"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find("完了しました\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(to + "/sub"), "a file");
  }
}

TEST_F(CommandLineTest, RefusedPatternStopsWithStatusOne) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  // Source and destination are the same folder. The pattern has to be refused before any copy or
  // deletion, so the log ends with the start line.
  const Outcome run = Run({{"1", "P", src, src, true, true, true}}, {"--run", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutDates(run.out), "◆◆◆ P ◆◆◆ Start : <t>\n");
  EXPECT_NE(run.err.find(src + " は " + src + " と同じか"), std::string::npos) << run.err;
}

TEST_F(CommandLineTest, FailedCopyIsAnsweredByOnErrorAndShownOnOneLine) {
  struct Case {
    QStringList flags;
    int exitCode;
    const char* answer;
    bool ended;
  };
  // The first two cases expect the same, which fixes stop as the behaviour without --on-error. The
  // third also uses the spelling with a separate value.
  const Case cases[] = {
      {{}, 1, " → いいえ", false},
      {{"--on-error=stop"}, 1, " → いいえ", false},
      {{"--on-error", "continue"}, 3, " → はい", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.join(u' ').toStdString());
    // Each case gets trees of its own, so nothing an earlier run did can change how the copy
    // fails.
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    // The destination holds a file where the copy needs a folder.
    MakeTree(trees.path(), {Entry::File("src/sub/b.txt", "b"), Entry::File("dst/sub", "a file")});
    runtest::WriteSettings(ini, {{"1", "P", from, to, true, true, false}});
    const Outcome run = RunBackupExe(Settings(ini, QStringList{"--run", "1"} + c.flags));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The line for the file is expected even though its copy fails: the failure itself shows only
    // on standard error. The end line follows only when the run is told to continue.
    EXPECT_EQ(WithoutDates(run.out), std::string("◆◆◆ P ◆◆◆ Start : <t>\n追加: sub/b.txt\n") +
                                         (c.ended ? "◆◆◆ P ◆◆◆ End : <t>\n" : ""));
    const auto err = Lines(run.err);
    // Stops the test when lines are missing, since err[0] and err[1] are read below. Continuing
    // gives the question and the completion message, stopping gives the question alone.
    ASSERT_EQ(err.size(), c.ended ? 2u : 1u) << run.err;
    const std::string question = "コピーに失敗しました。処理を継続しますか？ / ";
    EXPECT_EQ(err[0].substr(0, question.size()), question);
    // Some text has to stand between the question and the answer, but its wording is not fixed.
    // strlen and size() both count UTF-8 bytes, so the Japanese text needs no special care.
    EXPECT_GT(err[0].size(), question.size() + std::strlen(c.answer));
    EXPECT_EQ(err[0].substr(err[0].size() - std::strlen(c.answer)), c.answer);
    // Standard error is a pipe here, so no progress line may have been drawn in front of the
    // message.
    EXPECT_EQ(err[0].find('\r'), std::string::npos);
    if (c.ended) {
      EXPECT_EQ(err[1], "完了しました");
    }
    EXPECT_EQ(ReadFile(to + "/sub"), "a file");
  }
}

TEST_F(CommandLineTest, ARunWithinALowLimitOnOpenFilesCopiesAndDeletesEverything) {
  // Far more files than the limit allows open at once, large ones among them, with files to
  // replace and to delete, in nested folders whose times must follow the source: the threads, the
  // copies made ahead and the files let go of all stay within the one budget of descriptors.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    // Spreads 1500 files over 30 times 3 folders: i = 95 gives d05/e0/f0095.
    std::snprintf(name, sizeof name, "d%02d/e%d/f%04d", i % 30, (i / 30) % 3, i);
    // Of the 1500 files, 15 are 1 MiB large, 500 have an older version in the destination and 300
    // have a surplus neighbour there. f0000 is all three at once.
    source.push_back(Entry::File(name, i % 100 == 0 ? std::string(1 << 20, 'x') : std::string(name), kT0));
    if (i % 3 == 0) destination.push_back(Entry::File(name, "old", kT0 - 100));
    if (i % 5 == 0) destination.push_back(Entry::File(std::string(name).append(".surplus"), "s", kT0));
  }
  // Writing into a folder sets its time to now. These old times can therefore appear in the
  // destination only if the program sets them after its copies and deletions in that folder.
  for (int d = 0; d < 30; ++d) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%02d", d);
    source.push_back(Entry::Folder(folder, kT0 - 1000 - d));
    for (int e = 0; e < 3; ++e) {
      char inner[24];
      std::snprintf(inner, sizeof inner, "d%02d/e%d", d, e);
      source.push_back(Entry::Folder(inner, kT0 - 2000 - d));
    }
  }
  MakeTree(src, source);
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  for (const char* limit : {"256", "128", "32"}) {
    // The empty string adds no option, so the program's own choice of workers is tried along with
    // eight and one.
    for (const char* jobs : {"--jobs=8", "", "--jobs=1"}) {
      SCOPED_TRACE(std::string("ulimit -n ") + limit + " " + jobs);
      // Each of the nine runs starts from the same old destination. Otherwise only the first would
      // have anything to replace or delete.
      std::filesystem::remove_all(dst);
      ::mkdir(dst.c_str(), 0755);
      MakeTree(dst, destination);
      // The limit set by the shell is inherited by the program that exec puts in its place. The &&
      // keeps the program from running without the limit should ulimit fail. Of 32 descriptors,
      // the three standard streams already take three.
      std::string command = std::string("ulimit -n ") + limit + " && exec '";
      command.append(WEXAN_BACKUP_EXE).append("' --run 1 ").append(jobs).append(" --settings '").append(ini).append("'");
      const Outcome run = RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "完了しました\n");
      EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
    }
  }
}

TEST_F(CommandLineTest, WithTooFewDescriptorsNoExistingFileIsReplacedWithoutOverWrite) {
  // Existing files that differ from the source, OverWrite off: whatever the limit does to the
  // listing of their folders, each keeps its bytes.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  for (int i = 0; i < 400; ++i) {
    char path[32];
    // With i % 20 for the folder and only even i in the destination, the existing files lie in the
    // ten even-numbered folders, 20 in each, while the odd-numbered folders have to be created.
    std::snprintf(path, sizeof path, "d%d/sub/f%d", i % 20, i);
    const std::string name(path);
    // Both versions have the same length, since "new " and "old " do. The files differ in contents
    // and in time, with the source 100 seconds newer, so only the switch keeps them from being
    // replaced.
    source.push_back(Entry::File(name, "new " + name, kT0 + 100));
    if (i % 2 == 0) destination.push_back(Entry::File(name, "old " + name, kT0));
  }
  MakeTree(src, source);
  // The three switches are SubFolder on, OverWrite off and FileDelete off.
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, false, false}});
  for (const char* jobs : {"--jobs=8", ""}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(dst, destination);
    std::string command = std::string("ulimit -n 32 && exec '") + WEXAN_BACKUP_EXE + "' --run 1 " + jobs +
                          " --on-error=continue --settings '" + ini + "'";
    const Outcome run = RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)});
    // With so few descriptors some copies may fail, which --on-error=continue turns into status 3.
    // Either status is accepted, because the test is about the files that were there before.
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.err;
    for (const Entry& e : destination) EXPECT_EQ(ReadFile(dst + "/" + e.path), e.content) << e.path;
    // Besides the bytes on disk, the log must not report a replacement either.
    EXPECT_EQ(run.out.find("更新: "), std::string::npos);
  }
}

TEST_F(CommandLineTest, LogAndMessagesWrittenToOneFileKeepTheirOrder) {
  // The destination holds a file where the copy of sub/b.txt needs a folder: a question comes
  // between the log lines, before the line of any later file, although the workers have copied
  // the later files while the failed one was still waiting for its turn.
  MakeTree(tmp.path(), {Entry::File("src/a.txt", "a"), Entry::File("src/sub/b.txt", "b"),
                        Entry::File("dst/sub", "a file")});
  // zz sorts after sub, so all 200 files have their place in the log behind the copy that fails.
  std::vector<Entry> later;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "zz/t%03d", i);
    later.push_back(Entry::File(name, name));
  }
  MakeTree(src, later);
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, true, false}});
  const std::string both = tmp / "both.txt";
  // The order of the redirections matters: standard output goes to the file first, and 2>&1 then
  // makes standard error share that open file and its position. Neither stream overwrites the
  // other, and the file shows the order in which the lines were written.
  const std::string command = std::string("'") + WEXAN_BACKUP_EXE + "' --run 1 --on-error=continue --settings '" +
                              ini + "' >'" + both + "' 2>&1";
  EXPECT_EQ(RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)}).exitCode, 3);
  const std::vector<std::string> lines = Lines(WithoutDates(ReadFile(both)));
  // An assertion, because the lines are read by index from here on and a shorter output would be
  // read past its end.
  ASSERT_EQ(lines.size(), 206u) << ReadFile(both);
  EXPECT_EQ(lines[0], "◆◆◆ P ◆◆◆ Start : <t>");
  EXPECT_EQ(lines[1], "追加: a.txt");
  EXPECT_EQ(lines[2], "追加: sub/b.txt");
  // rfind from position 0 can match only at the very start, so this tests for a prefix. The rest
  // of the line gives details that the test leaves open.
  EXPECT_EQ(lines[3].rfind("コピーに失敗しました", 0), 0u) << lines[3];
  for (std::size_t i = 0; i < later.size(); ++i) EXPECT_EQ(lines[4 + i], "追加: " + later[i].path);
  EXPECT_EQ(lines[204], "◆◆◆ P ◆◆◆ End : <t>");
  EXPECT_EQ(lines[205], "完了しました");
}

TEST_F(CommandLineTest, ProgressGoesToStandardErrorOnlyWhenItIsATerminalThatRedrawsLines) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  runtest::WriteSettings(ini, {Pattern("1", "書類")});
  // Standard error is a pipe in this run, so the completion message has to be all there is.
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
      // \r returns to the start of the line and ESC[K erases to its end, so a shorter status
      // leaves nothing of a longer one behind.
      EXPECT_NE(terminal.out.find("\r書類  コピー元情報取得中\x1b[K"), std::string::npos)
          << "the pattern's name stands before the status: " << terminal.out;
      EXPECT_NE(terminal.out.find("\r\x1b[K◆◆◆ 書類 ◆◆◆ End"), std::string::npos)
          << "a log line on the terminal clears the progress line first: " << terminal.out;
      // A terminal shows a line feed as \r\n, so \n still stands directly before the message,
      // which proves that it starts on a line of its own.
      EXPECT_NE(terminal.out.find("\n完了しました"), std::string::npos) << terminal.out;
    } else {
      // A terminal that is dumb or has no name may not receive a single escape character, neither
      // for the progress line nor for clearing it.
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
  // One line for each of the 3000 files, with the start and the end line. The count shows that the
  // log in the file is complete although the progress is painted so rarely.
  EXPECT_EQ(Lines(ReadFile(log)).size(), 3002u);
  // A paint for each phase (the scan, the deletions, the times) and at most four a second, where
  // painting for every log line would give one for each of the 3000 files.
  const auto paints = std::count(terminal.out.begin(), terminal.out.end(), '\r');
  // At four paints a second, 300 would take a run of 75 seconds, whereas a paint for each file
  // would give 3000. The bound separates the two on a slow machine too.
  EXPECT_LT(paints, 300) << terminal.out;
}

// --- As an unprivileged user: a source folder that cannot be read ---

class UnreadableSourceTest : public ::testing::Test {
 protected:
  // To reach src, dst and the settings file, the user nobody needs the search bit on the temporary
  // folder itself. A folder open to its owner alone would stop the program before it met the
  // folder under test.
  void SetUp() override {
    ::chmod(tmp.path().c_str(), 0755);
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }
  // Runs the pattern as a user whom permission bits stop: nobody when the tests run as root (the
  // trees are given to nobody first), else the test's own user.
  Outcome RunAsNobody(const PatternSpec& pattern, const QStringList& flags = {}) {
    // The settings file stays in the hands of the test's user, and the program needs only to read
    // it.
    runtest::WriteSettings(ini, {pattern});
    const QStringList arguments = Settings(ini, QStringList{"--run", "1"} + flags);
    if (::geteuid() != 0) return RunBackupExe(arguments);
    // As the owner, nobody meets the owner bits of the source folders and may write and set times
    // in dst. Call this only after the trees are complete, because entries added later would still
    // belong to root.
    GiveToNobody(src);
    GiveToNobody(dst);
    return RunBackupExeAsNobody(arguments);
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
};

TEST_F(UnreadableSourceTest, AFolderTheSourceScanCannotReadStopsEveryDeletionOfThePattern) {
  // "locked" cannot be opened; "nostat" can be listed, but its entries cannot be looked at. Each
  // at the top and one level down, where the walk reads folders ahead with several jobs.
  const std::vector<std::string> unreadable = {"deep/locked", "deep/nostat", "locked", "nostat"};
  // Read ahead or not, the same.
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    // Only dst is removed for the second round. The source is written over in place, which works
    // because the modes were put back at the end of the first.
    MakeTree(src, {Entry::File("new.txt", "n"), Entry::File("open/o.txt", "o"), Entry::Folder("open", kT0)});
    MakeTree(dst, {Entry::File("surplus.txt", "s"), Entry::Folder("gone")});
    // The file goes in before the mode changes, as an ordinary user could not create it
    // afterwards. Mode 0 refuses even the listing, while 0600 lets the names be read but lacks the
    // search bit needed to look at an entry.
    for (const std::string& folder : unreadable) {
      MakeTree(src, {Entry::File(folder + "/l.txt", "l")});
      MakeTree(dst, {Entry::File(folder + "/l.txt", "l"), Entry::File(folder + "/surplus.txt", "s")});
      ::chmod((src + "/" + folder).c_str(), folder.ends_with("locked") ? 0 : 0600);
    }
    const Outcome run = RunAsNobody({"1", "P", src, dst, true, true, true}, {jobs});
    // The modes are restored before the checks, so that a plain user can write there again in the
    // next round and the folders can be emptied, even when an assertion below ends the test.
    for (const std::string& folder : unreadable) ::chmod((src + "/" + folder).c_str(), 0755);

    EXPECT_EQ(run.exitCode, 3) << "files were left unsaved";
    // The warning has to list the folders in the order of `unreadable`, which is the byte order of
    // their paths. The order of the log lines is left open: both sides are sorted before they are
    // compared.
    std::string listed;
    std::vector<std::string> expected = {"追加: new.txt", "追加: open/o.txt"};
    for (const std::string& folder : unreadable) {
      listed += src + "/" + folder + "\n";
      expected.push_back("読み取れないフォルダ: " + src + "/" + folder);
    }
    EXPECT_EQ(run.err, "次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません\n" +
                           listed + "完了しました\n");
    std::vector<std::string> body = Lines(WithoutDates(run.out));
    ASSERT_GE(body.size(), 2u) << run.out;
    // Cuts off the start and the end line. The assertion above guarantees two lines, so begin() +
    // 1 does not pass end() - 1.
    body = std::vector<std::string>(body.begin() + 1, body.end() - 1);
    std::sort(body.begin(), body.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(body, expected);
    // This file lies outside all the unreadable folders and the source does not have it, yet it
    // has to stay. The same holds for the empty folder "gone" checked below.
    EXPECT_EQ(ReadFile(dst + "/surplus.txt"), "s");
    for (const std::string& folder : unreadable) {
      EXPECT_EQ(ReadFile(dst + "/" + folder + "/l.txt"), "l");
      EXPECT_EQ(ReadFile(dst + "/" + folder + "/surplus.txt"), "s");
    }
    EXPECT_EQ(TakeSnapshot(dst).count("gone"), 1u);
    // kT0 counts seconds and MTimeNs nanoseconds, hence the factor.
    EXPECT_EQ(fixture::MTimeNs(dst + "/open"), kT0 * 1000000000LL) << "the time phase still runs";
  }
}

TEST_F(UnreadableSourceTest, AFolderNameWithALineBreakStaysOnOneLineOfTheWarning) {
  // The folder's name holds a real line feed, followed by text in the form of a deletion line.
  // Printed raw, its second half would look like a log line of its own.
  MakeTree(src, {Entry::File("new.txt", "n"), Entry::File("forged\n削除: everything/l.txt", "l")});
  const std::string locked = src + "/forged\n削除: everything";
  ::chmod(locked.c_str(), 0);
  const Outcome run = RunAsNobody({"1", "P", src, dst, true, true, true});
  ::chmod(locked.c_str(), 0755);

  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません\n" + src +
                         "/forged\\x0a削除: everything\n完了しました\n");
  EXPECT_EQ(Lines(WithoutDates(run.out))[1], "読み取れないフォルダ: " + src + "/forged\\x0a削除: everything");
}

TEST_F(UnreadableSourceTest, AnUnreadableFolderFoundWithoutSubfoldersStopsEveryDeletion) {
  // Without subfolders the walk still opens the folders both trees have, and meets the locked one.
  MakeTree(src, {Entry::File("root.txt", "r"), Entry::File("A/a.txt", "a")});
  // A/B and 0gone are the surplus folders. One lies inside the unreadable folder and the other
  // outside it, and both have to survive the run.
  MakeTree(dst, {Entry::File("root.txt", "r"), Entry::Folder("A/B"), Entry::Folder("0gone")});
  ::chmod((src + "/A").c_str(), 0);
  // The first of the three switches is SubFolder, off here; OverWrite and FileDelete are on.
  const Outcome run = RunAsNobody({"1", "P", src, dst, false, true, true});
  ::chmod((src + "/A").c_str(), 0755);

  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(WithoutDates(run.out),
            "◆◆◆ P ◆◆◆ Start : <t>\n読み取れないフォルダ: " + src + "/A\n◆◆◆ P ◆◆◆ End : <t>\n");
  const Snapshot after = TakeSnapshot(dst);
  EXPECT_EQ(after.count("A/B"), 1u);
  EXPECT_EQ(after.count("0gone"), 1u)
      << "0gone comes after A/B, deepest first: its deletion is skipped as well";
}

// --- Dry run ---

// A tree pair with changed, unchanged, new and surplus files and folders at several depths.
void MakePreviewCase(const std::string& from, const std::string& to) {
  // On the source side changed.txt differs in size and time, touched.txt only in its time, by ten
  // seconds, and fresh/x/y/z.txt needs three new folders. new.txt, sub/a.txt and the link have no
  // counterpart.
  MakeTree(from, {
                     Entry::File("keep.txt", "keep", kT0),
                     Entry::File("changed.txt", "changed now", kT0 + 50),
                     Entry::File("touched.txt", "same size", kT0 + 10),
                     Entry::File("new.txt", "new", kT0),
                     Entry::File("sub/a.txt", "a", kT0),
                     Entry::File("sub/deep/b.txt", "b version 2", kT0),
                     Entry::File("shared/s.txt", "s", kT0),
                     Entry::File("fresh/x/y/z.txt", "z", kT0),
                     Entry::Link("link", "keep.txt"),
                     Entry::Folder("sub", kT0 - 100),
                     Entry::Folder("shared", kT0 - 200),
                 });
  // The destination adds what deletion has to deal with: a surplus file at the top, one in a
  // folder that stays, a nested folder with files and an empty one. The folder "shared" exists on
  // both sides with times 4800 seconds apart, so there is a folder time to set as well.
  MakeTree(to, {
                   Entry::File("keep.txt", "keep", kT0),
                   Entry::File("changed.txt", "old", kT0),
                   Entry::File("touched.txt", "same size", kT0),
                   Entry::File("surplus.txt", "s", kT0),
                   Entry::File("sub/deep/b.txt", "b", kT0),
                   Entry::File("shared/s.txt", "s", kT0),
                   Entry::File("shared/extra.txt", "e", kT0),
                   Entry::File("gone/x.txt", "x", kT0),
                   Entry::File("gone/deeper/y.txt", "y", kT0),
                   Entry::Folder("emptygone", kT0),
                   Entry::Folder("shared", kT0 - 5000),
                   Entry::Folder("gone", kT0 - 6000),
               });
}

TEST_F(CommandLineTest, DryRunPrintsWhatTheRealRunThatFollowsDoesAndChangesNothing) {
  // Counts through the eight combinations of the three switches, one bit for each. For example, 5
  // is 101 in binary and gives SubFolder on, OverWrite off and FileDelete on.
  for (int switches = 0; switches < 8; ++switches) {
    const bool subFolder = switches & 1;
    const bool overWrite = switches & 2;
    const bool fileDelete = switches & 4;
    SCOPED_TRACE(testing::Message() << "SubFolder " << subFolder << ", OverWrite " << overWrite
                                    << ", FileDelete " << fileDelete);
    TempDir trees;
    const std::string from1 = trees / "src1";
    const std::string to1 = trees / "dst1";
    const std::string from2 = trees / "src2";
    const std::string to2 = trees / "dst2";
    for (const std::string& folder : {from1, to1, from2, to2}) ::mkdir(folder.c_str(), 0755);
    MakePreviewCase(from1, to1);
    MakeTree(from2, {Entry::File("only.txt", "o", kT0)});
    // The second pattern has a surplus file two folders down and an older version of the one
    // source file, so the preview has to carry on correctly from one pattern to the next.
    MakeTree(to2, {Entry::File("a/b/c.txt", "c", kT0), Entry::File("only.txt", "old", kT0)});
    runtest::WriteSettings(ini, {{"1", "一", from1, to1, subFolder, overWrite, fileDelete},
                                 {"2", "二", from2, to2, subFolder, overWrite, fileDelete}});
    // The snapshot covers both sources and both destinations, so a preview that touched a source
    // or left a stray file beside them would show up as well.
    const Snapshot before = TakeSnapshot(trees.path());

    const Outcome preview = RunBackupExe(Settings(ini, {"--run", "--all", "--dry-run"}));
    EXPECT_TRUE(SameTree(before, TakeSnapshot(trees.path())));
    // The preview has to come first. After the real run the trees would already agree, and a
    // preview would have nothing left to announce.
    const Outcome real = RunBackupExe(Settings(ini, {"--run", "--all"}));

    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_EQ(real.exitCode, 0);
    EXPECT_EQ(WithoutDates(preview.out), WithoutDates(real.out));
    EXPECT_EQ(preview.err, Previewed(real.err));
    // Two patterns give four lines of start and end alone, so a fifth line means that at least one
    // item was logged and two empty runs were not compared.
    EXPECT_GT(Lines(real.out).size(), 4u) << "the case has work to do";
  }
}

TEST_F(CommandLineTest, DryRunPreviewsStopsAndRefusalsAlike) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  MakeTree(src, {Entry::File("a.txt", "a"), Entry::File("inner/i.txt", "i")});
  // One case stops for a missing folder and the other is refused for where its destination lies.
  const Case cases[] = {
      {"missing destination", src, tmp / "nowhere"},
      {"destination inside the source", src, src + "/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtest::WriteSettings(ini, {{"1", "P", c.from, c.to, true, true, true}});
    // This snapshot includes the settings file, so it can be taken only after that file has been
    // written.
    const Snapshot before = TakeSnapshot(tmp.path());
    const Outcome preview = RunBackupExe(Settings(ini, {"--run", "1", "--dry-run"}));
    EXPECT_TRUE(SameTree(before, TakeSnapshot(tmp.path())));
    const Outcome real = RunBackupExe(Settings(ini, {"--run", "1"}));
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_EQ(WithoutDates(preview.out), WithoutDates(real.out));
    // The closing line of the preview is expected even when the pattern was stopped, and the exit
    // status is that of the real run.
    EXPECT_EQ(preview.err, Previewed(real.err));
  }
}

// --- Deletion guard ---

TEST_F(CommandLineTest, DeletionGuardDeletesNothingOfAPatternThatWouldDeleteMoreThanTheLimit) {
  struct Case {
    const char* name;
    bool subFolder;
    int limit;
    bool refused;
  };
  // Surplus: 3 root files, folder X holding 2 files and folder X/Y holding 1: 3 + 2 + 1 files and
  // 2 folders, 8 in all, whatever SubFolder says.
  const Case cases[] = {
      {"with subfolders, over", true, 7, true}, {"with subfolders, at", true, 8, false},
      {"without, over", false, 7, true},        {"without, at", false, 8, false},
      {"nothing allowed", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    MakeTree(trees.path(),
             {Entry::File("src/keep.txt", "k", kT0), Entry::File("src/new.txt", "n", kT0),
              Entry::File("dst/keep.txt", "k", kT0), Entry::File("dst/s1", "1"), Entry::File("dst/s2", "2"),
              Entry::File("dst/s3", "3"), Entry::File("dst/X/x1", "x"), Entry::File("dst/X/x2", "x"),
              Entry::File("dst/X/Y/y", "y")});
    // Pattern Q covers the same two folders. After a refusal its start line must be missing from
    // the log, which shows that the run ended with P. When P is allowed, Q finds nothing more to
    // do.
    runtest::WriteSettings(
        ini, {{"1", "P", from, to, c.subFolder, true, true}, {"2", "Q", from, to, true, true, true}});
    const Outcome run =
        RunBackupExe(Settings(ini, {"--run", "--all", "--max-delete=" + QString::number(c.limit)}));
    const Snapshot after = TakeSnapshot(to);
    EXPECT_EQ(after.count("new.txt"), 1u) << "copying has happened";
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(WithoutDates(run.out), "◆◆◆ P ◆◆◆ Start : <t>\n追加: new.txt\n");
      EXPECT_EQ(run.err, "削除する項目が 8 件 (ファイル 6 件、フォルダ 2 件) あり、上限の " +
                             std::to_string(c.limit) + " 件を超えるため、" + to +
                             " からは何も削除しませんでした\n");
      // The destination began with nine entries: keep.txt, s1 to s3, X, its two files, Y and its
      // file. With new.txt that makes ten, so nothing has been deleted.
      EXPECT_EQ(after.size(), 10u);
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // Only keep.txt and new.txt are left once all eight surplus items are gone.
      EXPECT_EQ(after.size(), 2u);
      EXPECT_EQ(run.err, "完了しました\n");
    }
  }
}

}  // namespace

// --- Many copies at once ---

// A generated tree: nested folders with Japanese names among them, many small files, a few large
// ones, a sparse one and links. Round 1 writes it; round 2 writes it as a week of work would have
// changed it: new contents, new times alone, deletions, new files, a folder gone. Some new and
// changed files are unreadable to the user who runs the backup, so their copies fail, and every
// tool leaves them as they were. The same round always gives the same tree.
void WriteStressTree(const std::string& root, int round) {
  // An ASSERT leaves only the function it stands in, so this function has to return void, and the
  // caller goes on after a failure. `root` is placed between single quotes and must not contain
  // one.
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir '" + root + "'").c_str()), 0);
  // The seed is fixed and the standard prescribes the sequence of mt19937, so both rounds draw the
  // same numbers, provided that they call below() equally often and in the same order.
  std::mt19937 random(20261224u);
  const auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  std::vector<std::string> folders{""};
  // Each new folder goes below a random earlier one, with the empty string standing for the root.
  // At i = 1 the root is the only choice, so dir1 lies at the top, where the test later looks for
  // it.
  for (int i = 1; i < 48; ++i) {
    const std::string& parent =
        folders[static_cast<std::size_t>(below(static_cast<unsigned>(folders.size())))];
    const std::string name = (i % 7 == 0 ? "資料" : "dir") + std::to_string(i);
    folders.push_back(parent.empty() ? name : parent + "/" + name);
  }
  // Deals files out in turn over the 48 folders: file 50 goes into folders[2].
  const auto folderOf = [&](int i) { return folders[static_cast<std::size_t>(i) % folders.size()]; };
  std::vector<Entry> entries;
  std::vector<std::string> locked;
  const auto file = [&](const std::string& folder, const std::string& name, std::size_t size,
                        std::int64_t mtime, int version) {
    // The contents follow from the length of the name and the version alone. For f1.txt, version 1
    // begins with 'h' (0 + 6 + 1 = 7) and version 2 with 'i', so a new version differs in each
    // byte.
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>('a' + (i * 7 + name.size() + version) % 26);
    entries.push_back(Entry::File(folder.empty() ? name : folder + "/" + name, content, mtime));
  };
  for (int i = 0; i < 1200; ++i) {
    const std::size_t size = static_cast<std::size_t>(below(6000));
    std::int64_t mtime = kT0 - 86400 + below(86400);
    const std::string name = (i % 9 == 0 ? "ファイル" : "f") + std::to_string(i) + ".txt";
    // The skip has to stay below the two draws. File 31 is left out in round 2, but its numbers
    // are still used up, so file 32 keeps the size and time it had in round 1.
    if (round == 2 && i % 31 == 0) continue;  // deleted
    int version = 1;
    // File 17 gets new contents, ten bytes longer and 100 seconds newer, while file 23 keeps its
    // contents and is five seconds newer. A number divisible by both, such as 391, counts as new
    // contents.
    if (round == 2 && i % 17 == 0) {
      version = 2;  // new contents
      mtime += 100;
    } else if (round == 2 && i % 23 == 0) {
      mtime += 5;  // a new time alone
    }
    file(folderOf(i), name, version == 2 ? size + 10 : size, mtime, version);
    // 170 is a multiple of 17, so these files have new contents too and the backup has to try
    // them. They are the seven from 170 to 1190, as file 0 was left out above.
    if (round == 2 && i % 170 == 0) locked.push_back(entries.back().path);  // changed, unreadable
  }
  // The factor is 0 in round 1 and 1 in round 2, so these 60 files appear only in the second.
  for (int i = 0; i < 60 * (round - 1); ++i) file(folderOf(i), "new" + std::to_string(i), 900, kT0, 3);
  for (int i = 0; i < 3; ++i) {
    // The three sizes are 2, 3 and 4 MiB. The round serves as the version, so all three change in
    // round 2.
    file(folderOf(5 * i + 1), "large" + std::to_string(i), (2u + i) << 20, kT0 + 10 * round, round);
  }
  for (int i = 0; i < 6; ++i) {
    // The round is part of the name, so in either round the destinations have no file of this name
    // and what fails is the copy of a new file. The seven locked above cover the failed
    // replacement.
    file(folderOf(7 * i + 2), "new-r" + std::to_string(round) + "-" + std::to_string(i), 3000, kT0, round);
    locked.push_back(entries.back().path);  // new, unreadable
  }
  // The indexes run from 1 to 22 and so miss the root, whose empty name would make the path begin
  // with a slash.
  for (int i = 0; i < 8; ++i) {
    entries.push_back(
        Entry::Link(folderOf(3 * i + 1) + "/link" + std::to_string(i), "../f" + std::to_string(i) + ".txt"));
  }
  // Missing from round 2, so a whole folder with its file has to be deleted there.
  if (round == 1) {
    entries.push_back(Entry::File("going/away.txt", "a", kT0));
    entries.push_back(Entry::Folder("going", kT0));
  }
  MakeTree(root, entries);
  // The links were made without a time and would carry the moment of their creation, which differs
  // from one run to the next.
  for (const Entry& entry : entries) {
    if (entry.kind == Entry::Kind::Link) fixture::SetMTime(root + "/" + entry.path, kT0 - 5000);
  }
  // The modes are taken away only when all contents are written, since a plain user could not
  // write to these files afterwards.
  for (const std::string& path : locked) ::chmod((root + "/" + path).c_str(), 0);
  // A sparse file: three extents of data in 64 MiB.
  const std::string sparse = root + "/" + folderOf(9) + "/disk.img";
  // File 9 went into the same folder, so the folder exists by now and only the file has to be
  // created.
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Writes 64 KiB at the start, at 20 MiB and at 63 MiB plus one or two bytes, which puts the last
  // piece off any block boundary. The digit of the round fills the data, so round 2 differs in all
  // three places.
  for (const off_t offset : {off_t{0}, off_t{20} << 20, (off_t{63} << 20) + round}) {
    const std::string data(65536, static_cast<char>('0' + round));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  }
  // Extends the file to its full length without writing, which leaves a hole after the last piece.
  ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
  ::close(fd);
  // Comes last, because each write above has moved the file's time to now.
  fixture::SetMTime(sparse, kT0 + 10 * round);
}

// Takes over the folders and the open temporary folder of the base class, and leaves it to the
// test to give the trees to nobody before it runs anything.
class ManyCopiesTest : public UnreadableSourceTest {
 protected:
  // Runs `command` as the user RunAsNobody runs the program as.
  static int RunShellAsNobody(const std::string& command) {
    // The prefix applies to the first program in `command` only. Anything after a semicolon or &&
    // would run as the test's own user. The result is the wait status of system(), with the exit
    // status in its high byte.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return std::system((as + command).c_str());
  }
  // The program's standard output and error, each with dates left out, for `jobs` workers.
  Outcome RunJobs(const std::string& to, const std::string& jobs, const std::string& onError) {
    runtest::WriteSettings(ini, {{"1", "P", src, to, true, true, true}});
    QStringList arguments = Settings(ini, {"--run", "1", QString::fromStdString("--jobs=" + jobs),
                                           QString::fromStdString("--on-error=" + onError)});
    // Unlike RunAsNobody, this does not change the owner of any tree. As root, the caller has to
    // do that first, or nobody could not write to the destination.
    Outcome run = ::geteuid() == 0 ? RunBackupExeAsNobody(arguments) : RunBackupExe(arguments);
    run.out = WithoutDates(run.out);
    return run;
  }
};

// The tree above mirrored with --jobs=1, with --jobs=8 and by `rsync -a --delete`, as the same
// user, first into empty destinations and then again after the source changed: each time both
// runs leave what rsync leaves, and print the same log and the same questions; after a No, both
// stop at the same file with the same log up to it, and what the workers had already put in
// place after it is logged after it, in source order, and is all that differs.
TEST_F(ManyCopiesTest, ParallelCopiesLeaveWhatRsyncLeavesAndLogAsOneAfterTheOther) {
  const std::string serial = tmp / "serial";
  const std::string parallel = tmp / "parallel";
  const std::string expected = tmp / "expected";
  for (const std::string& folder : {serial, parallel, expected}) ::mkdir(folder.c_str(), 0755);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    WriteStressTree(src, round);
    if (::geteuid() == 0) {
      // Repeated in each round, because WriteStressTree has just built the source anew as the
      // test's own user.
      for (const std::string& folder : {src, serial, parallel, expected}) GiveToNobody(folder);
    }
    // rsync ends with 23: the locked files were not transferred.
    EXPECT_EQ(RunShellAsNobody("rsync -a --delete '" + src + "/' '" + expected + "/' 2>/dev/null"), 23 << 8);

    // The two runs get identical trees and settings, apart from the destination and the number of
    // workers. Any difference in status, log or messages can then come only from the parallel
    // work.
    const Outcome one = RunJobs(serial, "1", "continue");
    const Outcome eight = RunJobs(parallel, "8", "continue");
    EXPECT_EQ(one.exitCode, 3) << one.err;
    EXPECT_EQ(eight.exitCode, 3) << eight.err;
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_NE(one.err.find("コピーに失敗しました"), std::string::npos) << one.err;
    // Round 1 logs each of the 1200 small files at least. Round 2 has 60 new files, 39 deletions
    // and 68 files with new contents among its lines, well over 100.
    EXPECT_GT(Lines(one.out).size(), round == 1 ? 1200u : 100u);
    // Folder times against rsync's are left out: with files it could not transfer, rsync leaves
    // folders with the time of its own run. The two runs give every folder its source's time.
    EXPECT_TRUE(SameTree(expected, serial, {.folderTimes = false}));
    EXPECT_TRUE(SameTree(serial, parallel));
    EXPECT_EQ(fixture::MTimeNs(serial + "/dir1"), fixture::MTimeNs(src + "/dir1"));
  }

  // No to the first failure: both stop there, and nothing after the failed file has changed.
  ASSERT_EQ(
      std::system(("rm -rf '" + serial + "' '" + parallel + "' && mkdir '" + serial + "' '" + parallel + "'")
                      .c_str()),
      0);
  if (::geteuid() == 0) {
    for (const std::string& folder : {serial, parallel}) GiveToNobody(folder);
  }
  // The source is still that of round 2 and both destinations are empty, so both runs copy from
  // the start and meet the same first failure.
  const Outcome one = RunJobs(serial, "1", "stop");
  const Outcome eight = RunJobs(parallel, "8", "stop");
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(eight.exitCode, 1);
  EXPECT_EQ(eight.err, one.err);
  const std::vector<std::string> oneLines = Lines(one.out);
  const std::vector<std::string> eightLines = Lines(eight.out);
  // The comparison below reads as many lines from eightLines as oneLines has, so the longer log
  // has to be the one with eight workers.
  ASSERT_GE(eightLines.size(), oneLines.size());
  EXPECT_TRUE(std::equal(oneLines.begin(), oneLines.end(), eightLines.begin())) << "the same log up to the failure";
  const Snapshot serialTree = TakeSnapshot(serial);
  const Snapshot parallelTree = TakeSnapshot(parallel);
  std::set<std::string> later;
  for (std::size_t i = oneLines.size(); i < eightLines.size(); ++i) {
    // Past the point of the failure only additions may appear: a deletion or an end line here
    // would mean that the run did not stop.
    ASSERT_EQ(eightLines[i].rfind("追加: ", 0), 0u) << eightLines[i];
    // The text after the prefix is used as a path. That works because no name in this tree holds a
    // control character or a backslash, which the log would escape.
    later.insert(eightLines[i].substr(std::string("追加: ").size()));
  }
  for (const auto& [path, node] : parallelTree) {
    // What both trees hold was in place before the failure, so only the surplus of the parallel
    // run needs an entry in the log.
    if (serialTree.count(path) != 0) continue;
    // A file put in place after the failure is logged; a folder holds one.
    if (node.kind != 'd') {
      EXPECT_EQ(later.count(path), 1u) << path << " is there but not logged";
    }
  }
  // The reverse check: together with the loop above, the extra files and the extra log lines have
  // to match one to one.
  for (const std::string& path : later) EXPECT_EQ(parallelTree.count(path), 1u) << path << " logged but not there";
  for (const auto& [path, node] : serialTree) EXPECT_EQ(parallelTree.count(path), 1u) << path;
  // The source has more entries than the copy, so the run was really cut short and did not merely
  // fail at its last file.
  EXPECT_LT(serialTree.size(), TakeSnapshot(src).size());
}
