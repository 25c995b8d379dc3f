// The program's private modules: parts of wexan-backup that only some of its starts need, built
// as shared objects and loaded when needed, so that a headless start maps none of the libraries
// they bring (the window's Qt Widgets, Gui, X11 and fonts; Qt DBus for desktop notifications).
// The executable and its modules share this header; a module exports one entry of the type named
// here under the symbol named here. Loading happens on the main thread, before or after a run.
#pragma once

#include <QString>

// What the window module offers: the version of the program it was built with, and the main
// window's event loop on the settings file `settingsFile` (the program's own one when empty),
// returning the exit code when the window has closed.
struct WindowModuleEntry {
  const char* version;
  int (*runWindowApp)(int argc, char** argv, const QString& settingsFile);
};

// What the notification module offers: the version of the program it was built with, and a
// desktop notification titled `summary` with `body`, false when no session bus or no service
// answered; and the same with one action offered under the label `action`: when the user takes it,
// `onAction(context)` is called from the event loop of the program, for as long as it runs one.
struct NoticeModuleEntry {
  const char* version;
  bool (*notifyDesktop)(const QString& summary, const QString& body);
  bool (*notifyWithAction)(const QString& summary, const QString& body, const QString& action,
                           void (*onAction)(void* context), void* context);
};

namespace PrivateModule {

inline constexpr char kWindowFile[] = "wexan-backup-window.so";
inline constexpr char kWindowEntry[] = "WexanWindowModuleEntry";
inline constexpr char kNoticeFile[] = "wexan-backup-notice.so";
inline constexpr char kNoticeEntry[] = "WexanNoticeModuleEntry";

// The module `fileName`, found relative to the running executable alone: beside it (a build
// folder, a portable copy), else in the package's folder of private libraries reached from the
// installed executable's folder. Loaded once and kept for the process's life. On success returns
// the entry exported as `entrySymbol` and leaves `failure` alone; on failure (no such file, one
// the loader refuses, one without the entry or of another version of the program) returns
// nullptr and stores the reason, in Japanese and with the module's path, in `failure`.
const void* Load(const char* fileName, const char* entrySymbol, QString& failure);

// Load for one of the entry types above.
template <class Entry>
const Entry* LoadEntry(const char* fileName, const char* entrySymbol, QString& failure) {
  return static_cast<const Entry*>(Load(fileName, entrySymbol, failure));
}

}  // namespace PrivateModule
