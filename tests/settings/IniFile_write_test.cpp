// Writing through IniFile: line-preserving edits, section removal, the texts the setters write,
// quoted values, line endings, lines in Shift_JIS and UTF-16 files, refused values, permission bits
// and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsTestSupport.h"

using namespace settings_test;

namespace {

// A file as a person might write it: comments, blank lines, odd spacing, an unknown key.
const std::string kHandWritten =
    "; Backup patterns\n"
    "\n"
    "[1]\n"
    "Name = Old name   \n"
    "  From=/src\n"
    ";To=/commented out\n"
    "To   =   /dst\n"
    "Custom=kept\n"
    "\n"
    "; the second pattern\n"
    "[ 2 ]\n"
    "Name=Second\n"
    "[3]\n";

// One edit: the file's whole content before, the single setter call, and the whole content
// expected after. An empty `before` means that no file exists when the setter runs, not that an
// empty one does.
struct EditCase {
  const char* what;
  std::string before, section, key, value, after;
};

// Compares the whole file instead of looking up the entry, so a comment, blank or line ending that
// the setter disturbs elsewhere fails the case too.
TEST(IniFileWrite, SetterChangesOnlyWhatItMust) {
  // A new entry goes below the section's last entry, or right under the header when there is none:
  // SubFolder lands between "Custom=kept" and the blank line, so the comment above "[ 2 ]" stays
  // next to that header. A missing final line break is added only where text follows: "[1]\nk=v"
  // becomes "[1]\nk=v\nj=w" with the end still open, while a new section ends its own lines.
  const EditCase cases[] = {
      {"replaced value keeps the key's spelling and the blanks after =", kHandWritten, "1", "To", "/new",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /new\n"
       "Custom=kept\n\n; the second pattern\n[ 2 ]\nName=Second\n[3]\n"},
      {"names match without case and surrounding blanks", kHandWritten, " 2", "NAME", "Renamed",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\n\n; the second pattern\n[ 2 ]\nName=Renamed\n[3]\n"},
      {"trailing blanks of the old value go", kHandWritten, "1", "Name", "New",
       "; Backup patterns\n\n[1]\nName = New\n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\n\n; the second pattern\n[ 2 ]\nName=Second\n[3]\n"},
      {"new key after the section's last entry, before its closing comment", kHandWritten, "1", "SubFolder",
       "True",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\nSubFolder=True\n\n; the second pattern\n[ 2 ]\nName=Second\n[3]\n"},
      {"new key in a section without entries", kHandWritten, "3", "Name", "Third",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\n\n; the second pattern\n[ 2 ]\nName=Second\n[3]\nName=Third\n"},
      {"new section at the end of the file", kHandWritten, "4", "Name", "Fourth",
       kHandWritten + "[4]\nName=Fourth\n"},
      {"commented-out key is no key", "[1]\nk=v\n;To=/old\n", "1", "To", "/x", "[1]\nk=v\nTo=/x\n;To=/old\n"},
      {"first of duplicate keys changes", "[1]\nk=a\nk=b\n", "1", "K", "c", "[1]\nk=c\nk=b\n"},
      {"first of duplicate sections gets the key", "[1]\na=1\n[2]\n[1]\nb=2\n", "1", "c", "3",
       "[1]\na=1\nc=3\n[2]\n[1]\nb=2\n"},
      {"entries before the first section belong to none", "k=top\n[1]\n", "1", "k", "v", "k=top\n[1]\nk=v\n"},
      {"last line without an ending gets one before a new section", "[1]\nk=v", "2", "k", "w",
       "[1]\nk=v\n[2]\nk=w\n"},
      {"new key after a last line without an ending", "[1]\nk=v", "1", "j", "w", "[1]\nk=v\nj=w"},
      {"replaced value on a last line without an ending", "[1]\nk=v", "1", "k", "w", "[1]\nk=w"},
      {"CRLF file keeps CRLF in every new line", "[1]\r\nk=v\r\n", "1", "j", "w", "[1]\r\nk=v\r\nj=w\r\n"},
      {"CRLF file gets a CRLF section", "[1]\r\nk=v\r\n", "2", "j", "w", "[1]\r\nk=v\r\n[2]\r\nj=w\r\n"},
      {"CRLF value replaced in place", "[1]\r\nk=v\r\n[2]\r\n", "1", "k", "long value",
       "[1]\r\nk=long value\r\n[2]\r\n"},
      {"byte order mark stays", "\xEF\xBB\xBF[1]\nk=v\n", "1", "k", "w", "\xEF\xBB\xBF[1]\nk=w\n"},
      {"a file of a byte order mark alone", "\xEF\xBB\xBF", "1", "k", "w", "\xEF\xBB\xBF[1]\nk=w\n"},
      {"an empty value", "[1]\nk=v\n", "1", "k", "", "[1]\nk=\n"},
      {"a missing file is created with LF", "", "1", "Name", "x", "[1]\nName=x\n"},
  };
  for (const EditCase& c : cases) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    // Skipping the write leaves the path empty, which makes the last row test the creation of the
    // file.
    if (!c.before.empty()) fixture::WriteFile(path, c.before);
    IniFile ini = Ini(path);
    ini.SetProfileString(Q(c.section), Q(c.key), Q(c.value));
    EXPECT_EQ(S(ini.LastWriteError()), "") << c.what;
    EXPECT_EQ(fixture::ReadFile(path), c.after) << c.what;
    // Reads with the caller's spelling, so " 2" and "NAME" must find "[ 2 ]" and "Name" again. No
    // row writes "default", so getting it back means the entry was not found; the empty-value row
    // thereby tells a present but empty entry from a missing one.
    EXPECT_EQ(S(ini.GetProfileString(Q(c.section), Q(c.key), "default")), c.value) << c.what;
  }
}

// A section runs from its header to the next header, whatever lies between. Removing "1" therefore
// takes "; the second pattern" along although it describes section 2, and removing "2" leaves that
// comment in place. Lines above the first header belong to no section and stay.
TEST(IniFileWrite, RemoveSectionTakesAllItsLinesAndNothingElse) {
  // Removal treats duplicates differently from the setters, which change only the first match:
  // removing "a" takes "[a]" and both "[A]" sections, even though "[b]" stands between them.
  const struct {
    const char* what;
    std::string before, section, after;
  } cases[] = {
      {"middle section with its comment and blank lines", kHandWritten, "1",
       "; Backup patterns\n\n[ 2 ]\nName=Second\n[3]\n"},
      {"last section", kHandWritten, "3",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\n\n; the second pattern\n[ 2 ]\nName=Second\n"},
      {"name matched without blanks", kHandWritten, "2",
       "; Backup patterns\n\n[1]\nName = Old name   \n  From=/src\n;To=/commented out\nTo   =   /dst\n"
       "Custom=kept\n\n; the second pattern\n[3]\n"},
      {"every section of that name", "[a]\nk=1\n[b]\nk=2\n[A]\nk=3\n[A]\n[c]\n", "a", "[b]\nk=2\n[c]\n"},
      {"CRLF file", "[1]\r\nk=1\r\n[2]\r\nk=2\r\n", "1", "[2]\r\nk=2\r\n"},
      {"the only section", "[1]\nName=x\n", "1", ""},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, c.before);
    IniFile ini = Ini(path);
    ini.RemoveSection(Q(c.section));
    EXPECT_EQ(S(ini.LastWriteError()), "") << c.what;
    EXPECT_EQ(fixture::ReadFile(path), c.after) << c.what;
  }
}

// Removing what is not there must count as success and cause no write at all.
TEST(IniFileWrite, RemovingAMissingSectionLeavesTheFileUntouched) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  fixture::WriteFile(path, kHandWritten);
  // The `struct` keyword is required here, because the function stat() hides the type of the same
  // name.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  IniFile ini = Ini(path);
  ini.RemoveSection("9");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(fixture::ReadFile(path), kHandWritten);
  // Equal content cannot tell an untouched file from one replaced by an identical copy. A
  // replacement made by renaming a new file over the old one would show up as a different inode
  // number.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was rewritten";
  EXPECT_EQ(S(ini.LastWriteError()), "");

  // The same request on a path without a file must not create one as a side effect, and is no
  // error either.
  IniFile none = Ini(dir / "none.ini");
  none.RemoveSection("1");
  EXPECT_FALSE(Exists(dir / "none.ini"));
  EXPECT_EQ(S(none.LastWriteError()), "");
}

TEST(IniFileWrite, NumbersAndBooleansAreWrittenAsTheirTexts) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  IniFile ini = Ini(path);
  // The first call creates the file and the section, and the later ones append to it, so the file
  // lists the keys in the order of the calls.
  ini.SetProfileInt("s", "minus", -5);
  ini.SetProfileInt("s", "zero", 0);
  ini.SetProfileInt("s", "big", 1234567);
  ini.SetProfileBool("s", "yes", true);
  ini.SetProfileBool("s", "no", false);
  EXPECT_EQ(fixture::ReadFile(path), "[s]\nminus=-5\nzero=0\nbig=1234567\nyes=True\nno=False\n");
  // Each default differs from the stored value, for example 1 against the stored 0, so a getter
  // that missed the entry and fell back could not pass.
  EXPECT_EQ(ini.GetProfileInt("s", "minus", 1), -5);
  EXPECT_EQ(ini.GetProfileInt("s", "zero", 1), 0);
  EXPECT_TRUE(ini.GetProfileBool("s", "yes", false));
  EXPECT_FALSE(ini.GetProfileBool("s", "no", true));
}

// Checks only that a value survives writing and reading, not how it looks in the file; the exact
// quoting is checked in the next test.
TEST(IniFileWrite, WrittenValuesReadBackUnchanged) {
  const std::string values[] = {
      "plain",
      "with inner  blanks",
      "x=y=z",
      ";not a comment",
      "#neither",
      "\"quoted\"",
      "[looks like a section]",
      "C:\\Data\\Documents",
      "/home/ユーザー/写真",
      "𠮷野家",
      "tab\tinside",
      std::string(1023, 'v'),
      // Blanks and quotes at the ends: the value goes to the file in quotes.
      "/home/a/backup ",
      " /leading",
      "\tboth\t",
      " ",
      "\"",
      "\"\"",
      "\"half",
      "half\"",
      "\" quoted with blanks \"",
      "\xEF\xBB\xBF/after a U+FEFF",
      // 341 three-byte characters: 1023 bytes.
      [] {
        // The fill constructor of std::string repeats a single char, so a text of multi-byte
        // characters has to be appended piece by piece. Together with the 1023 'v' above it covers
        // the longest accepted value, since 1024 bytes are refused.
        std::string text;
        for (int i = 0; i < 341; ++i) text += "あ";
        return text;
      }(),
  };
  fixture::TempDir dir;
  IniFile ini = Ini(dir / "x.ini");
  // All values share one file and one key, so from the second one on each write replaces the value
  // before it, and quotes left over from a quoted predecessor would show.
  for (const std::string& value : values) {
    ini.SetProfileString("s", "k", Q(value));
    EXPECT_EQ(S(ini.GetProfileString("s", "k", "default")), value);
  }
}

// Quotes are added when the value has a blank at an end, or a quote at both ends that reading
// would strip. A quote at one end only, or inside, stays as it is. Nothing is escaped: the added
// pair simply goes around the value, so "in quotes" with its own quotes gets two on each side, and
// reading takes off just the outer pair.
TEST(IniFileWrite, ValuesThatReadingWouldChangeAreWrittenInQuotes) {
  const struct {
    // `line` is the entry alone; the check below puts the header and the line break around it.
    std::string value, line;
  } cases[] = {
      {"/home/a/backup", "k=/home/a/backup"},
      {"/home/a/backup ", "k=\"/home/a/backup \""},
      {"  two leading", "k=\"  two leading\""},
      {"\"in quotes\"", "k=\"\"in quotes\"\""},
      {"\"only at the start", "k=\"only at the start"},
      {"inner \" quote", "k=inner \" quote"},
      {"", "k="},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    IniFile ini = Ini(dir / "x.ini");
    ini.SetProfileString("s", "k", Q(c.value));
    EXPECT_EQ(fixture::ReadFile(dir / "x.ini"), "[s]\n" + c.line + "\n") << c.value;
    EXPECT_EQ(S(ini.GetProfileString("s", "k", "default")), c.value);
  }
}

TEST(IniFileWrite, TextsReachTheFileOnlyUpToANul) {
  fixture::TempDir dir;
  IniFile ini = Ini(dir / "x.ini");
  // The explicit lengths count the NUL, as in 5 bytes for "ab\0cd". Without them fromUtf8 would
  // stop at the NUL itself, and the setter would never see the text after it. Section, key and
  // value are each cut on their own.
  ini.SetProfileString(QString::fromUtf8("sec\0tion", 8), QString::fromUtf8("k\0ey", 4),
                       QString::fromUtf8("ab\0cd", 5));
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini"), "[sec]\nk=ab\n");
}

// Each text here would either read back as something else or has no valid form in the file.
// "/a\r\n[2]" as a value, for example, would add a line that reads as a section header. A refusal
// must be reported and must leave the disk as it was.
TEST(IniFileWrite, RefusesTextsThatWouldBreakTheFileAndWritesNothing) {
  // The length limit counts UTF-8 bytes, not characters: 342 characters of three bytes make 1026
  // and are refused, though 341 of them make 1023 and fit. QChar(0xDC81) is a surrogate without
  // its pair, which UTF-8 cannot express.
  const struct {
    const char* what;
    // `reason` is only a part of the expected message, enough to show that the right check refused
    // the text.
    QString section, key, value, reason;
  } cases[] = {
      {"LF in the value", "1", "From", "/a\n/b", "改行を含む値"},
      {"CR in the value", "1", "From", "/a\r/b", "改行を含む値"},
      {"CR LF in the value", "1", "From", "/a\r\n[2]", "改行を含む値"},
      {"line break in the section", "1\n2", "From", "/a", "セクション名"},
      {"] in the section", "1]x", "From", "/a", "セクション名"},
      {"line break in the key", "1", "Fr\nom", "/a", "キー名"},
      {"= in the key", "1", "a=b", "/a", "キー名"},
      {"key starting with [", "1", "[k", "/a", "キー名"},
      {"key starting with ;", "1", " ;k", "/a", "キー名"},
      {"key starting with #", "1", "#k", "/a", "キー名"},
      {"a file-name byte that is not UTF-8", "1", "From", QStringLiteral("/a") + QChar(0xDC81), "UTF-8"},
      {"a value of 1024 bytes", "1", "From", QString(1024, u'z'), "1023 バイトを超える値"},
      {"a value of 342 three-byte characters", "1", "To", QString(342, u'あ'), "1023 バイトを超える値"},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, kHandWritten);
    IniFile ini = Ini(path);
    ini.SetProfileString(c.section, c.key, c.value);
    EXPECT_TRUE(ini.LastWriteError().contains(c.reason)) << c.what << ": " << S(ini.LastWriteError());
    EXPECT_EQ(fixture::ReadFile(path), kHandWritten) << c.what;

    // Repeats the refused write where no file exists yet, so that a setter creating the file
    // before checking its texts would be caught.
    IniFile fresh = Ini(dir / "new.ini");
    fresh.SetProfileString(c.section, c.key, c.value);
    EXPECT_FALSE(fresh.LastWriteError().isEmpty()) << c.what;
    EXPECT_FALSE(Exists(dir / "new.ini")) << c.what;

    ini.SetProfileString("1", "From", "/ok");  // a good write clears the failure
    EXPECT_EQ(S(ini.LastWriteError()), "") << c.what;
  }
}

