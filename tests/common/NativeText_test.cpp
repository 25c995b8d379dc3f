/*
 * Checks that native byte strings and QString convert into each other without loss. Valid UTF-8
 * decodes as usual, and a byte outside a valid sequence becomes one lone surrogate, U+DC00 plus
 * the byte, so 0x93 turns into U+DC93 and back again. Tables, random bytes and the different
 * holders of bytes all pass through the same pair of conversions.
 */
#include "NativeText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

QString FromBytes(const std::string& bytes) { return NativeText::FromNative(bytes.data(), bytes.size()); }
std::string ToBytes(const QString& text) { return NativeText::ToNative(text).toStdString(); }

// Takes each byte as unsigned char, since a negative char would widen to FFFFFF93 under %X. The
// buffer fits two digits, a blank and the NUL.
std::string Hex(const std::string& bytes) {
  std::string out;
  char part[4];
  for (unsigned char b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    out += part;
  }
  return out;
}

TEST(NativeText, DecodesUtf8AndEscapesEveryOtherByte) {
  // A broken sequence is escaped byte by byte and decoding goes on right behind it: E6 97 followed
  // by x gives DCE6, DC97 and a plain x.
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"plain.txt", u"plain.txt"},
      {"", u""},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", u"日本.txt"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\x93\xfa\x96\x7b.txt", u"\xDC93\xDCFA\xDC96{.txt"},  // Shift_JIS "日本.txt"
      {"\x80", u"\xDC80"},                                   // a lone continuation byte
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                         // an overlong "/"
      {"\xE6\x97", u"\xDCE6\xDC97"},                         // a sequence cut short
      {"\xE6\x97x", u"\xDCE6\xDC97x"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
      {"\xF5\xFF\xFE", u"\xDCF5\xDCFF\xDCFE"},
      {"\xC3\xA9\xE9", u"\u00E9\xDCE9"},  // UTF-8 é, then Latin-1 é
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const QString text = FromBytes(c.bytes);
    EXPECT_EQ(text, QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size())));
    EXPECT_EQ(ToBytes(text), c.bytes);
  }
}

TEST(NativeText, EveryByteStringSurvivesTheRoundTrip) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(20240611);
  // Bytes biased towards the tricky ranges: lead bytes, continuation bytes and ASCII.
  const unsigned char pool[] = {'a',  '.',  0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF, 0x93, 0xFA, 0x96, 0x7B};
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& b : bytes) {
      // About one byte in three is any value from 1 to 255, the others come from the pool. Adding
      // 1 keeps NUL out.
      b = static_cast<char>(random() % 3 == 0 ? 1 + random() % 255 : pool[random() % sizeof pool]);
    }
    ASSERT_EQ(ToBytes(FromBytes(bytes)), bytes) << Hex(bytes);
  }
}

TEST(NativeText, EveryHolderOfTheBytesGivesTheSameText) {
  using namespace std::string_literals;
  for (const std::string& bytes : {""s, "plain"s, "\x93\xfa\x96\x7b/\xE6\x97\xA5"s, "a\0\xFF\0b"s}) {
    SCOPED_TRACE(Hex(bytes));
    const QString text = FromBytes(bytes);
    EXPECT_EQ(NativeText::FromNative(bytes), text);
    EXPECT_EQ(NativeText::FromNative(std::string_view(bytes)), text);
    EXPECT_EQ(NativeText::FromNative(QByteArray::fromStdString(bytes)), text);
    // A C string ends at its first NUL.
    EXPECT_EQ(NativeText::FromNative(bytes.c_str()), FromBytes(bytes.substr(0, bytes.find('\0'))));
  }
}

TEST(NativeText, TextWithoutNativeFormIsWrittenAsReplacementCharacter) {
  // Only DC80 to DCFF stand for bytes. DC10 is a low surrogate below that range and D800 a high
  // one, so each is written as U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC10, 0};
  // The literal is split because \xBD would take the b behind it as one more hex digit.
  EXPECT_EQ(ToBytes(QString::fromUtf16(lone)),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(NativeText, ValidTextSurvivesTheRoundTrip) {
  for (const char16_t* text : {u"写真 2024/日本語.txt", u"\u00DF\u00E9", u"\U0001F600x", u"名　称"}) {
    const QString q = QString::fromUtf16(text);
    EXPECT_EQ(FromBytes(ToBytes(q)), q);
    EXPECT_EQ(ToBytes(q), q.toStdString());
  }
}

}  // namespace
