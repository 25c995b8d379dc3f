/*
 * Checks the text, path, time and size helpers of Common against tables of cases, with a few
 * properties tested over generated values or pairs. A row holds UTF-16 literals, T turns them into
 * QString, and a loop runs the helper on each row and compares the result. Path helpers take a
 * PathStyle, so Windows rows run on a POSIX host as well, while the Native rows expect the slash
 * and hold only where the native style is POSIX. The tests share no state, so their order does not
 * matter.
 */
#include "Common.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Reads up to the terminating NUL, so a text with U+0000 inside cannot come through here; the
// tests that need one build it from QChar(0).
QString T(const char16_t* text) { return QString::fromUtf16(text); }

struct JoinCase {
  const char16_t* folder;
  const char16_t* name;
  PathStyle style;
  const char16_t* expected;
};

TEST(JoinPath, JoinsWithOneSeparatorInEitherStyle) {
  // Three rules meet in these rows: an empty side yields the other side unchanged, a folder that
  // already ends in the separator of the style gets no second one, and a separator that starts the
  // name is kept. So "C:\dst" with "\a.txt" gives two backslashes, while "C:\dst\" with "a.txt"
  // gives one.
  const JoinCase cases[] = {
      {u"", u"", PathStyle::Windows, u""},
      {u"", u"a.txt", PathStyle::Windows, u"a.txt"},
      {u"", u"\\a.txt", PathStyle::Windows, u"\\a.txt"},
      {u"C:\\dst", u"", PathStyle::Windows, u"C:\\dst"},
      {u"C:\\", u"a.txt", PathStyle::Windows, u"C:\\a.txt"},
      {u"C:\\dst", u"a.txt", PathStyle::Windows, u"C:\\dst\\a.txt"},
      {u"C:\\dst\\", u"a.txt", PathStyle::Windows, u"C:\\dst\\a.txt"},
      {u"C:\\dst", u"sub\\a.txt", PathStyle::Windows, u"C:\\dst\\sub\\a.txt"},
      {u"C:\\dst", u"\\a.txt", PathStyle::Windows, u"C:\\dst\\\\a.txt"},
      {u"C:/dst", u"a.txt", PathStyle::Windows, u"C:/dst\\a.txt"},  // "/" is no separator there
      {u"/dst", u"a.txt", PathStyle::Posix, u"/dst/a.txt"},
      {u"/", u"a.txt", PathStyle::Posix, u"/a.txt"},
      {u"/dst/", u"a.txt", PathStyle::Posix, u"/dst/a.txt"},
      {u"/dst", u"/a.txt", PathStyle::Posix, u"/dst//a.txt"},
      {u"/dst", u"", PathStyle::Posix, u"/dst"},
      {u"C:\\dst", u"a.txt", PathStyle::Posix, u"C:\\dst/a.txt"},
      {u"/dst", u"a.txt", PathStyle::Native, u"/dst/a.txt"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(T(c.folder).toStdString() + " + " + T(c.name).toStdString());
    EXPECT_EQ(Common::JoinPath(T(c.folder), T(c.name), c.style), T(c.expected));
  }
}

TEST(JoinPath, NativeStyleIsTheSlashOnThisSystem) {
  // Separator() without an argument has to agree with Resolve(Native). The Windows separator is
  // asked for by name, which shows that it does not depend on the host.
  EXPECT_EQ(Common::Separator(), QChar(u'/'));
  EXPECT_EQ(Common::Resolve(PathStyle::Native), PathStyle::Posix);
  EXPECT_EQ(Common::Separator(PathStyle::Windows), QChar(u'\\'));
}

TEST(AddBackslash, AddsTheSeparatorOnlyWhenMissing) {
  // Unlike JoinPath, this gives an empty path a separator too. Only the separator of the given
  // style counts as already present, so "C:\dst/" under Windows ends as "C:\dst/\".
  const struct {
    const char16_t* path;
    PathStyle style;
    const char16_t* expected;
  } cases[] = {
      {u"", PathStyle::Windows, u"\\"},
      {u"C:\\dst", PathStyle::Windows, u"C:\\dst\\"},
      {u"C:\\dst\\", PathStyle::Windows, u"C:\\dst\\"},
      {u"C:\\dst/", PathStyle::Windows, u"C:\\dst/\\"},
      {u"", PathStyle::Posix, u"/"},
      {u"/dst", PathStyle::Posix, u"/dst/"},
      {u"/", PathStyle::Posix, u"/"},
      {u"/dst\\", PathStyle::Posix, u"/dst\\/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(T(c.path).toStdString());
    EXPECT_EQ(Common::AddBackslash(T(c.path), c.style), T(c.expected));
  }
}

TEST(IsAbsolutePath, OnlyAPathFromARootIsAbsolute) {
  // Under Windows a drive letter counts only with a backslash behind it: "z:\" is absolute,
  // "C:Data" is not, and neither is "\Data", which names no drive. Under Posix the first character
  // decides, so " /a" with its leading blank is relative.
  const struct {
    const char16_t* path;
    PathStyle style;
    bool expected;
  } cases[] = {
      {u"/home/a", PathStyle::Posix, true},
      {u"/", PathStyle::Posix, true},
      {u"//server", PathStyle::Posix, true},
      {u"", PathStyle::Posix, false},
      {u"home/a", PathStyle::Posix, false},
      {u"./a", PathStyle::Posix, false},
      {u" /a", PathStyle::Posix, false},
      {u"C:\\Data", PathStyle::Posix, false},
      {u"C:\\Data", PathStyle::Windows, true},
      {u"z:\\", PathStyle::Windows, true},
      {u"\\\\server\\share", PathStyle::Windows, true},
      {u"C:Data", PathStyle::Windows, false},
      {u"\\Data", PathStyle::Windows, false},
      {u"Data", PathStyle::Windows, false},
      {u"/home/a", PathStyle::Windows, false},
      {u"", PathStyle::Windows, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(T(c.path).toStdString());
    EXPECT_EQ(Common::IsAbsolutePath(T(c.path), c.style), c.expected);
  }
  // A leading slash is absolute in the Posix rows and not in the Windows one, so this passes only
  // if the omitted style comes out as POSIX.
  EXPECT_TRUE(Common::IsAbsolutePath(QStringLiteral("/a")));
}

TEST(RemoveSpaces, RemovesHalfAndFullWidthSpacesOnly) {
  // The two blanks go wherever they stand, at the ends and inside, and a text of nothing but
  // blanks becomes empty. A tab is no blank here and stays.
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"名　　称", u"名称"},
      {u" \u3000a b\u3000c \u3000", u"abc"},
      {u"   \u3000\u3000 ", u""},
      {u"", u""},
      {u"a\tb", u"a\tb"},
      {u"a\u00A0b\nc\r", u"a\u00A0b\nc\r"},  // no-break space and line breaks stay
      {u"コピー 元", u"コピー元"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Common::RemoveSpaces(T(c.text)), T(c.expected)) << T(c.text).toStdString();
  }
}

TEST(EscapeControls, WritesEveryControlCharacterAndTheBackslashAsAnEscape) {
  // A control character becomes a backslash, an x and two lower-case hex digits, so U+001B is
  // written as \x1b. U+0080 to U+009F count as controls too; U+00A0, the next one up, stays.
  // Doubling the backslash keeps the result reversible: without it the name "\x0a" and a real line
  // feed would be written alike.
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"", u""},
      {u"書類/a.txt", u"書類/a.txt"},
      {u"a\nb", u"a\\x0ab"},
      {u"\r\t\x1b[2K", u"\\x0d\\x09\\x1b[2K"},
      {u"\u0001\u001f\u007f", u"\\x01\\x1f\\x7f"},
      {u"\u0080\u0085\u009b\u009f", u"\\x80\\x85\\x9b\\x9f"},
      {u"\u00a0\u00e9\u3000 ~", u"\u00a0\u00e9\u3000 ~"},  // printable, blanks included, stay
      {u"a\\b", u"a\\\\b"},
      {u"\\x0a", u"\\\\x0a"},  // a name that spells an escape reads back as itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Common::EscapeControls(T(c.text)), T(c.expected)) << T(c.expected).toStdString();
  }
  // The escape has a fixed width of two digits. After \x00 the letter a is text again and not a
  // third digit, although it would be a valid one.
  EXPECT_EQ(Common::EscapeControls(QString(QChar(0)) + u'a'), T(u"\\x00a"));
  // Lone surrogates (bytes of a name that is not UTF-8) are no characters: they stay.
  const QString lone(QChar(0xDC85));
  EXPECT_EQ(Common::EscapeControls(lone), lone);
}

