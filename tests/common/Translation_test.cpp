/*
 * Checks how the interface language is chosen from a list of preferred languages: the first entry
 * that is English or Japanese decides, and Japanese is the fallback.
 */
#include "Translation.h"

#include <gtest/gtest.h>

namespace {

// Only the part before "-" or "_" counts, in any letter case, and it must match whole. For "jav",
// "en" the first entry is passed over and English wins; for "de-DE", "ja", "en" Japanese comes
// first.
TEST(Translation, ChoosesEnglishOnlyWhenAnEnglishLanguageComesBeforeAnyJapaneseOne) {
  const struct {
    QStringList languages;
    const char* chosen;
  } cases[] = {
      {{}, "ja"},
      {{"ja"}, "ja"},
      {{"ja-JP"}, "ja"},
      {{"en"}, "en"},
      {{"en-US"}, "en"},
      {{"en_GB"}, "en"},
      {{"EN-us"}, "en"},
      {{"en-US", "en", "ja-JP"}, "en"},
      {{"ja-JP", "ja", "en-US", "en"}, "ja"},
      {{"de-DE", "de", "en"}, "en"},
      {{"de-DE", "ja", "en"}, "ja"},
      {{"de-DE", "de"}, "ja"},
      {{"fr", "zh-CN"}, "ja"},
      {{"C"}, "ja"},
      {{"POSIX"}, "ja"},
      // Names that only begin like a language are other languages.
      {{"eng"}, "ja"},
      {{"jav", "en"}, "en"},
      {{"english"}, "ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languages.join(u':').toStdString());
    EXPECT_EQ(Translation::Choose(c.languages).toStdString(), c.chosen);
  }
}

}  // namespace
