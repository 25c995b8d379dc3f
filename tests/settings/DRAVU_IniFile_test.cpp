// The pattern store: where the settings file lies, the six keys and their defaults, the allocation
// of a new section key, the exact text of a newly saved pattern, the pattern list and a pattern
// read in one reading of the file, and the verdict on a stored folder path.
#include "DRAVU_IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include "SettingsTestSupport.h"

using namespace settings_test;

namespace {

// Holds the values a test saves, as UTF-8 text, apart from the store's own DRAVU_IniFile::Pattern.
// The brace lists in the tests fill it by position, so reordering the three bool fields would
// still compile but silently swap their meaning.
struct Pattern {
  std::string name, from, to;
  bool subFolder, overWrite, fileDelete;
};

// Saves a pattern the way the pattern dialog does: a new key by the allocation rule, then the six
// setters in the order of the key table. Returns the key.
std::string SaveNew(DRAVU_IniFile& store, const Pattern& p) {
  const std::optional<QString> key = store.NewSectionName();
  // With no number left there is nothing to save under. The empty return matches no real key, so a
  // test that expects "1" fails here instead of dereferencing an empty optional.
  if (!key) return {};
  // The order of these calls becomes the order of the lines in a new section, and the tests
  // compare that text exactly. The setters' results are not looked at here; a caller that cares
  // reads LastWriteError() afterwards.
  store.SetBackupName(*key, Q(p.name));
  store.SetBackupFrom(*key, Q(p.from));
  store.SetBackupTo(*key, Q(p.to));
  store.SetNeedsSubFolder(*key, p.subFolder);
  store.SetNeedsOverWrite(*key, p.overWrite);
  store.SetNeedsDelete(*key, p.fileDelete);
  return S(*key);
}

// Each case starts in its own empty folder, so the first save has to create the file as well as
// the section. Both path styles and Japanese text must come out unchanged.
TEST(PatternStore, FirstSavedPatternWritesTheSevenLines) {
  const struct {
    Pattern pattern;
    std::string text;
  } cases[] = {
      {{"Documents", "C:\\Data\\Documents", "E:\\Backup\\Documents", true, true, false},
       "[1]\nName=Documents\nFrom=C:\\Data\\Documents\nTo=E:\\Backup\\Documents\n"
       "SubFolder=True\nOverWrite=True\nFileDelete=False\n"},
      {{"Documents", "/home/user/Documents", "/media/backup/Documents", true, true, false},
       "[1]\nName=Documents\nFrom=/home/user/Documents\nTo=/media/backup/Documents\n"
       "SubFolder=True\nOverWrite=True\nFileDelete=False\n"},
      {{"写真　全部", "/home/user/写真", "/media/バックアップ", false, false, true},
       "[1]\nName=写真　全部\nFrom=/home/user/写真\nTo=/media/バックアップ\n"
       "SubFolder=False\nOverWrite=False\nFileDelete=True\n"},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    DRAVU_IniFile store(Q(dir / "wexan-backup.ini"));
    // A file that does not exist gives nullopt rather than an empty list, so a caller can tell the
    // two apart. Key allocation still treats it as having no sections and gives "1".
    EXPECT_EQ(store.GetProfileSectionNames(), std::nullopt);
    EXPECT_EQ(SaveNew(store, c.pattern), "1");
    EXPECT_EQ(S(store.LastWriteError()), "");
    // The whole file is compared byte for byte. This fixes UTF-8 without a byte-order mark, plain
    // \n line ends, True and False as the spelling of the switches, and no blank line at the end.
    EXPECT_EQ(fixture::ReadFile(dir / "wexan-backup.ini"), c.text);
  }
}

TEST(PatternStore, ReadsBackWhatWasSaved) {
  fixture::TempDir dir;
  DRAVU_IniFile store(Q(dir / "x.ini"));
  // The switches differ from each other, and both paths hold non-ASCII text, so a getter that
  // reads the wrong key or damages the encoding shows up.
  const Pattern p{"Photos", "/src/写真", "/dst/写真", false, true, true};
  const std::string key = SaveNew(store, p);
  DRAVU_IniFile other(Q(dir / "x.ini"));  // another store sees it at its next read
  EXPECT_EQ(S(other.GetBackupName(Q(key))), p.name);
  EXPECT_EQ(S(other.GetBackupFrom(Q(key))), p.from);
  EXPECT_EQ(S(other.GetBackupTo(Q(key))), p.to);
  EXPECT_FALSE(other.GetNeedsSubFolder(Q(key)));
  EXPECT_TRUE(other.GetNeedsOverWrite(Q(key)));
  EXPECT_TRUE(other.GetNeedsDelete(Q(key)));
}

TEST(PatternStore, MissingKeysReadAsEmptyTextAndFalse) {
  fixture::TempDir dir;
  // Section 1 has no keys at all and section 2 has just a name. General is included because
  // QSettings gives that group a special meaning, while here it must be listed and read like any
  // other section.
  fixture::WriteFile(dir / "x.ini", "[1]\n[2]\nName=Only a name\n[General]\nSubFolder=True\n");
  DRAVU_IniFile store(Q(dir / "x.ini"));
  EXPECT_EQ(Names(store.GetProfileSectionNames()),
            std::optional<std::vector<std::string>>({"1", "2", "General"}));
  // The key "9" has no section in the file. It must read exactly like a section whose keys are
  // missing, so a getter's result cannot tell whether the pattern exists.
  for (const QString key : {"1", "2", "9"}) {
    EXPECT_EQ(S(store.GetBackupFrom(key)), "");
    EXPECT_EQ(S(store.GetBackupTo(key)), "");
    EXPECT_FALSE(store.GetNeedsSubFolder(key));
    EXPECT_FALSE(store.GetNeedsOverWrite(key));
    EXPECT_FALSE(store.GetNeedsDelete(key));
  }
  EXPECT_EQ(S(store.GetBackupName("1")), "");
  EXPECT_EQ(S(store.GetBackupName("2")), "Only a name");
  EXPECT_TRUE(store.GetNeedsSubFolder("General"));
}

// The file is written as a person might leave it: key names in mixed case, a quoted value, a
// repeated section and blanks around names. The one-reading calls must resolve all of that just as
// the single getters do.
TEST(PatternStore, ListAndPatternFromOneReadingAgreeWithTheGetters) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "x.ini",
                     "; patterns\n[3]\nname=Three\nFROM=/a\nTo=\"/b \"\nSubFolder=1\n[1]\n[General]\nName=G\n"
                     "OverWrite=true\nFileDelete=TRUE\n[3]\nName=duplicate\n[ 7 ]\nName= seven \nFrom=rel\n");
  const DRAVU_IniFile store(Q(dir / "x.ini"));
  const DRAVU_IniFile::PatternList list = store.GetPatternList();
  // This has to stop the test on failure, because the loop below dereferences list.keys.
  ASSERT_EQ(list.keys, store.GetProfileSectionNames());
  // Keys stay in file order and are not sorted. The repeated [3] is listed twice, and "[ 7 ]"
  // loses its blanks.
  EXPECT_EQ(list.keys, (QStringList{"3", "1", "General", "3", "7"}));
  // names and keys are parallel lists matched by index, so equal lengths are required before the
  // loop uses one index for both.
  ASSERT_EQ(list.names.size(), list.keys->size());
  for (qsizetype i = 0; i < list.names.size(); ++i) {
    const QString& key = list.keys->at(i);
    SCOPED_TRACE(S(key));
    // A lookup by key finds the first section of that name. At index 3 the key is "3" again, so
    // the list must say "Three" there, not the "duplicate" written in the second [3].
    EXPECT_EQ(list.names[i], store.GetBackupName(key));
    const DRAVU_IniFile::Pattern pattern = store.GetPattern(key);
    EXPECT_EQ(pattern.name, store.GetBackupName(key));
    EXPECT_EQ(pattern.from.text, store.GetBackupFrom(key));
    EXPECT_EQ(pattern.to.text, store.GetBackupTo(key));
    EXPECT_EQ(pattern.subFolder, store.GetNeedsSubFolder(key));
    EXPECT_EQ(pattern.overWrite, store.GetNeedsOverWrite(key));
    EXPECT_EQ(pattern.fileDelete, store.GetNeedsDelete(key));
  }
  EXPECT_EQ(list.names, (QStringList{"Three", "", "G", "Three", "seven"}));
  // Quotes are removed but keep the blank inside them: To="/b " reads as "/b " with its last
  // character intact.
  EXPECT_EQ(store.GetPattern("3").to.text, "/b ");
  EXPECT_TRUE(store.GetPattern("General").overWrite);
  // An unknown key gives a pattern with empty values, not an error.
  EXPECT_EQ(store.GetPattern("missing").name, "");
  EXPECT_EQ(DRAVU_IniFile(Q(dir / "none.ini")).GetPatternList().keys, std::nullopt);
}

