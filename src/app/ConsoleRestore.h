// The restore's window on a terminal or a log file (RunRestore): its progress and messages on
// standard error as a run's (ConsoleWindow), the paths of the command line checked against the
// point read, the point's notes said before the copy, and how it went. A refusal or a failure is
// kept for the caller, who says it as the command line says its own. Single-threaded.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "ConsoleWindow.h"
#include "RestoreWindow.h"

class ConsoleRestore final : public RestoreWindow {
 public:
  // `console` shows the progress and the messages; `paths` are those of the command line, as the
  // tree has them. Both must outlive the object.
  ConsoleRestore(ConsoleWindow& console, const std::vector<std::string>& paths);
  ConsoleRestore(const ConsoleRestore&) = delete;
  ConsoleRestore& operator=(const ConsoleRestore&) = delete;

  // Why nothing was restored (a refusal, or a failure), once the restore has ended so; empty else.
  const QString& Reason() const { return m_reason; }

  void Refuse(const QString& reason) override;
  void Fail(const QString& failure) override;
  bool PointRead(const PointInTime& point) override;
  bool Ask(const QString& sentence, const QStringList& items) override;
  bool CopyProgress(const RestoreProgress& progress) override;
  void CopyEnded() override;
  void ShowList(const QString& sentence, const QStringList& items) override;
  void ShowStopped(const QString& target) override;
  void ShowDone(const QString& text) override;
  QString NotExact() const override;

 private:
  ConsoleWindow& m_console;
  const std::vector<std::string>& m_paths;
  QString m_reason;
};
