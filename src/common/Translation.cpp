/*
 * Chooses between Japanese and English, swaps the translators installed on the application and
 * serves the cached texts of UiText. Use removes the old translators, loads the new one and then
 * raises the generation; UiText::Text compares that number with its own and translates again when
 * they differ.
 */
#include "Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <mutex>

#include "UiText.h"

namespace Translation {
namespace {

// The program's translations, built into it as resources, and Qt's own.
constexpr char kOwnFolder[] = ":/translations";

// Starts at 1 because a UiText holds 0 until its first translation, so the first read finds a
// difference.
std::atomic<int> g_generation{1};
std::mutex g_translating;

struct Installed {
  std::unique_ptr<QTranslator> own;
  std::unique_ptr<QTranslator> qt;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

void Remove(std::unique_ptr<QTranslator>& translator) {
  if (!translator) return;
  // The application keeps only a plain pointer, so the translator is taken out before it is
  // destroyed.
  QCoreApplication::removeTranslator(translator.get());
  translator.reset();
}

// Loads `file` from `folder` and installs it; nothing when it cannot be loaded.
std::unique_ptr<QTranslator> Load(const QString& file, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(file, folder)) return nullptr;
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

}  // namespace

QString Choose(const QStringList& languages) {
  for (const QString& language : languages) {
    const QString name = language.toLower();
    if (name == u"ja" || name.startsWith(u"ja-") || name.startsWith(u"ja_")) return QStringLiteral("ja");
    if (name == u"en" || name.startsWith(u"en-") || name.startsWith(u"en_")) return QStringLiteral("en");
  }
  return QStringLiteral("ja");
}

QString Install(bool withQt) {
  const QString language = Choose(QLocale::system().uiLanguages());
  Use(language, withQt);
  return language;
}

void Use(const QString& language, bool withQt) {
  Installed& installed = Current();
  Remove(installed.own);
  Remove(installed.qt);
  if (language == u"en") {
    // Qt's own texts are English already.
    installed.own = Load(QStringLiteral("wexan-backup_en"), QString::fromLatin1(kOwnFolder));
  } else if (withQt) {
    installed.qt = Load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  // Raised last: a thread that saw the new number earlier could translate with the old translators
  // and keep that text as current.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

int Generation() { return g_generation.load(std::memory_order_acquire); }

}  // namespace Translation

const QString& UiText::Text() const {
  const int now = Translation::Generation();
  if (m_generation.load(std::memory_order_acquire) != now) {
    std::lock_guard lock(Translation::g_translating);
    // Another thread may have translated the text while this one waited for the lock; writing
    // m_text again would disturb readers that already passed the check above without locking.
    if (m_generation.load(std::memory_order_relaxed) != now) {
      m_text = QCoreApplication::translate(m_context, m_source);
      m_generation.store(now, std::memory_order_release);
    }
  }
  return m_text;
}