TEST(PatternStore, ListAndPatternReadTheFileOnceWhateverItsSize) {
  // Two very different sizes expose a cost that grows with the patterns. A list that reopened the
  // file for each name would pass a loose limit at 3 sections but not at 3000.
  for (const int sections : {3, 3000}) {
    fixture::TempDir dir;
    std::string text;
    for (int i = 1; i <= sections; ++i) {
      const std::string key = std::to_string(i);
      text += "[" + key + "]\nName=pattern " + key + "\nFrom=/src/" + key + "\nTo=/dst/" + key +
              "\nSubFolder=True\nOverWrite=True\nFileDelete=False\n";
    }
    fixture::WriteFile(dir / "x.ini", text);
    const DRAVU_IniFile store(Q(dir / "x.ini"));
    DRAVU_IniFile::PatternList list;
    // The result is stored in list from inside the lambda, so the checks that follow look at the
    // very reading that was counted.
    EXPECT_EQ(fixture::OpensDuring(dir / "x.ini", [&] { list = store.GetPatternList(); }), 1) << sections;
    ASSERT_TRUE(list.keys.has_value());
    EXPECT_EQ(list.keys->size(), sections);
    // The last entry proves that the single reading reached the end of the file.
    EXPECT_EQ(list.names.back(), Q("pattern " + std::to_string(sections)));
    DRAVU_IniFile::Pattern pattern;
    EXPECT_EQ(fixture::OpensDuring(dir / "x.ini", [&] { pattern = store.GetPattern(Q(std::to_string(sections))); }), 1);
    EXPECT_EQ(pattern.to.text, Q("/dst/" + std::to_string(sections)));
  }
}

