/*
 * Turns exclusion patterns into token sequences once, then tests paths against them without
 * changing anything. The constructor sends each pattern through Compile, which trims the outer
 * slashes into flags, has the rest split into tokens and picks a plain comparison where one will
 * do. Excludes asks RuleMatches rule by rule until one matches; RuleMatches chooses the text to
 * compare (the last name, the whole path or its tails) and Match walks the tokens over it.
 * Patterns and paths are both native bytes, read through NextChar where a whole character counts,
 * so "?" and sets never split a valid UTF-8 sequence.
 */
#include "ExcludeRules.h"

#include <algorithm>

#include "NativeText.h"

namespace {

// The character at the start of `s` (not empty) and its length in bytes: a valid UTF-8 sequence,
// or a byte that is not part of one as U+DC00 + the byte (a value no valid sequence has).
std::pair<char32_t, std::size_t> NextChar(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  const auto escaped = std::pair<char32_t, std::size_t>{0xDC00u + lead, 1};
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return escaped;
  }
  // The length is tested first, so that byte(1) exists. A sequence cut short or malformed gives up
  // its lead byte alone, so callers still move on by one byte.
  if (s.size() < length || byte(1) < low || byte(1) > high) return escaped;
  // The mask keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives
  // U+00E9.
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return escaped;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, length};
}

}  // namespace

ExcludeRules::ExcludeRules(const QStringList& patterns) {
  for (const QString& pattern : patterns) {
    if (pattern.isEmpty()) continue;
    Rule rule = Compile(NativeText::ToNative(pattern).toStdString());
    // A pattern of slashes alone leaves no tokens and is dropped, so each rule kept has at least
    // one.
    if (!rule.tokens.empty()) m_rules.push_back(std::move(rule));
  }
}

ExcludeRules::Rule ExcludeRules::Compile(const std::string& pattern) {
  Rule rule;
  std::string_view p(pattern);
  while (!p.empty() && p.back() == '/') {
    rule.foldersOnly = true;
    p.remove_suffix(1);
  }
  while (!p.empty() && p.front() == '/') {
    rule.anchored = true;
    p.remove_prefix(1);
  }
  if (p.empty()) return rule;
  // Judged after the trimming, so "node_modules/" is still matched by name. "**" counts because it
  // may cross levels, which a last name does not have.
  rule.wholePath =
      rule.anchored || p.find('/') != std::string_view::npos || p.find("**") != std::string_view::npos;
  rule.tokens = Tokens(p);
  if (!rule.wholePath) SetShortcut(rule);
  return rule;
}

std::vector<ExcludeRules::Token> ExcludeRules::Tokens(std::string_view p) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '*') {
      i = StarsAt(p, i, tokens);
    } else if (c == '?') {
      tokens.push_back(Token{Token::Kind::AnyChar, false, {}, {}});
      ++i;
    } else if (c == '[' && SetAt(p, i, tokens)) {
      // `i` is past the set.
    } else {
      // A plain character, a "[" without its "]" too, joins the literal before it.
      if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) tokens.push_back({});
      // Appended byte by byte, a multi-byte character comes together again in one literal.
      // SetShortcut relies on this merging: "*.tmp" must be exactly a Star and one Literal.
      tokens.back().text.append(p.substr(i, 1));
      ++i;
    }
  }
  return tokens;
}

std::size_t ExcludeRules::StarsAt(std::string_view p, std::size_t i, std::vector<Token>& tokens) {
  std::size_t end = i;
  while (end < p.size() && p[end] == '*') ++end;
  Token star;
  if (end - i == 1) {
    star.kind = Token::Kind::Star;
  } else if ((i == 0 || p[i - 1] == '/') && end < p.size() && p[end] == '/') {
    star.kind = Token::Kind::AnyFolders;
    ++end;  // the "/" belongs to it
  } else {
    star.kind = Token::Kind::AnyRun;
  }
  tokens.push_back(std::move(star));
  return end;
}

bool ExcludeRules::SetAt(std::string_view p, std::size_t& i, std::vector<Token>& tokens) {
  // A set: "[" ["!" or "^"] members "]", where a "]" right at the start is a member. A "["
  // without its "]" is no set.
  Token set;
  set.kind = Token::Kind::Set;
  std::size_t j = i + 1;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    set.negate = true;
    ++j;
  }
  for (bool first = true; j < p.size(); first = false) {
    if (p[j] == ']' && !first) {
      tokens.push_back(std::move(set));
      i = j + 1;
      return true;
    }
    const auto [from, fromLength] = NextChar(p.substr(j));
    j += fromLength;
    char32_t to = from;
    // A "-" right before the "]" is a member itself: "[a-]" holds "a" and "-".
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
      const auto [last, lastLength] = NextChar(p.substr(j + 1));
      to = last;
      j += 1 + lastLength;
    }
    // Ordered here, so "[z-a]" means the same as "[a-z]" and Match can rely on first <= second.
    set.ranges.emplace_back(std::min(from, to), std::max(from, to));
  }
  // `i` and `tokens` are untouched here, which lets Tokens take the "[" as a plain character.
  return false;
}

