// The wexan-backup executable run headless, as a subprocess: what it makes of its arguments.
// --version, --help and --list, the values --jobs takes, and the usage errors, which run nothing.
#include <sys/stat.h>

#include <QProcessEnvironment>
#include <filesystem>
#include <vector>

#include "CommandLineSupport.h"
#include "RunRecorder.h"
#include "TreeFixture.h"
#include "Version.h"

namespace {

using cltest::CommandLineTest;
using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;
using cltest::Settings;
using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::SameTree;
using fixture::TakeSnapshot;
using runtest::PatternSpec;

TEST_F(CommandLineTest, VersionAndHelpAnswerWithoutASettingsFile) {
  const Outcome version = RunBackupExe({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("wexan-backup ") + Version::kText + "\n");
  // The line above passes for whatever version Version::kText holds, while this one pins the text
  // itself. A new version number has to be entered here as well, or the test fails.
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
    // rfind with position 0 can match at the start of the line and nowhere else, so it is a prefix
    // test that does not scan the rest.
    if (line.rfind("  この実行で使う設定ファイル: ", 0) == 0) continue;  // names a path of any length
    int columns = 0;
    for (const QChar c : QString::fromStdString(line)) {
      const char16_t code = c.unicode();
      // Code units from U+2E80 up count as two columns, except the half-width forms U+FF61 to
      // U+FF9F, which take one. "使い方:" comes to 2 + 2 + 2 + 1 = 7. The loop goes over UTF-16
      // units, so a character outside the basic plane would be met twice and count as 4 columns.
      columns += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFF9F) ? 2 : 1;
    }
    EXPECT_LE(columns, 80) << line;
  }
}

TEST_F(CommandLineTest, HelpEndsWithTheSettingsFileThisRunWouldUse) {
  // The test executable's build folder is writable: its settings file lies beside it.
  const std::string beside = std::string(WEXAN_BACKUP_EXE) + ".ini";
  // Nothing creates own.ini: --help has to name the file and exit with 0 even though it does not
  // exist.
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
    ASSERT_FALSE(Lines(help.out).empty());
    EXPECT_EQ(Lines(help.out).back(), "  この実行で使う設定ファイル: " + c.settings);
  }
}

TEST_F(CommandLineTest, ListShowsEveryPatternInFileOrderAsKeyTabName) {
  runtest::WriteSettings(ini, {Pattern("3", "書類"), Pattern("1", "写真 2024"), Pattern("General", "")});
  const Outcome list = RunBackupExe(Settings(ini, {"--list"}));
  EXPECT_EQ(list.exitCode, 0);
  // The file holds 3, 1, General, so output sorted by key would fail. An empty name still gets its
  // tab, which keeps the separator present on each line for a script that splits there.
  EXPECT_EQ(list.out, "3\t書類\n1\t写真 2024\nGeneral\t\n");
  EXPECT_EQ(list.err, "");
}

TEST_F(CommandLineTest, ListOpensTheSettingsFileAsOftenWhateverItsSize) {
  std::vector<int> opens;
  for (const int sections : {3, 3000}) {
    std::vector<PatternSpec> patterns;
    std::string expected;
    for (int i = 1; i <= sections; ++i) {
      patterns.push_back(Pattern(std::to_string(i), "パターン " + std::to_string(i)));
      expected += std::to_string(i) + "\tパターン " + std::to_string(i) + "\n";
    }
    runtest::WriteSettings(ini, patterns);
    Outcome list;
    opens.push_back(fixture::OpensDuring(ini, [&] { list = RunBackupExe(Settings(ini, {"--list"})); }));
    EXPECT_EQ(list.exitCode, 0) << sections;
    EXPECT_EQ(list.out, expected) << sections;
  }
  // Equal counts for 3 and 3000 sections show that the number of opens does not grow with the
  // patterns. The count itself is not fixed: a program that opens the file twice in both rounds
  // passes.
  EXPECT_EQ(opens[0], opens[1]) << "the file is read again for every pattern";
}

