// Reading through IniFile: defaults, the value buffer's cut, quoted values, integers, booleans, the
// section list, and the character set of each line, each against a settings file that the test
// writes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "SettingsTestSupport.h"

using namespace settings_test;

namespace {

using NameList = std::optional<std::vector<std::string>>;

// Section 1 holds a key with no text and one with blanks alone. Both are present, which for
// strings is different from a missing key.
const std::string kPatterns =
    "[1]\n"
    "Name=Documents\n"
    "Empty=\n"
    "Blank=   \n"
    "[2]\n"
    "Name=Photos\n";

TEST(IniFileRead, MissingFileSectionOrKeyGivesTheDefault) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "x.ini", kPatterns);
  struct Case {
    std::string file, section, key, expected;
  } cases[] = {
      {"x.ini", "1", "Name", "Documents"},
      {"x.ini", "2", "Name", "Photos"},
      {"x.ini", "1", "From", "default"},        // key missing from an existing section
      {"x.ini", "9", "Name", "default"},        // section missing
      {"none.ini", "1", "Name", "default"},     // file missing
      {"x.ini", "1", "Empty", ""},              // present and empty: not the default
      {"x.ini", "1", "Blank", ""},              // blanks around a value are dropped
      {"x.ini", " 1 ", "NAME", "Documents"},    // names match without case and surrounding blanks
      {"nodir/x.ini", "1", "Name", "default"},  // folder missing
  };
  for (const Case& c : cases) {
    const IniFile ini = Ini(dir / c.file);
    EXPECT_EQ(S(ini.GetProfileString(Q(c.section), Q(c.key), "default")), c.expected)
        << c.file << " [" << c.section << "] " << c.key;
  }
}

TEST(IniFileRead, ReadsTheFirstOfDuplicateSectionsAndKeys) {
  fixture::TempDir dir;
  // [A] is the same section as [a] because names match without case. Its key j is not found, so a
  // lookup ends with the first matching section instead of going on to later ones.
  fixture::WriteFile(dir / "x.ini", "[a]\nk=first\nk=second\n[A]\nk=third\nj=fourth\n");
  const IniFile ini = Ini(dir / "x.ini");
  EXPECT_EQ(S(ini.GetProfileString("a", "K", "")), "first");
  EXPECT_EQ(S(ini.GetProfileString("a", "j", "none")), "none");  // only the first [a] counts
}

TEST(IniFileRead, NameStartingWithAU_FEFFIsNoOtherName) {
  fixture::TempDir dir;
  // Not at the start of the file, where the same bytes are the file's byte-order mark.
  fixture::WriteFile(dir / "x.ini", "; settings\n[\xEF\xBB\xBF" "a]\nk=marked\n[a]\nk=plain\n");
  const IniFile ini = Ini(dir / "x.ini");
  EXPECT_EQ(S(ini.GetProfileString("a", "k", "")), "plain");
  // The literal is in two pieces because a hex escape runs on as long as hex digits follow and
  // would take in the "a". The mark counts as a character of the name, so the two sections stay
  // apart although they look alike.
  EXPECT_EQ(S(ini.GetProfileString(Q("\xEF\xBB\xBF" "a"), "k", "")), "marked");
  EXPECT_EQ(Names(ini.GetProfileSectionNames()), NameList({"\xEF\xBB\xBF" "a", "a"}));
}

TEST(IniFileRead, CommentsAndEntriesBeforeTheFirstSectionAreNoKeys) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "x.ini", "k=outside\n[s]\n;k=comment\n#k=hash\n  k  =  inside value  \n");
  const IniFile ini = Ini(dir / "x.ini");
  EXPECT_EQ(S(ini.GetProfileString("s", "k", "")), "inside value");
  // Entries above the first section belong to none, and an empty section name does not reach them.
  // In the same way ";k" does not lead to the commented line.
  EXPECT_EQ(S(ini.GetProfileString("", "k", "none")), "none");
  EXPECT_EQ(S(ini.GetProfileString("s", ";k", "none")), "none");
}

