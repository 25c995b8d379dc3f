// The texts the user reads, written in the program's own language, Japanese, and shown in the
// language the program chose at its start (Translation::Install): the source text is the key of
// its translation. A UiText is defined once, as a constant beside the other texts of its part of
// the program, with the context its translation is found under; it is translated at its first use
// and kept, so a text used once a file costs no look-up a file. Safe to read from any thread.
#pragma once

#include <QString>
#include <atomic>
#include <utility>

class UiText {
 public:
  // `context` and `source` are string literals: the text is written as
  //   inline const UiText kName{"Context", QT_TRANSLATE_NOOP("Context", "テキスト")};
  // so that lupdate finds it under its context.
  constexpr UiText(const char* context, const char* source) : m_context(context), m_source(source) {}
  UiText(const UiText&) = delete;
  UiText& operator=(const UiText&) = delete;

  // The text in the language chosen.
  const QString& Text() const;
  operator const QString&() const { return Text(); }
  template <typename... Args>
  QString arg(Args&&... args) const {
    return Text().arg(std::forward<Args>(args)...);
  }

 private:
  const char* m_context;
  const char* m_source;
  mutable QString m_text;
  // The Translation::Generation the text was translated in; 0: not yet.
  mutable std::atomic<int> m_generation{0};
};

inline QString operator+(const UiText& text, const QString& more) { return text.Text() + more; }
inline QString operator+(const QString& before, const UiText& text) { return before + text.Text(); }
inline QString operator+(const UiText& text, QChar more) { return text.Text() + more; }
inline QString operator+(QChar before, const UiText& text) { return before + text.Text(); }