// The verdict judges the stored text alone and does not look at the disk. An empty or missing path
// is Usable, so a caller that needs a path must check for emptiness itself.
TEST(PatternStore, OnlyAWholeAbsolutePathIsUsable) {
  using Verdict = DRAVU_IniFile::PathVerdict;
  const struct {
    const char* what;
    // A std::string with an explicit length can carry the NUL case: the 17 bytes are "To=/media",
    // the NUL and "/backup". A plain C string would end at the NUL and test "/media" instead.
    std::string line;
    // The length limit counts the bytes of the value, without "To=". A slash and 1022 letters make
    // 1023 bytes and pass; one letter more makes 1024 and gives Cut.
    Verdict verdict;
  } cases[] = {
      {"an absolute path", "To=/media/backup", Verdict::Usable},
      {"a path with a blank at the end, in quotes", "To=\"/media/backup \"", Verdict::Usable},
      {"a Shift_JIS line", "To=/\x8e\xca\x90\x5e", Verdict::Usable},
      {"no path at all", "To=", Verdict::Usable},
      {"a missing key", "Other=x", Verdict::Usable},
      {"exactly 1023 bytes", "To=/" + std::string(1022, 'a'), Verdict::Usable},
      {"1024 bytes", "To=/" + std::string(1023, 'a'), Verdict::Cut},
      {"a NUL inside", std::string("To=/media\0/backup", 17), Verdict::Cut},
      {"bytes neither set decodes", "To=/\xa0\xfd", Verdict::Undecodable},
      {"a relative path", "To=backup", Verdict::Relative},
      {"a path starting with a dot", "To=./backup", Verdict::Relative},
      {"a Windows path", "To=E:\\Backup", Verdict::Relative},
      {"a blank before the root, in quotes", "To=\" /media\"", Verdict::Relative},
  };
  fixture::TempDir dir;
  for (const auto& c : cases) {
    fixture::WriteFile(dir / "x.ini", "[1]\n" + c.line + "\n");
    const DRAVU_IniFile store(Q(dir / "x.ini"));
    EXPECT_EQ(DRAVU_IniFile::Verdict(store.GetPattern("1").to), c.verdict) << c.what;
  }
}