TEST(IniFileRead, ValueIsCutTo1023BytesAtACharacterBoundary) {
  const std::string a = "\xE3\x81\x82";      // あ, 3 bytes
  const std::string g = "\xF0\xA0\xAE\xB7";  // 𠮷, 4 bytes
  // The value buffer has room for 1023 bytes, and a character that does not fit whole is dropped.
  // 1022 + 3 bytes would end at 1025, so 1022 remain; 1020 + 3 end at 1023, so the character stays
  // and the "b" behind it is lost; 1021 + 4 would end at 1025 again, so both long characters go.
  struct Case {
    const char* what;
    std::string value, expected;
  } cases[] = {
      {"1500 bytes", std::string(1500, 'x'), std::string(1023, 'x')},
      {"exactly 1023 bytes", std::string(1023, 'y'), std::string(1023, 'y')},
      {"3-byte character across the cut", std::string(1022, 'a') + a, std::string(1022, 'a')},
      {"3-byte character ending at the cut", std::string(1020, 'a') + a + "b", std::string(1020, 'a') + a},
      {"4-byte character across the cut", std::string(1021, 'a') + g + g, std::string(1021, 'a')},
  };
  fixture::TempDir dir;
  for (const Case& c : cases) {
    fixture::WriteFile(dir / "x.ini", "[s]\nk=" + c.value + "\n");
    EXPECT_EQ(S(Ini(dir / "x.ini").GetProfileString("s", "k", "")), c.expected) << c.what;
  }
  // The default passes through the same buffer.
  EXPECT_EQ(S(Ini(dir / "x.ini").GetProfileString("s", "missing", Q(std::string(1500, 'd')))),
            std::string(1023, 'd'));
}

TEST(IniFileRead, ProfileTextTellsWhetherTheValueIsTheWholeOfWhatTheFileHolds) {
  // A damaged value still comes back as text, so the two flags are what tells a caller that it is
  // not the whole. The quotes do not count towards the 1023 bytes. A NUL counts as a cut because
  // the text behind it is missing; that line needs its length of 7 given, or it would end at the
  // NUL.
  const struct {
    const char* what;
    std::string line, text;
    bool cut, undecodable;
  } cases[] = {
      {"a short value", "k=/home/a", "/home/a", false, false},
      {"exactly 1023 bytes", "k=" + std::string(1023, 'y'), std::string(1023, 'y'), false, false},
      {"1024 bytes", "k=" + std::string(1024, 'y'), std::string(1023, 'y'), true, false},
      {"1023 bytes in quotes", "k=\"" + std::string(1023, 'q') + "\"", std::string(1023, 'q'), false, false},
      {"a NUL inside", std::string("k=/a\0/b", 7), "/a", true, false},
      {"a line in Shift_JIS", "k=/\x8e\xca\x90\x5e", "/写真", false, false},
      // What stands in for the bytes that cannot be decoded is the decoder's choice.
      {"bytes no character set knows", "k=/\xa0\xfd", "", false, true},
      {"a Shift_JIS lead byte at the end of the line", "k=/\x8e\xca\x90", "", false, true},
  };
  fixture::TempDir dir;
  for (const auto& c : cases) {
    fixture::WriteFile(dir / "x.ini", "[s]\n" + c.line + "\nother=x\n");
    const ProfileText text = Ini(dir / "x.ini").GetProfileText("s", "k", "");
    if (!c.undecodable) {
      EXPECT_EQ(S(text.text), c.text) << c.what;
    }
    EXPECT_EQ(text.cut, c.cut) << c.what;
    EXPECT_EQ(text.undecodable, c.undecodable) << c.what;
    EXPECT_EQ(text.IsWhole(), !c.cut && !c.undecodable) << c.what;
    // The damage must stay with its line. A lead byte that took the line ending as its second byte
    // would swallow the start of the next entry.
    EXPECT_TRUE(Ini(dir / "x.ini").GetProfileText("s", "other", "").IsWhole()) << c.what;
  }
}

TEST(IniFileRead, ValueHoldingANulComesBackUpToIt) {
  fixture::TempDir dir;
  // The length 12 counts the NUL inside and the line ending; without it the string itself would
  // stop at "ab" and the test would show nothing.
  fixture::WriteFile(dir / "x.ini", std::string("[s]\nk=ab\0cd\n", 12));
  EXPECT_EQ(S(Ini(dir / "x.ini").GetProfileString("s", "k", "")), "ab");
}

TEST(IniFileRead, ValueInDoubleQuotesIsTheTextBetweenThemAndOtherValuesReadAsBefore) {
  const struct {
    std::string line, expected;
  } cases[] = {
      {"k=  plain value  ", "plain value"},
      {"k=\"/home/a/backup \"", "/home/a/backup "},
      {"k =  \"  both  \"  ", "  both  "},
      {"k=\"\"", ""},
      {"k=\"", "\""},
      {"k=\"\"\"", "\""},
      {"k=\"open only", "\"open only"},
      {"k=close only\"", "close only\""},
      {"k=\"a\" and \"b\"", "a\" and \"b"},
      {"k='single '", "'single '"},
      {"k=C:\\Data\\", "C:\\Data\\"},
  };
  fixture::TempDir dir;
  for (const auto& c : cases) {
    fixture::WriteFile(dir / "x.ini", "[s]\n" + c.line + "\n");
    EXPECT_EQ(S(Ini(dir / "x.ini").GetProfileString("s", "k", "default")), c.expected) << c.line;
  }
}