// "日本語表示～" and "設定" in code page 932; 表 (95 5C) has a backslash as its second byte.
const std::string kSjisName = "\x93\xfa\x96\x7b\x8c\xea\x95\x5c\x8e\xa6\x81\x60";
const std::string kSjisSection = "\x90\xdd\x92\xe8";

// Untouched lines must be carried over as bytes, never decoded and encoded again. Only a line that
// is added or changed is written as UTF-8, so one file may end up holding both character sets.
TEST(IniFileWrite, AWriteChangesOnlyTheLinesItTouchesWhateverTheirCharacterSet) {
  // A CRLF file with Shift_JIS text in a comment, a value, a path and a section header, so that
  // each kind of line is either kept or looked up in some row.
  const std::string legacy = "; " + kSjisSection + "\r\n[1]\r\nName=" + kSjisName + "\r\nFrom=C:\\" + kSjisName +
                             "\\\r\n[" + kSjisSection + "]\r\nName=x\r\n";
  // The byte E9 starts a two-byte character in Shift_JIS. In the rows where it stands alone on a
  // line, the line break after it must not be taken for its second half, or two lines would merge.
  // The row for 設定 shows that a header is matched by its decoded name while its bytes in the file
  // stay as they were.
  const struct {
    const char* what;
    std::string before;
    QString section, key, value;
    std::string after;
  } cases[] = {
      {"a new entry in a Shift_JIS file", legacy, "1", "To", "/dst",
       "; " + kSjisSection + "\r\n[1]\r\nName=" + kSjisName + "\r\nFrom=C:\\" + kSjisName + "\\\r\nTo=/dst\r\n[" +
           kSjisSection + "]\r\nName=x\r\n"},
      {"a Shift_JIS line that is changed becomes UTF-8", legacy, "1", "Name", "新しい名前",
       "; " + kSjisSection + "\r\n[1]\r\nName=新しい名前\r\nFrom=C:\\" + kSjisName + "\\\r\n[" + kSjisSection +
           "]\r\nName=x\r\n"},
      {"an entry in a section with a Shift_JIS name", legacy, "設定", "Name", "y",
       "; " + kSjisSection + "\r\n[1]\r\nName=" + kSjisName + "\r\nFrom=C:\\" + kSjisName + "\\\r\n[" +
           kSjisSection + "]\r\nName=y\r\n"},
      {"a stray byte in a comment of a UTF-8 file stays", "; caf\xe9\n[1]\nName=写真\nFrom=/home/写真\n", "1",
       "To", "/バックアップ", "; caf\xe9\n[1]\nName=写真\nFrom=/home/写真\nTo=/バックアップ\n"},
      {"a byte that no character set knows stays", "[1]\nName=\xa0\xfd\nFrom=/a\n", "1", "From", "/b",
       "[1]\nName=\xa0\xfd\nFrom=/b\n"},
      {"a last line of one lone lead byte, without an ending", "[1]\nk=v\n\xe9", "2", "Name", "x",
       "[1]\nk=v\n\xe9\n[2]\nName=x\n"},
      {"a new entry before a line of one lone lead byte", "[1]\n\xe9\n[2]\n", "1", "k", "v", "[1]\nk=v\n\xe9\n[2]\n"},
      {"removing a section keeps the legacy lines after it", "[1]\nk=v\n[2]\nName=" + kSjisName + "\n", "1", "", "",
       "[2]\nName=" + kSjisName + "\n"},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, c.before);
    IniFile ini = Ini(path);
    // An empty key marks a row that removes the section instead of setting a value.
    if (c.key.isEmpty()) {
      ini.RemoveSection(c.section);
    } else {
      ini.SetProfileString(c.section, c.key, c.value);
      // No row sets an empty value, so the empty default cannot be mistaken for a successful read.
      EXPECT_EQ(ini.GetProfileString(c.section, c.key, ""), c.value) << c.what;
    }
    EXPECT_EQ(S(ini.LastWriteError()), "") << c.what;
    EXPECT_EQ(fixture::ReadFile(path), c.after) << c.what;
  }
}