// The new key is the largest absolute value among the section names that read as 16-bit numbers,
// plus one. For 3, abc and -7 the values are 3 and 7, so the key is 8; other names are skipped,
// not treated as errors.
TEST(PatternStore, NewSectionNameIsOneMoreThanTheLargestNumberedSection) {
  const struct {
    const char* what;
    std::vector<std::string> sections;
    // nullopt means the numbers are used up. 32767 is the last key that can be given out, so a
    // file holding 32767 or -32767 gets none, even if lower numbers are free.
    std::optional<std::string> expected;
  } cases[] = {
      {"no section", {}, "1"},
      {"1, 2, 5", {"1", "2", "5"}, "6"},
      {"a name that is no number is skipped, -7 counts as 7", {"3", "abc", "-7"}, "8"},
      {"out of the 16-bit range", {"2", "40000"}, "3"},
      {"-32768 has no 16-bit absolute value", {"-32768"}, "1"},
      {"a section added by hand", {"General"}, "1"},
      {"blanks, sign and leading zeros", {" 12", "+4", "007"}, "13"},
      {"other numeric forms are skipped",
       {"1.5", "1e3", "0x10", "&H10", "1,000", "１２", "5-", "+", "-"},
       "1"},
      {"huge digit strings are out of range", {"99999999999999999999", "2"}, "3"},
      {"largest is 32766", {"32766"}, "32767"},
      {"largest is 32767: no key left", {"1", "32767"}, std::nullopt},
      {"-32767 counts as 32767", {"-32767"}, std::nullopt},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    std::string text;
    for (const std::string& s : c.sections) text += "[" + s + "]\nName=x\n";
    fixture::WriteFile(dir / "x.ini", text);
    // The store is const: asking for a key does not reserve it. The key is taken once a setter has
    // written its section.
    const DRAVU_IniFile store(Q(dir / "x.ini"));
    const std::optional<QString> key = store.NewSectionName();
    // The QString is converted inside the optional, so that "no key" and a wrong key remain
    // different results in the comparison.
    EXPECT_EQ(key ? std::optional<std::string>(S(*key)) : std::nullopt, c.expected) << c.what;
  }
  fixture::TempDir empty;
  EXPECT_EQ(DRAVU_IniFile(Q(empty / "missing.ini")).NewSectionName(), QString("1"));
}

// A number identifies a pattern just as long as its section exists. After 3 and 1 are removed, 2
// is the largest, so the next key is 3 again, while the gap at 1 stays open.
TEST(PatternStore, RemovedLargestKeyIsGivenOutAgainAtTheEnd) {
  fixture::TempDir dir;
  DRAVU_IniFile store(Q(dir / "x.ini"));
  EXPECT_EQ(SaveNew(store, {"one", "/a", "/b", true, false, false}), "1");
  EXPECT_EQ(SaveNew(store, {"two", "/c", "/d", false, true, false}), "2");
  EXPECT_EQ(SaveNew(store, {"three", "/e", "/f", false, false, true}), "3");
  store.RemoveSection("3");
  store.RemoveSection("1");
  EXPECT_EQ(Names(store.GetProfileSectionNames()), std::optional<std::vector<std::string>>({"2"}));
  EXPECT_EQ(SaveNew(store, {"again", "/g", "/h", true, true, true}), "3");
  // The new section goes to the end of the file, and the section that was kept is unchanged.
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini"),
            "[2]\nName=two\nFrom=/c\nTo=/d\nSubFolder=False\nOverWrite=True\nFileDelete=False\n"
            "[3]\nName=again\nFrom=/g\nTo=/h\nSubFolder=True\nOverWrite=True\nFileDelete=True\n");
}

// A setter on an existing key replaces the value on its own line. The keys that are not set here,
// To and OverWrite, and the whole second section must come through untouched.
TEST(PatternStore, EditingKeepsTheKeyAndThePlace) {
  fixture::TempDir dir;
  DRAVU_IniFile store(Q(dir / "x.ini"));
  SaveNew(store, {"one", "/a", "/b", true, false, false});
  SaveNew(store, {"two", "/c", "/d", false, false, false});
  store.SetBackupName("1", "first");
  store.SetBackupFrom("1", "/new");
  store.SetNeedsSubFolder("1", false);
  store.SetNeedsDelete("1", true);
  EXPECT_EQ(Names(store.GetProfileSectionNames()), std::optional<std::vector<std::string>>({"1", "2"}));
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini"),
            "[1]\nName=first\nFrom=/new\nTo=/b\nSubFolder=False\nOverWrite=False\nFileDelete=True\n"
            "[2]\nName=two\nFrom=/c\nTo=/d\nSubFolder=False\nOverWrite=False\nFileDelete=False\n");
}

TEST(PatternStore, FailedSaveIsReported) {
  fixture::TempDir dir;
  // The store does not create missing folders for a path like this one, so the save has to fail
  // and say so.
  DRAVU_IniFile store(Q(dir / "no/such/folder/x.ini"));
  store.SetBackupName("1", "x");
  EXPECT_FALSE(store.LastWriteError().isEmpty());
  // A line break in a value would end the line early and leave "b" as a line of its own, so the
  // value is refused. The message must name the line break (改行), although the folder is missing
  // too.
  store.SetBackupFrom("1", "/a\nb");
  EXPECT_TRUE(store.LastWriteError().contains("改行"));
}