TEST(IniFileRead, IntegerReadsLeadingDecimalDigits) {
  // Reading takes a sign and the digits up to the first other character: 1.9 gives 1, and 0x1F
  // gives 0 because it stops at the x. Text without digits gives 0, but an empty value gives the
  // default 42. Numbers beyond the range of int stop at its ends instead of wrapping round.
  struct Case {
    const char* line;
    int expected;
  } cases[] = {
      {"k=12", 12},
      {"k=12abc", 12},
      {"k=  -5  ", -5},
      {"k=+7", 7},
      {"k=-0", 0},
      {"k=abc", 0},
      {"k=0x1F", 0},  // hexadecimal is not read
      {"k=1.9", 1},
      {"k=2147483647", INT_MAX},
      {"k=-2147483648", INT_MIN},
      {"k=99999999999999999999", INT_MAX},
      {"k=-99999999999999999999", INT_MIN},
      {"k=", 42},       // an entry without text reads as missing
      {"other=1", 42},  // missing
  };
  fixture::TempDir dir;
  for (const Case& c : cases) {
    fixture::WriteFile(dir / "x.ini", std::string("[s]\n") + c.line + "\n");
    EXPECT_EQ(Ini(dir / "x.ini").GetProfileInt("s", "k", 42), c.expected) << c.line;
  }
}

TEST(IniFileRead, BooleanReadsWordsAndNumbersAndOtherwiseTheDefault) {
  // Each line is read with both defaults: equal results come from the text, differing ones mean
  // that the default was taken. A number must fill the whole value here, unlike an integer: 2.5 is
  // not zero and gives true, 0e7 is zero and gives false, while 1x and 1e are no numbers.
  struct Case {
    const char* line;
    bool withFalseDefault, withTrueDefault;
  } cases[] = {
      {"k=TRUE", true, true},    {"k=true", true, true},      {"k=True", true, true},
      {"k=-1", true, true},      {"k=1", true, true},         {"k=2.5", true, true},
      {"k=False", false, false}, {"k=false", false, false},   {"k=FALSE", false, false},
      {"k=0", false, false},     {"k=-0.0", false, false},    {"k=0e7", false, false},
      {"k= True ", true, true},  {"k=", false, true},         {"k=yes", false, true},
      {"k=1x", false, true},     {"k=truely", false, true},   {"k=.", false, true},
      {"k=1e", false, true},     {"other=True", false, true},
  };
  fixture::TempDir dir;
  for (const Case& c : cases) {
    fixture::WriteFile(dir / "x.ini", std::string("[s]\n") + c.line + "\n");
    const IniFile ini = Ini(dir / "x.ini");
    EXPECT_EQ(ini.GetProfileBool("s", "k", false), c.withFalseDefault) << c.line;
    EXPECT_EQ(ini.GetProfileBool("s", "k", true), c.withTrueDefault) << c.line;
  }
}


TEST(IniFileRead, SectionNamesInFileOrderOrNull) {
  // Null stands for no section at all, so a caller has to test for it before using the list.
  // Blanks inside the brackets are dropped first, which makes [ ] an empty name too: in the last
  // case it follows the empty first name, ends the list there and hides "c".
  struct Case {
    const char* what;
    std::string text;
    NameList expected;
  } cases[] = {
      {"empty file", "", std::nullopt},
      {"entries without a section", "a=1\nb=2\n", std::nullopt},
      {"comments and blank lines", "; [1]\n\n# [2]\n", std::nullopt},
      {"file order", "[3]\nName=c\n[1]\n[7]\n", NameList{{"3", "1", "7"}}},
      {"blanks and case kept as written", "[ Mixed Case ]\n[x]trailing\n", NameList{{"Mixed Case", "x"}}},
      {"no closing bracket is no section", "[open\n[ok]\n", NameList{{"ok"}}},
      {"duplicates both listed", "[1]\n[1]\n", NameList{{"1", "1"}}},
      {"byte order mark", "\xEF\xBB\xBF[bom]\r\n", NameList{{"bom"}}},
      {"Japanese names", "[日本語]\n[設定]\n", NameList{{"日本語", "設定"}}},
      // An empty name ends the list unless it stands first and a name follows it.
      {"empty name first, then a name", "[]\n[b]\n[c]\n", NameList{{"", "b", "c"}}},
      {"empty name after the first", "[a]\n[]\n[c]\n", NameList{{"a"}}},
      {"only an empty name", "[]\n", std::nullopt},
      {"two empty names", "[]\n[ ]\n[c]\n", std::nullopt},
  };
  fixture::TempDir dir;
  EXPECT_EQ(Names(Ini(dir / "missing.ini").GetProfileSectionNames()), std::nullopt) << "missing file";
  for (const Case& c : cases) {
    fixture::WriteFile(dir / "x.ini", c.text);
    EXPECT_EQ(Names(Ini(dir / "x.ini").GetProfileSectionNames()), c.expected) << c.what;
  }
}