TEST(IniFileWrite, UTF16FileIsEditedAndStaysUTF16InItsByteOrder) {
  // One write each: a second would turn a swapped byte order back and hide it.
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, Utf16("[1]\r\nName=写真\r\nFrom=/home/𠮷\r\n", littleEndian));
    IniFile ini = Ini(path);
    // The trailing blank makes the value need quotes, so this also shows that quoting works in a
    // UTF-16 file. The new line takes the file's CRLF as well.
    ini.SetProfileString("1", "To", "/バックアップ ");
    EXPECT_EQ(S(ini.LastWriteError()), "");
    const std::string written = fixture::ReadFile(path);
    EXPECT_EQ(written, Utf16("[1]\r\nName=写真\r\nFrom=/home/𠮷\r\nTo=\"/バックアップ \"\r\n", littleEndian));
    // Looks at the raw bytes because both sides of the comparison above depend on Utf16(). The
    // length 4 is needed since the literals hold a NUL, at which a std::string built without it
    // would end.
    EXPECT_EQ(written.substr(0, 4),
              littleEndian ? std::string("\xFF\xFE[\0", 4) : std::string("\xFE\xFF\0[", 4));

    // The file now read is one that IniFile wrote itself, so this write also proves that its own
    // output is still recognised as UTF-16.
    ini.SetProfileString("2", "Name", "二");
    EXPECT_EQ(fixture::ReadFile(path),
              Utf16("[1]\r\nName=写真\r\nFrom=/home/𠮷\r\nTo=\"/バックアップ \"\r\n[2]\r\nName=二\r\n",
                    littleEndian));
  }
}

