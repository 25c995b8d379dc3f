/*
 * Brings one autostart entry on disk into line with the schedules in a settings file, and can
 * start the monitor directly. Update opens the settings anew on each call, derives the entry's
 * file name from the settings path, and touches the disk only when the entry's presence or text
 * differs from what is wanted. It doesn't start the monitor itself: callers combine its outcome
 * with StartMonitor. No state is kept between calls.
 */
#include "MonitorAutostart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "Common.h"
#include "DRAVU_IniFile.h"

namespace MonitorAutostart {

namespace {

// One argument of an Exec key as the desktop entry specification quotes it: in double quotes when
// it holds a reserved character, with ", `, $ and \ escaped inside them; then, as every string
// value, each backslash doubled, and each % doubled for the field codes.
QString ExecArgument(const QString& argument) {
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument has to become "" or it would disappear from the command line.
  bool quote = argument.isEmpty();
  for (const QChar c : argument) quote = quote || kReserved.contains(c);
  QString text;
  if (quote) {
    text = u'"';
    for (const QChar c : argument) {
      if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') text += u'\\';
      text += c;
    }
    text += u'"';
  } else {
    text = argument;
  }
  // This must follow the quoting, so that the backslashes added there are doubled too: a $ becomes
  // \$ above and \\$ here, and a single backslash ends up as four.
  text.replace(u'\\', QStringLiteral("\\\\"));
  text.replace(u'%', QStringLiteral("%%"));
  return text;
}

bool AnyScheduled(const QString& settingsFile) {
  const DRAVU_IniFile store(settingsFile);
  const DRAVU_IniFile::PatternList list = store.GetPatternList();
  for (const DRAVU_IniFile::Pattern& pattern : store.GetPatterns(list.keys.value_or(QStringList()))) {
    if (!pattern.automation.schedule.IsNone()) return true;
  }
  return false;
}

}  // namespace

QString Folder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("autostart"));
}

QString EntryFile(const QString& settingsFile, const QString& folder) {
  // The path is made absolute but links are not resolved, so a file reached through a symbolic
  // link gets an entry of its own. Changing this derivation would orphan entries already written,
  // since Update looks only under the computed name.
  const QByteArray path = QFileInfo(settingsFile).absoluteFilePath().toUtf8();
  const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
  return QDir(folder.isEmpty() ? Folder() : folder)
      .filePath(QStringLiteral("wexan-backup-monitor-%1.desktop").arg(QString::fromLatin1(hash)));
}

QString EntryText(const QString& program, const QString& settingsFile) {
  const QString exec = ExecArgument(program) + QStringLiteral(" --monitor --at-login --settings ") +
                       ExecArgument(QFileInfo(settingsFile).absoluteFilePath());
  // A single arg call fills %1 and does not scan the inserted text again, so percent signs in the
  // paths survive.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Wexan File Backup の自動実行\n"
             "Name[en]=Wexan File Backup automatic runs\n"
             "Comment=パターンの自動実行の予定どおりにバックアップします\n"
             "Comment[en]=Backs up the patterns as their schedules say\n"
             "Exec=%1\n"
             "Icon=wexan-backup\n"
             "Terminal=false\n"
             "NoDisplay=true\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(exec);
}

Outcome Update(const QString& program, const QString& settingsFile, const QString& folder) {
  Outcome outcome;
  outcome.scheduled = AnyScheduled(settingsFile);
  const QString file = EntryFile(settingsFile, folder);
  if (!outcome.scheduled) {
    if (!QFileInfo::exists(file)) return outcome;
    QFile entry(file);
    if (!entry.remove()) {
      outcome.error = entry.errorString() + QStringLiteral(": ") + file;
      return outcome;
    }
    outcome.changed = true;
    return outcome;
  }
  const QByteArray text = EntryText(program, settingsFile).toUtf8();
  QFile current(file);
  // A missing or unreadable entry fails to open and falls through to the rewrite; identical bytes
  // leave changed false.
  if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return outcome;
  current.close();
  // The result is not checked here, because a folder that could not be made shows up as the open
  // error below.
  QDir().mkpath(QFileInfo(file).absolutePath());
  // QSaveFile replaces the entry only on commit, so a failed write leaves the old one whole.
  QSaveFile entry(file);
  if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit()) {
    outcome.error = entry.errorString() + QStringLiteral(": ") + file;
    return outcome;
  }
  outcome.changed = true;
  return outcome;
}

bool StartMonitor(const QString& program, const QString& settingsFile) {
  QProcess monitor;
  monitor.setProgram(program);
  // Unlike the login entry, this start passes no --at-login.
  monitor.setArguments({QStringLiteral("--monitor"), QStringLiteral("--settings"),
                        QFileInfo(settingsFile).absoluteFilePath()});
  monitor.setStandardInputFile(QProcess::nullDevice());
  return monitor.startDetached();
}

}  // namespace MonitorAutostart
