// The language the program speaks. Its own texts are Japanese, and Japanese is what it speaks
// unless the user's interface languages (QLocale::uiLanguages: LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) name English before Japanese; then the English translation built into the program is
// installed. Under the C or POSIX locale, and for every other language, the program stays
// Japanese. User-interface or run thread, before the first text is read.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace Translation {

// The language of `languages` (as QLocale::uiLanguages lists them, the preferred first): "en"
// when an English one comes before any Japanese one, else "ja".
QString Choose(const QStringList& languages);

// Installs on the running application the translation of the language the user's locale chooses,
// and, with `withQt`, Qt's own translation of its buttons and dialogs for it (the window's; the
// command line has none of Qt's texts). Returns the language installed, "en" or "ja".
QString Install(bool withQt);
// Installs the translation of `language` ("en" or "ja"), in place of the one installed before
// (tests run the windows in each language).
void Use(const QString& language, bool withQt);

// Counts the languages installed so far; every UiText is translated anew after a change.
int Generation();

}  // namespace Translation