// The name is worked out from the text of the path alone. A final .exe is replaced and earlier
// dots stay, so my.mirror.exe gives my.mirror.ini; a name without .exe just gets .ini added.
TEST(PatternStore, SettingsFileLiesBesideTheExecutableNamedAfterIt) {
  const struct {
    const char* executable;
    const char* settings;
  } cases[] = {
      {"/opt/wexan/wexan-backup", "/opt/wexan/wexan-backup.ini"},
      {"/tools/mirror.exe", "/tools/mirror.ini"},
      {"/tools/my.mirror.exe", "/tools/my.mirror.ini"},
      {"/usr/bin/wexan-backup", "/usr/bin/wexan-backup.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(DRAVU_IniFile::SettingsPathBeside(c.executable)), c.settings) << c.executable;
  }

  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
  // locals declared before app and outlive it. The name is a char array because argv needs
  // writable strings.
  int argc = 1;
  char name[] = "settings_test";
  char* argv[] = {name, nullptr};
  // applicationDirPath() needs a living application object, so this must come before expected is
  // computed.
  const QCoreApplication app(argc, argv);
  const QString expected = QCoreApplication::applicationDirPath() + "/settings_test.ini";
  EXPECT_EQ(DRAVU_IniFile::DefaultSettingsPath(), expected);
  EXPECT_EQ(DRAVU_IniFile().SettingsFilePath(), expected);
}

// --- The advanced settings: history folder, days kept, exclusion patterns.

TEST(PatternStore, AdvancedKeysMissingReadAsOff) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "x.ini",
                     "[1]\nName=a\nFrom=/s\nTo=/d\nSubFolder=True\nOverWrite=True\nFileDelete=True\n");
  const DRAVU_IniFile store(Q(dir / "x.ini"));
  // Section 1 exists without the advanced keys and section 2 does not exist; both must give the
  // same defaults.
  for (const QString key : {"1", "2"}) {
    EXPECT_EQ(S(store.GetHistoryFolder(key)), "");
    // The day count is 30 even where no history folder is set, so it cannot be used to tell
    // whether history is wanted.
    EXPECT_EQ(store.GetHistoryDays(key), 30);
    EXPECT_TRUE(store.GetExcludePatterns(key).isEmpty());
  }
  EXPECT_TRUE(DRAVU_IniFile(Q(dir / "missing.ini")).GetExcludePatterns("1").isEmpty());
}

// An empty value counts as missing and gives 30, as does a negative one. Otherwise the leading
// digits count, so 12.5 gives 12, and 0 is a valid setting that must not turn into the default.
TEST(PatternStore, HistoryDaysReadsWholeDaysWithThirtyForMissingOrNegative) {
  const struct {
    const char* line;
    int days;
  } cases[] = {
      {"", 30},
      {"HistoryDays=", 30},
      {"HistoryDays=0", 0},
      {"HistoryDays=7", 7},
      {"HistoryDays=365", 365},
      {"HistoryDays=-3", 30},
      {"HistoryDays=12.5", 12},
      {"HistoryDays=abc", 0},  // no digit reads as 0, as every number of the file: keeps all
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "x.ini", std::string("[1]\nName=a\n") + c.line + "\n");
    EXPECT_EQ(DRAVU_IniFile(Q(dir / "x.ini")).GetHistoryDays("1"), c.days) << c.line;
  }
}

TEST(PatternStore, AdvancedKeysAreWrittenInThePatternsSectionAndReadBack) {
  fixture::TempDir dir;
  DRAVU_IniFile store(Q(dir / "x.ini"));
  SaveNew(store, {"one", "/a", "/b", true, true, true});
  SaveNew(store, {"two", "/c", "/d", false, false, false});
  // Section 1 is no longer the last one when these keys are added. They must land at its end,
  // before [2], or they would belong to the other pattern.
  store.SetHistoryFolder("1", "/b/.履歴");
  // Zero is written out as a line of its own; leaving it out would make it read back as 30.
  store.SetHistoryDays("1", 0);
  // The last pattern contains the separator itself. It is stored as a[|]b and must come back as
  // one pattern, not two.
  store.SetExcludePatterns("1", {"*.tmp", "~$*", "node_modules/", "/cache/", "a|b"});
  EXPECT_EQ(S(store.LastWriteError()), "");
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini"),
            "[1]\nName=one\nFrom=/a\nTo=/b\nSubFolder=True\nOverWrite=True\nFileDelete=True\n"
            "HistoryFolder=/b/.履歴\nHistoryDays=0\nExclude=*.tmp|~$*|node_modules/|/cache/|a[|]b\n"
            "[2]\nName=two\nFrom=/c\nTo=/d\nSubFolder=False\nOverWrite=False\nFileDelete=False\n");
  const DRAVU_IniFile other(Q(dir / "x.ini"));
  EXPECT_EQ(S(other.GetHistoryFolder("1")), "/b/.履歴");
  EXPECT_EQ(other.GetHistoryDays("1"), 0);
  EXPECT_EQ(other.GetExcludePatterns("1"), QStringList({"*.tmp", "~$*", "node_modules/", "/cache/", "a|b"}));
  EXPECT_EQ(S(other.GetHistoryFolder("2")), "");
}