TEST(UnescapeControls, ReadsBackWhatEscapeControlsWroteAndNothingElse) {
  const QString samples[] = {
      T(u""), T(u"書類/a.txt"), T(u"a\nb\tc\r"), T(u"\x1b[2K\u0080\u009f\u007f"), T(u"a\\b\\\\"),
      T(u"\\x0a"), QString(QChar(0)) + u'a', QString(QChar(0xDC85)) + u'x',
  };
  for (const QString& text : samples) {
    EXPECT_EQ(Common::UnescapeControls(Common::EscapeControls(text)), text) << text.toStdString();
  }
  // Forms EscapeControls never writes: a lone or unknown backslash, an escape cut short or with
  // upper-case digits, an escape of a printable character, a control character as it is.
  const char16_t* refused[] = {u"\\", u"a\\b", u"\\x0", u"\\x", u"\\x0A", u"\\x41", u"\\xa0", u"a\tb", u"\\u0041"};
  // The refusal keeps one escaped form per text. If "\x41" were read as "A", it would be a second
  // spelling next to the plain "A" that EscapeControls writes.
  for (const char16_t* text : refused) {
    EXPECT_EQ(Common::UnescapeControls(T(text)), std::nullopt) << T(text).toStdString();
  }
}

TEST(ToCheckState, AnyNonZeroValueIsChecked) {
  // The negative rows rule out a test for values above zero, and 5 giving 1 shows that the result
  // is brought to 0 or 1 and not passed on.
  const struct {
    short value;
    short expected;
  } cases[] = {{-1, 1}, {0, 0}, {1, 1}, {5, 1}, {32767, 1}, {-32768, 1}};
  for (const auto& c : cases) EXPECT_EQ(Common::ToCheckState(c.value), c.expected) << c.value;
}

