// The language the executable speaks on the command line, chosen from the user's interface
// languages as the environment gives them: English when LANGUAGE, LC_ALL, LC_MESSAGES or LANG
// name English before Japanese, else Japanese (C and POSIX, and languages it has no translation
// for, included). Seen in --help and in a usage error, which run nothing.
#include <QProcessEnvironment>
#include <string>

#include "CommandLineSupport.h"

namespace {

using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;

// The environment of the test with only the given locale variables set ("" leaves one unset).
QProcessEnvironment LocaleEnvironment(const char* language, const char* all, const char* messages,
                                      const char* lang) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const struct {
    const char* name;
    const char* value;
  } variables[] = {{"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
  for (const auto& v : variables) {
    environment.remove(QString::fromLatin1(v.name));
    if (*v.value) environment.insert(QString::fromLatin1(v.name), QString::fromLatin1(v.value));
  }
  return environment;
}

TEST(CommandLineLanguageTest, HelpAndUsageErrorsSpeakTheLanguageTheEnvironmentChooses) {
  const struct {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    bool english;
  } cases[] = {
      {"", "", "", "ja_JP.UTF-8", false},
      {"", "", "", "C.UTF-8", false},
      {"", "C", "", "", false},
      {"", "POSIX", "", "en_US.UTF-8", false},
      {"", "", "", "", false},
      {"", "", "", "en_US.UTF-8", true},
      {"", "", "", "en_GB", true},
      {"", "en_US.UTF-8", "", "ja_JP.UTF-8", true},
      {"", "", "en_US.UTF-8", "ja_JP.UTF-8", true},
      {"", "", "ja_JP.UTF-8", "en_US.UTF-8", false},
      // LANGUAGE comes first, before the locale, C included.
      {"en", "", "", "ja_JP.UTF-8", true},
      {"en", "C", "", "", true},
      {"ja", "", "", "en_US.UTF-8", false},
      {"de:en", "", "", "ja_JP.UTF-8", true},
      {"de:ja:en", "", "", "en_US.UTF-8", false},
      {"en_US:ja", "", "", "ja_JP.UTF-8", true},
      // No translation into German: Japanese, whatever the locale.
      {"de", "", "", "C.UTF-8", false},
      {"de", "", "", "en_US.UTF-8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LANGUAGE=") + c.language + " LC_ALL=" + c.all + " LC_MESSAGES=" + c.messages +
                 " LANG=" + c.lang);
    const QProcessEnvironment environment = LocaleEnvironment(c.language, c.all, c.messages, c.lang);

    const Outcome help = RunBackupExe({"--help"}, environment);
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(Lines(help.out).empty());
    EXPECT_EQ(Lines(help.out).front(), c.english ? "Usage:" : "使い方:");

    const Outcome wrong = RunBackupExe({"--run", "1", "--bogus"}, environment);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, c.english ? "wexan-backup: Unknown option: --bogus\n"
                                     "See wexan-backup --help for more\n"
                                   : "wexan-backup: 不明なオプションです: --bogus\n"
                                     "詳しくは wexan-backup --help を参照して下さい\n");
  }
}

}  // namespace