// Section names of `width` bytes each ("s" and a zero-padded number), `count` of them.
std::vector<std::string> PaddedNames(int count, int width) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The star takes the number of digits from the argument: width 9 gives "s" and eight digits,
    // as in s00000000. The buffer of 32 bytes limits the width to 31.
    std::snprintf(name, sizeof name, "s%0*d", width - 1, i);
    names.emplace_back(name);
  }
  return names;
}

std::string SectionsText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "[" + name + "]\nName=x\n";
  return text;
}

TEST(IniFileRead, SectionListBeyond32766BytesEndsWithACutNameAndDropsTheRest) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";

  // 3276 names of 9 bytes take 32760 bytes with their NULs; the next one has 6 bytes left and
  // keeps 5 of its 9 bytes, the ones after it are missing.
  std::vector<std::string> names = PaddedNames(4000, 9);
  fixture::WriteFile(path, SectionsText(names));
  std::vector<std::string> expected(names.begin(), names.begin() + 3276);
  // The cut name is listed like the others: s00003276 becomes s0000, which is the name of no
  // section in the file.
  expected.push_back(names[3276].substr(0, 5));
  EXPECT_EQ(Names(Ini(path).GetProfileSectionNames()), NameList(expected));

  // Names that fill exactly 32766 bytes are all listed; the next one is missing.
  names = PaddedNames(3276, 9);
  // 3276 x 10 = 32760 bytes are taken, and "fits5" with its NUL uses the last 6.
  names.push_back("fits5");
  std::vector<std::string> all = names;
  names.push_back("later");
  fixture::WriteFile(path, SectionsText(names));
  EXPECT_EQ(Names(Ini(path).GetProfileSectionNames()), NameList(all));

  // A multi-byte name is cut at a character boundary: 8 bytes are left for "あいうえ" (12 bytes),
  // 7 of them may hold name bytes, and two whole characters (6 bytes) fit.
  names = PaddedNames(3275, 9);
  // 3275 x 10 + 8 = 32758, which leaves 8 of the 32766 bytes. A cut by bytes alone would split the
  // third character.
  names.push_back("seven_7");
  expected = names;
  names.push_back("あいうえ");
  names.push_back("later");
  expected.push_back("あい");
  fixture::WriteFile(path, SectionsText(names));
  EXPECT_EQ(Names(Ini(path).GetProfileSectionNames()), NameList(expected));
}

TEST(IniFileRead, ReadsCrLfAndLfAlike) {
  fixture::TempDir dir;
  // With CRLF the carriage return belongs to the line ending; left on a value it would make "a b"
  // differ while looking the same.
  for (const std::string eol : {"\n", "\r\n"}) {
    fixture::WriteFile(dir / "x.ini", "[1]" + eol + "Name=a b" + eol + "[2]" + eol + "Name=c" + eol);
    const IniFile ini = Ini(dir / "x.ini");
    EXPECT_EQ(S(ini.GetProfileString("1", "Name", "")), "a b");
    EXPECT_EQ(S(ini.GetProfileString("2", "Name", "")), "c");
    EXPECT_EQ(Names(ini.GetProfileSectionNames()), NameList({"1", "2"}));
  }
}

// "写真" and "設定" in code page 932.
const std::string kSjisPhotos = "\x8e\xca\x90\x5e";
const std::string kSjisSettings = "\x90\xdd\x92\xe8";