// The 1023-byte limit on folder paths must not apply to the exclusion list, where a cut would
// silently drop patterns.
TEST(PatternStore, LongExclusionListIsReadWhole) {
  fixture::TempDir dir;
  DRAVU_IniFile store(Q(dir / "x.ini"));
  QStringList patterns;
  // Each name takes 12 bytes for its four kana, one to three digits and a slash. With the bars
  // between them the value comes to 4989 bytes.
  for (int i = 0; i < 300; ++i)
    patterns.append(QStringLiteral("フォルダ%1/").arg(i));  // far beyond 1023 bytes
  // No pattern was saved first, so this setter also creates section 1.
  store.SetExcludePatterns("1", patterns);
  EXPECT_EQ(DRAVU_IniFile(Q(dir / "x.ini")).GetExcludePatterns("1"), patterns);
}

// A bare bar separates and [|] stands for a bar within a pattern. Empty pieces are dropped, so
// "|*.tmp||x|" gives two patterns, but a full-width blank counts as text and is kept.
TEST(PatternStore, ExcludeValueSeparatesWithBarsAndEscapesTheBar) {
  const struct {
    const char* value;
    std::vector<const char*> patterns;
  } cases[] = {
      {"", {}},
      {"*.tmp", {"*.tmp"}},
      {"*.tmp|~$*|node_modules/|/cache/", {"*.tmp", "~$*", "node_modules/", "/cache/"}},
      {"a[|]b|c", {"a|b", "c"}},
      {"[|]", {"|"}},
      {"|*.tmp||x|", {"*.tmp", "x"}},
      {"[[|]]", {"[|]"}},
      {"写真/*.jpg|　", {"写真/*.jpg", "　"}},
  };
  for (const auto& c : cases) {
    QStringList expected;
    for (const char* p : c.patterns) expected.append(Q(p));
    // In "[[|]]" the middle three characters are the escaped bar, which leaves the pattern "[|]".
    // Joining escapes that bar again and restores "[[|]]", so a pattern that looks like the escape
    // survives.
    EXPECT_EQ(DRAVU_IniFile::SplitExcludeValue(Q(c.value)), expected) << c.value;
    // Joined again, the patterns read back the same.
    EXPECT_EQ(DRAVU_IniFile::SplitExcludeValue(DRAVU_IniFile::JoinExcludeValue(expected)), expected)
        << c.value;
  }
  // Joining drops empty patterns as well, since they could not be read back.
  EXPECT_EQ(S(DRAVU_IniFile::JoinExcludeValue({"*.tmp", "", "a|b"})), "*.tmp|a[|]b");
}

TEST(PatternStore, RemovingAPatternRemovesItsAdvancedKeys) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "x.ini",
                     "[1]\nName=one\nHistoryFolder=/h\nHistoryDays=5\nExclude=*.tmp\n"
                     "[2]\nName=two\nExclude=*.bak\n");
  DRAVU_IniFile store(Q(dir / "x.ini"));
  // Removal takes the section's header and all its lines up to the next header, including the keys
  // the pattern dialog's six setters do not write.
  store.RemoveSection("1");
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini"), "[2]\nName=two\nExclude=*.bak\n");
  EXPECT_TRUE(store.GetExcludePatterns("1").isEmpty());
  EXPECT_EQ(store.GetHistoryDays("1"), 30);
}

