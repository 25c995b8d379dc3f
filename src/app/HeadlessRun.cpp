#include "HeadlessRun.h"

#include <cstdio>
#include <cstring>

#include "BackupRun.h"
#include "CommandTexts.h"
#include "ConsoleWindow.h"
#include "ExitStatus.h"
#include "RunNotice.h"

int RunHeadless(const HeadlessRun& run, const DRAVU_IniFile::PatternList& list, std::vector<bool> selected,
                RunResult* resultOut) {
  ConsoleWindow window(list.keys.value_or(QStringList()), list.names, std::move(selected),
                       run.continueOnError);
  ConsoleWindow::StopOnSignals();
  window.SetQuiet(run.quiet);
  window.SetStats(run.stats);
  window.SetUnattended(run.unattended);
  if (run.options.dryRun) window.Note(CommandTexts::kPreviewStart);
  const RunResult result = RunBackup(window, run.options);
  if (resultOut != nullptr) *resultOut = result;
  if (run.options.dryRun) window.Note(CommandTexts::kPreviewEnd);
  const int signal = result.outcome == RunOutcome::Aborted ? ConsoleWindow::StopSignal() : 0;
  const QString interrupted =
      signal == 0 ? QString() : CommandTexts::kStoppedBySignal.arg(QString::fromLatin1(sigabbrev_np(signal)));
  RunNotice::AfterRun(window, result, interrupted, run.offerLog);
  window.Finish();
  if (signal != 0) {
    // Stopped by a signal: said, and told by the status of a process that a signal ended.
    WriteLine(stderr, interrupted);
    return kInterruptedBySignal + signal;
  }
  if (result.outcome != RunOutcome::Completed) return kStopped;
  // Failures before skips: a script that accepts 4 for an unplugged drive must still see them.
  if (result.HasFailures()) return kCompletedWithFailures;
  if (result.skipped > 0) return kCompletedWithSkips;
  // A drive that is not connected is waited for: no failure, its own status.
  return result.driveAbsent > 0 ? kCompletedWithDriveAbsent : kCompleted;
}