// The base is what gets cut from the front of the path; where it does not apply, expected repeats
// the path whole.
struct RelativeCase {
  const char16_t* path;
  const char16_t* base;
  PathStyle style;
  const char16_t* expected;
};

TEST(ToRelativePath, CutsTheBaseAtAFolderBoundaryWithoutRegardToCase) {
  // The base is taken with a separator at its end, and the path has to begin with that, letter
  // case aside. Against "C:\Data" the path "C:\Data2\x" fails at the "2", where a backslash is
  // due, and comes back whole. A path equal to a base written without its separator gives the
  // empty text.
  const RelativeCase cases[] = {
      {u"C:\\SRC", u"c:\\src", PathStyle::Windows, u""},
      {u"c:\\src\\Sub\\Deep", u"C:\\Src", PathStyle::Windows, u"Sub\\Deep"},
      {u"C:\\Src\\A\\B", u"c:\\src", PathStyle::Windows, u"A\\B"},
      {u"C:\\Src\\A\\B", u"c:\\src\\", PathStyle::Windows, u"A\\B"},
      {u"C:\\Data2\\x", u"C:\\Data", PathStyle::Windows, u"C:\\Data2\\x"},
      {u"C:\\Database\\x", u"C:\\Data", PathStyle::Windows, u"C:\\Database\\x"},
      {u"C:\\src", u"C:\\src\\", PathStyle::Windows, u"C:\\src"},  // shorter than the base
      {u"D:\\src\\a", u"C:\\src", PathStyle::Windows, u"D:\\src\\a"},
      {u"C:\\src\\", u"C:\\src", PathStyle::Windows, u""},
      {u"C:\\", u"C:\\", PathStyle::Windows, u""},
      {u"C:\\a", u"C:\\", PathStyle::Windows, u"a"},
      {u"x", u"", PathStyle::Windows, u"x"},  // the empty base becomes "\"
      {u"\\x", u"", PathStyle::Windows, u"x"},
      {u"", u"", PathStyle::Windows, u""},
      // Upper-casing is per character: "ß" is not "SS", and a cut never shifts.
      {u"C:\\\u00DF\\x", u"C:\\SS", PathStyle::Windows, u"C:\\\u00DF\\x"},
      {u"C:\\Stra\u00DFe\\Sub", u"c:\\STRA\u00DFE", PathStyle::Windows, u"Sub"},
      {u"C:\\\u00E9t\u00E9\\Sub", u"C:\\\u00C9T\u00C9", PathStyle::Windows, u"Sub"},
      {u"/src/Sub/Deep", u"/src", PathStyle::Posix, u"Sub/Deep"},
      {u"/SRC/Sub", u"/src/", PathStyle::Posix, u"Sub"},
      {u"/src", u"/src", PathStyle::Posix, u""},
      {u"/srcx/a", u"/src", PathStyle::Posix, u"/srcx/a"},
      {u"/a", u"/", PathStyle::Posix, u"a"},
      {u"C:\\src\\a", u"C:\\src", PathStyle::Posix, u"C:\\src\\a"},  // "\" is no separator there
      {u"/src/a", u"/src", PathStyle::Native, u"a"},
  };
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(T(c.path).toStdString() + " against " + T(c.base).toStdString());
    EXPECT_EQ(Common::ToRelativePath(T(c.path), T(c.base), c.style), T(c.expected));
  }
}

