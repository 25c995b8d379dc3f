// A pattern's exclusion list, compiled once and asked per entry of a walk: is this entry, named by
// its path below the source root, left out of the run? Forms: "*.tmp", "~$*" (a name at any
// depth), "node_modules/" (a trailing "/": folders only), "/cache/" (a leading "/": at the root
// only), "docs/*.bak" (a "/" inside: the path's last levels), "**" (any levels). An immutable
// object; safe to share between threads once built.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

class ExcludeRules {
 public:
  // No pattern: nothing is excluded.
  ExcludeRules() = default;
  // The patterns, one per entry; empty entries are ignored, every other character counts (blanks
  // too). Wildcards: "*" any run of characters within one level, "?" one character, "[abc]",
  // "[a-z]", "[!abc]" one character of (or not of) a set, "**" any run across levels; "**/" at the
  // start or after a "/" stands for any number of levels, none included ("a/**/b" matches "a/b").
  // A pattern without "/" (a trailing one aside) and without "**" matches the entry's name at any
  // depth; one with a leading "/" matches the whole path from the root; any other matches the
  // path's last levels ("docs/*.bak" matches "docs/x.bak" and "old/docs/x.bak").
  explicit ExcludeRules(const QStringList& patterns);

  bool IsEmpty() const { return m_rules.empty(); }

  // True when the entry at `relative` (native bytes, "/"-separated, no leading "/"; a folder when
  // `isFolder`) is excluded by a pattern. Looks at the entry alone: a walk that does not descend
  // into excluded folders needs no more.
  bool Excludes(std::string_view relative, bool isFolder) const;

 private:
  struct Token {
    enum class Kind : unsigned char {
      Literal,     // `text`, byte for byte
      AnyChar,     // "?": one character, not "/"
      Set,         // "[...]": one character, not "/", in (or, `negate`, not in) `ranges`
      Star,        // "*": any run within one level
      AnyRun,      // "**": any run, "/" included
      AnyFolders,  // "**/": nothing, or any run that ends in "/"
    };
    Kind kind = Kind::Literal;
    bool negate = false;
    std::string text;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  struct Rule {
    std::vector<Token> tokens;
    bool foldersOnly = false;
    bool anchored = false;   // from the root only
    bool wholePath = false;  // matched against levels, not the last name alone
    // A pattern that is a plain name or "*" + a plain tail ("*.tmp"): answered by a comparison.
    enum class Shortcut : unsigned char { None, Exact, Suffix } shortcut = Shortcut::None;
    std::string literal;  // the name, or the tail
  };

  static Rule Compile(const std::string& pattern);
  // The tokens of a pattern without its anchoring and trailing "/".
  static std::vector<Token> Tokens(std::string_view pattern);
  // The run of stars at `i` as one token; returns where it ends.
  static std::size_t StarsAt(std::string_view pattern, std::size_t i, std::vector<Token>& tokens);
  // The set that starts with the "[" at `i` as one token, `i` moved past it; false (nothing added)
  // when the "[" has no "]" and is a plain character.
  static bool SetAt(std::string_view pattern, std::size_t& i, std::vector<Token>& tokens);
  // A plain name or "*" + a plain tail is answered by a comparison.
  static void SetShortcut(Rule& rule);
  static bool Match(const std::vector<Token>& tokens, std::size_t t, std::string_view text);
  static bool RuleMatches(const Rule& rule, std::string_view relative, bool isFolder);

  std::vector<Rule> m_rules;
};