// The rules apply in order. An install folder sends the settings to the user's folder, whatever
// lies beside the program; otherwise a settings file already there is used; otherwise the
// program's folder is used if the user may write to it.
TEST(PatternStore, APortableCopyKeepsItsSettingsBesideItAndAnInstalledCopyInTheUsersFolder) {
  // The test creates folders as root and then looks at them as another user, which an ordinary
  // account cannot do.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to look at folders as an unprivileged user";
  fixture::TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const std::string portable = tmp / "portable";
  const std::string readOnly = tmp / "read-only";
  const std::string readOnlyWithFile = tmp / "read-only-with-file";
  const std::string installFolder = tmp / "prefix/bin";
  fixture::MakeTree(tmp.path(), {fixture::Entry::Folder("portable"), fixture::Entry::Folder("read-only"),
                                 fixture::Entry::File("read-only-with-file/wexan-backup.ini", "[1]\n"),
                                 fixture::Entry::File("prefix/bin/wexan-backup.ini", "[1]\n")});
  // The other folders stay with root. This change of owner is what makes the portable folder
  // writable for the unprivileged user and read-only not.
  fixture::ChownTree(portable);
  const std::string config = "/home/someone/.config";
  // Nothing creates this path. The function under test works out where the file would lie, so the
  // user's folder need not exist.
  const std::string user = config + "/wexan-backup/wexan-backup.ini";
  const struct {
    const char* name;
    std::string folder;
    bool asRoot;
    std::string settings;
  } cases[] = {
      {"a folder the user may write", portable, false, portable + "/wexan-backup.ini"},
      {"a folder the user may not write", readOnly, false, user},
      {"a settings file already beside it", readOnlyWithFile, false, readOnlyWithFile + "/wexan-backup.ini"},
      {"root writes any folder", readOnly, true, readOnly + "/wexan-backup.ini"},
      {"installed below /usr, even for root", "/usr/bin", true, user},
      {"installed below /usr/local, even for root", "/usr/local/bin", true, user},
      {"in the build's install folder, a file beside it or not", installFolder, true, user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same call runs either directly as root or through RunAsUser, so the account is the one
    // difference between the two read-only cases.
    const auto where = [&] {
      return S(DRAVU_IniFile::SettingsPathFor(Q(c.folder + "/wexan-backup"), Q(config), Q(installFolder)));
    };
    EXPECT_EQ(c.asRoot ? where() : fixture::RunAsUser(where), c.settings);
  }
}

// Unlike an arbitrary path with missing folders, the user's own settings path has its folders made
// by the store when it first saves.
TEST(PatternStore, TheUsersOwnSettingsFileGetsItsFoldersAtTheFirstSave) {
  fixture::TempDir home;
  // The variable belongs to the whole test process, so its old value is kept and put back at the
  // end for the tests that follow.
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home / "config"));
  const std::string expected = home / "config/wexan-backup/wexan-backup.ini";
  EXPECT_EQ(S(DRAVU_IniFile::UserSettingsPath()), expected);
  {
    DRAVU_IniFile store(DRAVU_IniFile::UserSettingsPath());
    EXPECT_EQ(SaveNew(store, {"Documents", "/a", "/b", true, true, false}), "1");
    EXPECT_EQ(S(store.LastWriteError()), "");
  }
  // The first 15 bytes are "[1]" with its line end, 4 bytes, and "Name=Docume", 11 bytes. That is
  // enough to show that the save reached this file.
  EXPECT_EQ(fixture::ReadFile(expected).substr(0, 15), "[1]\nName=Docume");
  // The store is already destroyed here, so the lock file is expected to stay on disk after use.
  EXPECT_TRUE(Exists(expected + ".lock")) << "the lock lies beside the settings file";
  // Both levels are checked because both were missing: a private inner folder inside an open outer
  // one would not be enough.
  for (const std::string& folder : {home / "config", home / "config/wexan-backup"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly owner-only
    // with no extra bit.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. Testing for null restores either state exactly.
  if (previous.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", previous);
  }
}

}  // namespace