TEST(ToRelativePath, KeepsTheLetterCaseOfThePath) {
  // Letter case is ignored for the match alone. The result is cut out of the path as given, not
  // out of an upper-cased copy.
  EXPECT_EQ(Common::ToRelativePath(u"c:\\SRC\\MiXed\\Case"_qs, u"C:\\src"_qs, PathStyle::Windows),
            u"MiXed\\Case"_qs);
}

TEST(ToUpperSameLength, UpperCasesEachCharacterWithoutChangingTheLength) {
  // A letter whose capital needs several characters stays as it is, so a position found in the
  // upper-cased text also fits the original. A surrogate pair counts as one letter: U+10428
  // becomes U+10400, two code units before and after.
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"abc_xyz", u"ABC_XYZ"},
      {u"stra\u00DFe", u"STRA\u00DFE"},    // ß has no one-character capital
      {u"\uFB01", u"\uFB01"},              // the ligature fi stays one character
      {u"\u00E9\u00FF", u"\u00C9\u0178"},  // é ÿ
      {u"\u03C3\u03C2", u"\u03A3\u03A3"},  // both sigmas
      {u"\uFF41\uFF5A", u"\uFF21\uFF3A"},  // full-width a z
      {u"日本語", u"日本語"},
      {u"\U00010428x", u"\U00010400X"},  // a letter outside the BMP
      {u"\xDC93z", u"\xDC93Z"},          // an escaped byte of a non-UTF-8 name
  };
  for (const auto& c : cases) {
    const QString upper = Common::ToUpperSameLength(T(c.text));
    EXPECT_EQ(upper, T(c.expected));
    EXPECT_EQ(upper.size(), T(c.text).size());
  }
}

TEST(CompareUpper, AgreesWithComparingTheUpperCasedTexts) {
  // Each text meets each other one in both orders, and itself. U+FFFF next to the surrogate pairs
  // tells code unit order from code point order: U+10400 begins with the unit D801 and sorts
  // before FFFF by units, but after it by code points.
  const char16_t* texts[] = {u"",           u"a",      u"A",      u"ab",      u"a_1",
                             u"AB",         u"Sub",    u"Sub\\B", u"SubB",    u"sub\\deep",
                             u"\u00DF",     u"SS",     u"s",      u"\u00E9",  u"\U00010428",
                             u"\U00010400", u"\uFFFF", u"\xDC93", u"z\xDC93", u"Z"};
  for (const char16_t* a : texts) {
    for (const char16_t* b : texts) {
      const QString ua = Common::ToUpperSameLength(T(a));
      const QString ub = Common::ToUpperSameLength(T(b));
      // The reference is plain code unit order of the upper-cased texts, without any locale. "A_1"
      // therefore sorts after "AB", since "_" is 5F and "B" is 42.
      const int expected =
          std::u16string_view(reinterpret_cast<const char16_t*>(ua.utf16()), ua.size())
              .compare(std::u16string_view(reinterpret_cast<const char16_t*>(ub.utf16()), ub.size()));
      const int actual = Common::CompareUpper(T(a), T(b));
      // Only the sign is compared, as the size of a non-zero result promises nothing.
      EXPECT_EQ(actual < 0, expected < 0) << T(a).toStdString() << " vs " << T(b).toStdString();
      EXPECT_EQ(actual == 0, expected == 0) << T(a).toStdString() << " vs " << T(b).toStdString();
    }
  }
}