// Text that cannot be decoded completely cannot be put back unchanged, so the write is refused and
// the file keeps its exact bytes.
TEST(IniFileWrite, MalformedUTF16FileIsNotWritten) {
  // The first text is 11 characters, 22 bytes after the 2-byte mark, and the extra byte makes 25,
  // which cannot be split into pairs. In the second, 00 D8 is the unit D800, which must be
  // followed by a low surrogate but meets 0041.
  const std::string cases[] = {
      Utf16("[1]\nName=a\n", true) + "\x41",  // an odd length
      Utf16("[1]\nName=a\n", true) + std::string("\x00\xD8\x41\x00", 4),  // a high surrogate without its pair
  };
  for (const std::string& before : cases) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, before);
    IniFile ini = Ini(path);
    ini.SetProfileString("1", "Name", "b");
    EXPECT_TRUE(ini.LastWriteError().contains(u"UTF-16")) << S(ini.LastWriteError());
    EXPECT_EQ(fixture::ReadFile(path), before);
  }
}

TEST(IniFileWrite, KeepsPermissionBitsAndNewFilesFollowTheUmask) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  fixture::WriteFile(path, "[1]\nk=v\n");
  // chmod() sets the bits exactly, whereas the mode of a newly created file would depend on the
  // umask.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  IniFile ini = Ini(path);
  ini.SetProfileString("1", "k", "w");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type, which st_mode holds next to the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // umask() returns the current mask only while setting another, so the second call puts the old
  // one back at once. The mask belongs to the whole process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  IniFile fresh = Ini(dir / "new.ini");
  fresh.SetProfileString("1", "k", "v");
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  // With a umask of 022, for example, the new file must have 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// Both checks are needed: renaming a new file over the path would leave the right text there but
// turn the link into a regular file and leave the target with its old value.
TEST(IniFileWrite, WritesThroughASymbolicLink) {
  fixture::TempDir dir;
  fixture::MakeTree(dir.path(), {fixture::Entry::File("real/x.ini", "[1]\nk=v\n"),
                                 fixture::Entry::Link("x.ini", "real/x.ini")});
  IniFile ini = Ini(dir / "x.ini");
  ini.SetProfileString("1", "k", "w");
  EXPECT_EQ(S(ini.LastWriteError()), "");
  struct stat st {};
  // lstat() describes the link itself, where stat() would follow it and report the target.
  ASSERT_EQ(::lstat((dir / "x.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fixture::ReadFile(dir / "real/x.ini"), "[1]\nk=w\n");
}

TEST(IniFileWrite, LeavesNoTemporaryFileBehind) {
  fixture::TempDir dir;
  IniFile ini = Ini(dir / "x.ini");
  for (int i = 0; i < 5; ++i) ini.SetProfileInt("1", "k", i);
  // Removing the only section empties the file but does not delete it, so x.ini is still expected
  // below.
  ini.RemoveSection("1");
  const fixture::Snapshot tree = fixture::TakeSnapshot(dir.path());
  std::vector<std::string> entries;
  for (const auto& [name, node] : tree) entries.push_back(name);
  // The lock file next to the ini file is meant to remain. Any further name would be a leftover of
  // one of the six writes.
  EXPECT_EQ(entries, (std::vector<std::string>{"x.ini", "x.ini.lock"}));
}

}  // namespace