TEST_F(CommandLineTest, UsageErrorsAndUnknownOrRepeatedKeysRunNothingAndSayWhich) {
  struct Case {
    QStringList arguments;  // --settings with the test's file follows unless the case gives its own
    const char* reason;     // part of the first line on standard error
  };
  const std::string missing = tmp / "missing.ini";
  const std::string fifo = tmp / "fifo.ini";
  // Keys 1 and 2 exist in the settings, so "--run 1 2 1" can fail on the repetition alone, and 9
  // on being unknown. The numbers refused for --jobs sit just outside the allowed range on both
  // sides, 0 and 65.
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
  // A file waits in the source, so a case that went ahead with its run would leave a.txt in dst
  // and be caught by the comparison with an empty tree below.
  MakeTree(src, {Entry::File("a.txt", "a")});
  MakeTree(tmp.path(), {Entry::Fifo("fifo.ini")});
  runtest::WriteSettings(ini, {Pattern("1", "一"), Pattern("2", "二")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // A case that ends in a bare --settings counts as giving its own: with the test's file
    // appended, the option would get a value and the error about the missing value could not show.
    const bool ownSettings = c.arguments.contains(QStringLiteral("--settings"));
    const Outcome outcome = RunBackupExe(ownSettings ? c.arguments : Settings(ini, c.arguments));
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(Lines(outcome.err).empty());
    // Some reasons stop before a path that the message goes on with, so the first line is searched
    // for the text and not compared whole.
    EXPECT_NE(Lines(outcome.err)[0].find(c.reason), std::string::npos) << outcome.err;
    EXPECT_TRUE(SameTree(TakeSnapshot(dst), {}));
  }
}

TEST_F(CommandLineTest, JobsFromOneToSixtyFourRunThePattern) {
  // 0 and 65 are usage errors (above).
  MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("sub/b.txt", "b", kT0)});
  for (const QStringList& jobs :
       {QStringList{"--jobs=1"}, QStringList{"--jobs=64"}, QStringList{"--jobs", "64"}}) {
    SCOPED_TRACE(jobs.join(u' ').toStdString());
    // A destination left from the former round would already equal the source, and the comparison
    // below would pass without a copy. remove_all takes the folder itself too, so it is made
    // again: a run does not accept a missing destination.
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
      {{"--list", "--stats"}, "--stats は --list と一緒に指定できません"},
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
  runtest::WriteSettings(ini, {Pattern("1", "一")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // The arguments go in without the test's settings file, and x.ini is not created by the test:
    // the verdict has to come from the arguments alone, before a settings file is read. That is
    // why --dry-run with x.ini reports the missing command and not an unreadable file.
    const Outcome outcome = RunBackupExe(c.arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(Lines(outcome.err).empty());
    // Compared whole, program name included. "-h" is reported under its long name, so its case
    // expects --help in the text.
    EXPECT_EQ(Lines(outcome.err)[0], std::string("wexan-backup: ") + c.reason);
  }
  // What each command does take.
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--list"})).exitCode, 0);
  // --help refuses --dry-run above but accepts --settings, since it names the settings file in its
  // last line.
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--help"})).exitCode, 0);
  EXPECT_EQ(RunBackupExe(Settings(ini, {"--run", "1", "--dry-run", "--max-delete=3", "--on-error=stop"})).exitCode, 0);
}

TEST_F(CommandLineTest, ASettingsFileWithAnyRunOptionButNoCommandIsAUsageErrorNotTheWindow) {
  // Only --settings FILE alone opens the window. Without a display a window could not open: the
  // program would end on the platform's failure instead of the usage error.
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) bare.remove(name);
  // xcb needs an X display, and with DISPLAY removed it cannot start. insert also replaces a
  // platform such as offscreen inherited from the test's environment, under which a window would
  // open unnoticed.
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
    // Eleven options in two orders give 22 runs. In the order with the settings last, "-- 1" puts
    // --settings behind the "--", and the same error is still expected.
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

}  // namespace
