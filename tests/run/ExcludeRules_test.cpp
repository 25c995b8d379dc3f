// The exclusion list: each pattern form against paths at several depths, files and folders; the
// settings value's separators and its escaped "|".
#include "ExcludeRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NativeText.h"

namespace {

QStringList Patterns(std::initializer_list<const char*> patterns) {
  QStringList list;
  for (const char* p : patterns) list.append(QString::fromUtf8(p));
  return list;
}

struct Case {
  const char* pattern;
  const char* path;
  bool folder;
  bool excluded;
};

TEST(ExcludeRules, EachPatternFormMatchesWhatItNames) {
  const Case cases[] = {
      // A name at any depth, files and folders alike.
      {"*.tmp", "a.tmp", false, true},
      {"*.tmp", "docs/old/a.tmp", false, true},
      {"*.tmp", "docs.tmp/a.txt", false, false},  // the entry itself only; its folder is another entry
      {"*.tmp", "docs.tmp", true, true},
      {"*.tmp", "a.tmp.txt", false, false},
      {"*.tmp", "a.TMP", false, false},  // names on Linux tell case apart
      {"~$*", "~$報告書.docx", false, true},
      {"~$*", "docs/~$a.xlsx", false, true},
      {"~$*", "a~$b", false, false},
      {"Thumbs.db", "写真/Thumbs.db", false, true},
      {"Thumbs.db", "写真/Thumbs.db.bak", false, false},
      {"core", "src/core", true, true},
      {"core", "src/core.c", false, false},
      // A trailing "/": folders only.
      {"node_modules/", "node_modules", true, true},
      {"node_modules/", "web/app/node_modules", true, true},
      {"node_modules/", "node_modules", false, false},
      {"build*/", "build-release", true, true},
      {"build*/", "build.log", false, false},
      // A leading "/": from the root only.
      {"/cache/", "cache", true, true},
      {"/cache/", "a/cache", true, false},
      {"/cache/", "cache", false, false},
      {"/*.iso", "disk.iso", false, true},
      {"/*.iso", "images/disk.iso", false, false},
      {"/docs/draft", "docs/draft", false, true},
      {"/docs/draft", "x/docs/draft", false, false},
      // A "/" inside: the last levels of the path.
      {"docs/*.bak", "docs/a.bak", false, true},
      {"docs/*.bak", "old/docs/a.bak", false, true},
      {"docs/*.bak", "docs/sub/a.bak", false, false},  // "*" stays within one level
      {"docs/*.bak", "mydocs/a.bak", false, false},    // at a level boundary
      // "**" across levels.
      {"**/tmp", "tmp", true, true},
      {"**/tmp", "a/b/tmp", true, true},
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "a/xb", false, false},
      {"/logs/**", "logs/2024/01.txt", false, true},
      {"/logs/**", "logs", true, false},
      {"/logs/**", "x/logs/a", false, false},
      {"**.o", "src/deep/main.o", false, true},
      {"/src/**/*.o", "src/main.o", false, true},
      {"/src/**/*.o", "src/a/b/main.o", false, true},
      {"/src/**/*.o", "lib/main.o", false, false},
      // "?" and sets: one character each, a multi-byte one included, never "/".
      {"?.txt", "a.txt", false, true},
      {"?.txt", "あ.txt", false, true},
      {"?.txt", "ab.txt", false, false},
      {"a?b", "a/b", false, false},
      {"/a?b", "a-b", false, true},  // matched against the whole path, where a "/" could be in reach
      {"/a?b", "a/b", false, false},
      {"/a[!x]b", "a-b", false, true},
      {"/a[!x]b", "a/b", false, false},
      {"/a[!x]b", "a/b", true, false},
      {"/a[/-]b", "a/b", false, false},  // not even when the set names it
      {"**/x?y", "d/x/y", false, false},
      {"docs/???", "docs/a/b", false, false},
      {"*[!x]", "a/b", false, true},  // the name at any depth: "b"
      {"*??", "あ", false, false},
      {"[abc].txt", "b.txt", false, true},
      {"[abc].txt", "d.txt", false, false},
      {"[a-c].txt", "c.txt", false, true},
      {"[!a-c].txt", "c.txt", false, false},
      {"[!a-c].txt", "x.txt", false, true},
      {"[^a-c].txt", "x.txt", false, true},
      {"[]x].txt", "].txt", false, true},
      {"[あい]", "い", false, true},
      {"[a", "[a", false, true},  // a "[" without its "]" is a plain character
      {"file[|]name", "file|name", false, true},
      // Stars in several places.
      {"*a*b*", "xxaxxbxx", false, true},
      {"*a*b*", "xxbxxaxx", false, false},
      {"*.tar.*", "backup.tar.gz", false, true},
      {"*", "anything/at/all", false, true},
  };
  for (const Case& c : cases) {
    const ExcludeRules rules(Patterns({c.pattern}));
    EXPECT_EQ(rules.Excludes(std::string_view(c.path), c.folder), c.excluded)
        << "pattern " << c.pattern << ", path " << c.path << (c.folder ? " (folder)" : " (file)");
  }
}

TEST(ExcludeRules, NamesThatAreNotUtf8MatchByteForByte) {
  // "報告" in Shift_JIS, a name an old archive may hold: each byte that is no UTF-8 is one
  // character for "?".
  const std::string sjis = "\x95\xf1\x8d\x90.tmp";
  const auto native = [](const char* bytes) { return NativeText::FromNative(bytes); };
  const struct {
    QString pattern;
    bool excluded;
  } cases[] = {
      {QStringLiteral("*.tmp"), true},          {native("\x95\xf1*"), true},
      {native("??\x8d\x90.tmp"), true},         {native("?\x8d\x90.tmp"), false},
      {native("[\x95]\xf1\x8d\x90.tmp"), true}, {QStringLiteral("*.txt"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludeRules({c.pattern}).Excludes(std::string_view(sjis), false), c.excluded)
        << c.pattern.toStdString();
  }
}

TEST(ExcludeRules, AnyPatternOfTheListExcludes) {
  const ExcludeRules rules(Patterns({"*.tmp", "", "node_modules/", "/cache/"}));
  EXPECT_FALSE(rules.IsEmpty());
  const Case cases[] = {
      {"", "x.tmp", false, true},   {"", "a/node_modules", true, true},    {"", "cache", true, true},
      {"", "a/cache", true, false}, {"", "docs/report.odt", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules.Excludes(std::string_view(c.path), c.folder), c.excluded) << c.path;
}

TEST(ExcludeRules, AnEntryIsJudgedAloneNotByTheFoldersAboveIt) {
  // The walk never descends into an excluded folder, so what lies below one is never asked about.
  const ExcludeRules rules(Patterns({"node_modules/", "/cache/"}));
  EXPECT_FALSE(rules.Excludes(std::string_view("web/node_modules/x/index.js"), false));
}

TEST(ExcludeRules, NoPatternExcludesNothing) {
  for (const ExcludeRules& rules :
       {ExcludeRules(), ExcludeRules(Patterns({""})), ExcludeRules(Patterns({"/"}))}) {
    EXPECT_TRUE(rules.IsEmpty());
    EXPECT_FALSE(rules.Excludes(std::string_view("a"), false));
    EXPECT_FALSE(rules.Excludes(std::string_view("a/b"), true));
  }
}

}  // namespace