TEST(CompareUpperPaths, TheSeparatorOfEveryStyleSortsAsTheBackslashAfterTheCapitals) {
  // The separator weighs as 5C in both styles. The slash itself is 2F and would put "Sub/B" before
  // "SubB", yet it has to come after. The price is that "a/b" and "a\b" compare equal under Posix,
  // so a result of 0 does not prove two POSIX paths identical.
  const struct {
    const char16_t* a;
    const char16_t* b;
    PathStyle style;
    int expected;
  } cases[] = {
      {u"Sub/B", u"SubB", PathStyle::Posix, 1},  // the separator after the capital B
      {u"Sub\\B", u"SubB", PathStyle::Windows, 1},
      {u"Sub/B", u"Sub[", PathStyle::Posix, 1},   // after "[" (5B)
      {u"Sub/B", u"Sub]", PathStyle::Posix, -1},  // before "]" (5D)
      {u"Sub/B", u"Sub_", PathStyle::Posix, -1},  // before "_" (5F)
      {u"Sub", u"Sub/Deep", PathStyle::Posix, -1},  // a parent before the paths below it
      {u"Sub\\Deep", u"Sub", PathStyle::Windows, 1},
      {u"sub/deep", u"SUB/Deep", PathStyle::Posix, 0},  // letter case aside
      {u"a/b", u"a\\b", PathStyle::Posix, 0},           // a backslash in a POSIX name
      {u"a/b", u"a\\b", PathStyle::Windows, -1},        // "/" is no separator there
      {u"", u"a", PathStyle::Posix, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(T(c.a).toStdString() + " vs " + T(c.b).toStdString());
    // Brings the result to -1, 0 or 1, so that one expected value serves both calls, negated for
    // the swapped one.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(Common::CompareUpperPaths(T(c.a), T(c.b), c.style)), c.expected);
    EXPECT_EQ(sign(Common::CompareUpperPaths(T(c.b), T(c.a), c.style)), -c.expected);
  }
}

// Times are counted in days, so one second is 1/86400 of the unit.
constexpr double kSecond = 1.0 / 86400.0;

TEST(IsSameTime, LessThanThreeSecondsApartIsTheSame) {
  const double base = 45000.5;  // 15 March 2023, 12:00
  // The rows keep off the exact three-second mark. Near 45000 neighbouring doubles lie about 0.6
  // microseconds apart, so a sum could fall on either side of the limit, while 2.999 seconds is
  // well inside.
  const struct {
    double first;
    double second;
    bool expected;
  } cases[] = {
      {base, base, true},
      {base, base + 2 * kSecond, true},
      {base, base + 4 * kSecond, false},
      {base, base - 2 * kSecond, true},
      {base, base - 4 * kSecond, false},
      {base, base + 2.999 * kSecond, true},
      {base, base + 1.0, false},
      {0.0, 2 * kSecond, true},
      {0.0, 0.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Common::IsSameTime(c.first, c.second), c.expected) << c.first << " " << c.second;
    EXPECT_EQ(Common::IsSameTime(c.second, c.first), c.expected) << "swapped: " << c.first << " " << c.second;
  }
}

TEST(IsSameTime, WholeSecondGapsAcrossManyDatesFollowTheRule) {
  // Growing by a factor of about 1.7 per turn covers small and large day numbers in some 28 turns,
  // and with them doubles of very different spacing.
  for (double day = 1.0; day < 3000000.0; day = day * 1.7 + 0.123456) {
    const double t = std::floor(day * 86400.0) / 86400.0;
    for (int gap = 0; gap <= 2; ++gap)
      EXPECT_TRUE(Common::IsSameTime(t, t + gap * kSecond)) << day << " " << gap;
    // A gap of 3 is in neither loop: it sits on the limit, where the rounding of the sum would
    // decide.
    for (int gap = 4; gap <= 6; ++gap)
      EXPECT_FALSE(Common::IsSameTime(t + gap * kSecond, t)) << day << " " << gap;
  }
}

TEST(IsSameTime, ThresholdIsThreeSecondsOfADayAndStrict) {
  const double threshold = 3.0 / 86400.0;
  // Pins the very double, so that a limit computed in another way and rounded to a neighbour
  // cannot slip into the test.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(threshold), 0x3F023456789ABCDFull);
  // Measured from 0.0, the difference is the threshold itself without rounding. Exactly three
  // seconds is already too far apart; the next double below still counts as the same time.
  EXPECT_FALSE(Common::IsSameTime(0.0, threshold));
  EXPECT_TRUE(Common::IsSameTime(0.0, std::nextafter(threshold, 0.0)));
  EXPECT_FALSE(Common::IsSameTime(-threshold, 0.0));
}

TEST(DataSizeText, BytesBelowOneKilobyteThenOneDecimalInTheLargestUnit) {
  // The unit moves up when rounding to one decimal would reach 1024: 1048575 bytes are 1023.999 KB
  // and become 1.0 MB, while 1048524 bytes are 1023.949 KB and stay at 1023.9 KB.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 バイト"},
      {1023, "1023 バイト"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1024 * 1024 - 1, "1.0 MB"},
      {1024 * 1024 - 52, "1023.9 KB"},
      {1024 * 1024, "1.0 MB"},
      {3435973837ull, "3.2 GB"},
      {5ull << 40, "5.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Common::DataSizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

}  // namespace