TEST(IniFileRead, EachLineIsReadInItsOwnCharacterSet) {
  // The six files hold the same entries under test and must give the same results. A line that is
  // valid UTF-8 is read as such and another one as code page 932, decided line by line. One stray
  // byte in a comment must not turn the rest into the other set, and a byte-order mark at the
  // start does not settle the set for the lines after it.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"all UTF-8", "[1]\nName=写真\nFrom=/home/写真\n[設定]\nName=x\n"},
      {"all Shift_JIS", "[1]\r\nName=" + kSjisPhotos + "\r\nFrom=/home/" + kSjisPhotos + "\r\n[" + kSjisSettings +
                            "]\r\nName=x\r\n"},
      {"UTF-8 with one stray byte in a comment", "; caf\xe9\n[1]\nName=写真\nFrom=/home/写真\n[設定]\nName=x\n"},
      {"UTF-8 with a stray byte in another entry",
       "[1]\nName=写真\nNote=\xff\nFrom=/home/写真\n[設定]\nName=x\n"},
      {"lines of both sets", "[1]\nName=" + kSjisPhotos + "\nFrom=/home/写真\n[" + kSjisSettings + "]\nName=x\n"},
      {"a byte-order mark before a Shift_JIS line",
       "\xef\xbb\xbf[1] ; " + kSjisSettings + "\nName=" + kSjisPhotos + "\nFrom=/home/写真\n[設定]\nName=x\n"},
  };
  fixture::TempDir dir;
  for (const auto& c : cases) {
    fixture::WriteFile(dir / "x.ini", c.text);
    const IniFile ini = Ini(dir / "x.ini");
    EXPECT_EQ(S(ini.GetProfileString("1", "Name", "")), "写真") << c.what;
    EXPECT_EQ(S(ini.GetProfileString("1", "From", "")), "/home/写真") << c.what;
    EXPECT_TRUE(ini.GetProfileText("1", "From", "").IsWhole()) << c.what;
    EXPECT_EQ(Names(ini.GetProfileSectionNames()), NameList({"1", "設定"})) << c.what;
    EXPECT_EQ(S(ini.GetProfileString("設定", "Name", "")), "x") << c.what;
  }
}

TEST(IniFileRead, UTF16FileIsReadByItsByteOrderMark) {
  for (const bool littleEndian : {true, false}) {
    fixture::TempDir dir;
    // The character 𠮷 takes two UTF-16 units, a surrogate pair that has to stay together in either
    // byte order. The quotes keep the blank behind it.
    fixture::WriteFile(dir / "x.ini", Utf16("[1]\r\nName=写真\r\nFrom=\"/home/𠮷 \"\r\n[設定]\r\nName=x\r\n", littleEndian));
    const IniFile ini = Ini(dir / "x.ini");
    EXPECT_EQ(S(ini.GetProfileString("1", "Name", "")), "写真") << littleEndian;
    const ProfileText from = ini.GetProfileText("1", "From", "");
    EXPECT_EQ(S(from.text), "/home/𠮷 ") << littleEndian;
    EXPECT_TRUE(from.IsWhole()) << littleEndian;
    EXPECT_EQ(Names(ini.GetProfileSectionNames()), NameList({"1", "設定"})) << littleEndian;
  }
}

TEST(IniFileRead, MalformedUTF16FileReadsAsUndecodable) {
  // The first text ends in half a unit, the second in a surrogate without its partner. The four
  // bytes of the second hold NULs, so their length is given.
  const std::string cases[] = {
      Utf16("[1]\nFrom=/a\n", true) + "\x41",                              // an odd length
      Utf16("[1]\nFrom=/a\n", true) + std::string("\x00\xD8\x41\x00", 4),  // a lone high surrogate
  };
  for (const std::string& text : cases) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "x.ini", text);
    const ProfileText from = Ini(dir / "x.ini").GetProfileText("1", "From", "");
    // The entry stands before the damage and reads correctly, yet it is marked. In UTF-16 the flag
    // reaches beyond the damaged place, whereas with the other sets it stays with the line.
    EXPECT_EQ(S(from.text), "/a");
    EXPECT_TRUE(from.undecodable);
  }
}

TEST(IniFileRead, EveryCallSeesTheFileAsItIsNow) {
  fixture::TempDir dir;
  // The object is made before the file exists and stays const. The answers follow the file because
  // the calls read it again; an object that kept its first reading would go on giving "none".
  const IniFile ini = Ini(dir / "x.ini");
  EXPECT_EQ(S(ini.GetProfileString("1", "Name", "none")), "none");
  fixture::WriteFile(dir / "x.ini", "[1]\nName=now\n");
  EXPECT_EQ(S(ini.GetProfileString("1", "Name", "none")), "now");
  fixture::WriteFile(dir / "x.ini", "[1]\nName=changed\n");
  EXPECT_EQ(S(ini.GetProfileString("1", "Name", "none")), "changed");
}

}  // namespace