namespace {

// A pattern's automatic runs and its drive: a file written before they existed reads as none, the
// values read and written back, and a key that cannot be read names its line while the other
// patterns read on.
TEST(PatternStore, AutomationReadsAsNoneFromAnOlderFileAndNamesTheLineItCannotRead) {
  fixture::TempDir dir;
  const std::string path = dir / "wexan-backup.ini";
  fixture::WriteFile(path,
                     "[1]\nName=old\nFrom=/a\nTo=/b\nSubFolder=True\nOverWrite=True\nFileDelete=False\n"
                     "[2]\nName=nightly\nSchedule=daily 02:30, drive\nCatchUp=True\n"
                     "[3]\nName=typo\n; a comment\nSchedule=dayly 02:30\nCatchUp=True\n"
                     "[4]\nName=switch\nSchedule=every 6h\nCatchUp=yes\n"
                     "[5]\nName=empty\nSchedule=\nCatchUp=\n"
                     "[6]\nName=zero\nSchedule=login\ncatchup=0\n");
  DRAVU_IniFile store(Q(path));
  // Results come back in the order of the keys asked for. Key 7 has no section and still takes a
  // place with default values, so index and key number stay in step.
  const std::vector<DRAVU_IniFile::Pattern> patterns = store.GetPatterns({"1", "2", "3", "4", "5", "6", "7"});
  ASSERT_EQ(patterns.size(), 7u);
  const struct {
    const char* schedule;
    bool catchUp;
    std::string error;
  } expected[] = {
      {"", false, ""},
      {"daily 02:30, drive", true, ""},
      {"", false, "設定ファイル " + path + " の 15 行目を読み取れません: Schedule=dayly 02:30"},
      {"", false, "設定ファイル " + path + " の 20 行目を読み取れません: CatchUp=yes"},
      {"", false, ""},
      {"login", false, ""},
      {"", false, ""},
  };
  // One unreadable key voids the pattern's whole automation. Section 3 loses its valid
  // CatchUp=True and section 4 its valid "every 6h", so a half-understood setting starts no run.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const DRAVU_IniFile::Automation& automation = patterns[i].automation;
    EXPECT_EQ(S(automation.schedule.Text()), expected[i].schedule) << i + 1;
    EXPECT_EQ(automation.catchUp, expected[i].catchUp) << i + 1;
    EXPECT_EQ(S(automation.error), expected[i].error) << i + 1;
    // Reading one pattern's automation alone must give the same message as reading them all
    // together.
    EXPECT_EQ(S(store.GetAutomation(QString::number(i + 1)).error), expected[i].error) << i + 1;
  }
  // The rest of the program reads the pattern as before.
  EXPECT_EQ(S(patterns[2].name), "typo");
  EXPECT_EQ(S(store.GetBackupTo("1")), "/b");
  // A pattern without drive keys has no known drive, even though its To path is set.
  EXPECT_FALSE(patterns[0].drive.Known());
}

TEST(PatternStore, ScheduleCatchUpAndDriveAreWrittenBesideThePatternsOtherKeys) {
  fixture::TempDir dir;
  const std::string path = dir / "wexan-backup.ini";
  // The blank line between the sections matters: new keys must go right after To, with the blank
  // line still separating them from [2].
  fixture::WriteFile(path, "[1]\nName=docs\nTo=/media/me/BACKUP/docs\n\n[2]\nName=other\n");
  DRAVU_IniFile store(Q(path));
  // The result is dereferenced unchecked, so this text must be one that Parse accepts. Days are
  // given out of order and in lower case to show that the file receives the normal form, Mon,Thu.
  store.SetSchedule("1", *PatternSchedule::Parse(u"weekly thu,mon 19:00, drive"));
  store.SetCatchUp("1", true);
  store.SetDrive("1", {"0b7c9c1e-5a5e-4b5e-9a55-0d6c3d1d2f10", "BACKUP", "/docs"});
  EXPECT_EQ(S(store.LastWriteError()), "");
  EXPECT_EQ(fixture::ReadFile(path),
            "[1]\nName=docs\nTo=/media/me/BACKUP/docs\nSchedule=weekly Mon,Thu 19:00, drive\nCatchUp=True\n"
            "DriveUuid=0b7c9c1e-5a5e-4b5e-9a55-0d6c3d1d2f10\nDriveLabel=BACKUP\nDrivePath=/docs\n\n[2]\nName=other\n");
  const DRAVU_IniFile::Pattern pattern = store.GetPattern("1");
  EXPECT_EQ(S(pattern.automation.schedule.Text()), "weekly Mon,Thu 19:00, drive");
  EXPECT_TRUE(pattern.automation.catchUp);
  EXPECT_EQ(pattern.drive, (DRAVU_IniFile::Drive{"0b7c9c1e-5a5e-4b5e-9a55-0d6c3d1d2f10", "BACKUP", "/docs"}));
  // An empty schedule keeps its line and clears the value, and that reads back as none.
  store.SetSchedule("1", PatternSchedule());
  EXPECT_TRUE(store.GetAutomation("1").schedule.IsNone());
  // The line end in the search text makes sure the value is empty; the earlier "Schedule=weekly"
  // would not match.
  EXPECT_NE(fixture::ReadFile(path).find("Schedule=\n"), std::string::npos);
}

}  // namespace