void ExcludeRules::SetShortcut(Rule& rule) {
  const std::vector<Token>& tokens = rule.tokens;
  if (tokens.size() == 1 && tokens[0].kind == Token::Kind::Literal) {
    rule.shortcut = Rule::Shortcut::Exact;
    rule.literal = tokens[0].text;
  } else if (tokens.size() == 2 && tokens[0].kind == Token::Kind::Star && tokens[1].kind == Token::Kind::Literal) {
    rule.shortcut = Rule::Shortcut::Suffix;
    rule.literal = tokens[1].text;
  }
}

// Matches the tokens from `t` on against all of `text`; a wildcard run tries its possible ends by
// recursion on the next token, so the depth is bounded by the number of tokens.
bool ExcludeRules::Match(const std::vector<Token>& tokens, std::size_t t, std::string_view text) {
  for (; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    switch (token.kind) {
      case Token::Kind::Literal:
        if (!text.starts_with(token.text)) return false;
        text.remove_prefix(token.text.size());
        break;
      case Token::Kind::AnyChar:
      case Token::Kind::Set: {
        // Tested before the set is looked at, so a negated set such as "[!a]" does not match "/"
        // either.
        if (text.empty() || text.front() == '/') return false;
        const auto [c, length] = NextChar(text);
        if (token.kind == Token::Kind::Set) {
          const bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                      [c = c](const auto& r) { return c >= r.first && c <= r.second; });
          if (in == token.negate) return false;
        }
        text.remove_prefix(length);
        break;
      }
      case Token::Kind::Star: {
        // The star reaches to the next "/" or, where find gives npos, to the end of the text.
        const std::size_t level = std::min(text.find('/'), text.size());
        if (t + 1 == tokens.size()) return level == text.size();
        // Only the places where what follows can start are tried: a literal's first occurrence
        // within the level, else every character boundary.
        const Token& next = tokens[t + 1];
        for (std::size_t i = 0; i <= level;) {
          if (next.kind == Token::Kind::Literal) {
            i = text.find(next.text, i);
            if (i == std::string_view::npos || i > level) return false;
          }
          if (Match(tokens, t + 1, text.substr(i))) return true;
          if (i == level) return false;
          // The first occurrence need not be the right one: for "*a" on "aba", the "a" at 0 leaves
          // "ba" over, and the search goes on to the one at 2.
          i += NextChar(text.substr(i)).second;
        }
        return false;
      }
      case Token::Kind::AnyRun:
        if (t + 1 == tokens.size()) return true;
        for (std::size_t i = 0; i <= text.size(); i += NextChar(text.substr(i)).second) {
          if (Match(tokens, t + 1, text.substr(i))) return true;
          // Leaves before the step, as NextChar needs a character to read; the empty rest has been
          // tried by then.
          if (i == text.size()) break;
        }
        return false;
      case Token::Kind::AnyFolders:
        // No level at all is tried first, then the text after each "/": for "x/y/b" these are
        // "x/y/b", "y/b" and "b".
        if (Match(tokens, t + 1, text)) return true;
        for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
             slash = text.find('/', slash + 1)) {
          if (Match(tokens, t + 1, text.substr(slash + 1))) return true;
        }
        return false;
    }
  }
  // Text left over is no match: a literal "docs/x" does not match "docs/x.bak".
  return text.empty();
}

bool ExcludeRules::RuleMatches(const Rule& rule, std::string_view relative, bool isFolder) {
  if (rule.foldersOnly && !isFolder) return false;
  if (!rule.wholePath) {
    const std::size_t slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    switch (rule.shortcut) {
      case Rule::Shortcut::Exact:
        return name == rule.literal;
      case Rule::Shortcut::Suffix:
        return name.ends_with(rule.literal);
      case Rule::Shortcut::None:
        return Match(rule.tokens, 0, name);
    }
  }
  if (Match(rule.tokens, 0, relative)) return true;
  if (rule.anchored) return false;
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    if (Match(rule.tokens, 0, relative.substr(slash + 1))) return true;
  }
  return false;
}

// One matching rule is enough and none can bring an entry back, so the order of the patterns does
// not affect the answer.
bool ExcludeRules::Excludes(std::string_view relative, bool isFolder) const {
  return std::any_of(m_rules.begin(), m_rules.end(),
                     [&](const Rule& rule) { return RuleMatches(rule, relative, isFolder); });
}
