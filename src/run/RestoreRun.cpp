/*
 * Takes one restore from reading the point in time to telling its outcome, with each message and
 * question going through the window. RunRestore reads the point, lets the window turn it down,
 * asks before writing into the source, copies, and leaves the closing texts to Tell. Each way out
 * calls Release on the restore first, and the refusals, failures and results are shown only after
 * that; PointRead and the question come while the destination is still held.
 */
#include "RestoreRun.h"

#include "Common.h"
#include "UiText.h"

namespace {

// The texts of a restore, for the command line and the dialog alike.
const UiText kIntoSourceReplacingNothing{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "コピー元 %1 に、その時点のファイルを復元します。置き換えるファイルはありません。"
                      "よろしいですか？")};
const UiText kIntoSourceReplacing{
    "HistoryRestore",
    QT_TRANSLATE_NOOP(
        "HistoryRestore",
        "コピー元 %1 の次の %2 個のファイルを、その時点のものに置き換えます。よろしいですか？")};
const UiText kNotRestored{"HistoryRestore",
                          QT_TRANSLATE_NOOP("HistoryRestore", "次のファイルは復元できませんでした")};
// Has no full stop at its end, because kUnchanged, which begins with one, may be appended.
const UiText kRestored{"HistoryRestore",
                       QT_TRANSLATE_NOOP("HistoryRestore", "%1 個のファイル (%2) を %3 に復元しました")};
const UiText kUnchanged{"HistoryRestore",
                        QT_TRANSLATE_NOOP("HistoryRestore", "。%1 個のファイルはその時点のままでした")};

// Asks before a restore into the source, naming what it would replace; true to go on.
bool ConfirmIntoSource(HistoryRestore& restore, const PointInTime& point, const RestoreRequest& request,
                       RestoreWindow& window) {
  // The question is asked even when nothing would be replaced; only its wording changes.
  const QStringList replaced = restore.WouldReplace(point, request.paths);
  return replaced.isEmpty()
             ? window.Ask(kIntoSourceReplacingNothing.arg(request.target), {})
             : window.Ask(kIntoSourceReplacing.arg(request.target, QString::number(replaced.size())),
                          replaced);
}

// Tells how a copy of `point` that was not refused went.
RestoreOutcome Tell(const PointInTime& point, const RestoreResult& result, const QString& target,
                    RestoreWindow& window) {
  // Comes before the test for a stop, so that a stopped copy still names the files that failed.
  if (!result.failures.isEmpty()) window.ShowList(kNotRestored, result.failures);
  if (result.stopped) {
    window.ShowStopped(target);
    return RestoreOutcome::Stopped;
  }
  QString done = kRestored.arg(QString::number(result.files), Common::DataSizeText(result.bytes), target);
  if (result.unchanged > 0) done += kUnchanged.arg(result.unchanged);
  if (!point.notes.isEmpty()) done += window.NotExact();
  window.ShowDone(done);
  // Unchanged files do not count against the result, but a single note or failure makes it
  // Uncertain.
  return point.notes.isEmpty() && result.failures.isEmpty() ? RestoreOutcome::Restored
                                                            : RestoreOutcome::Uncertain;
}

}  // namespace

RestoreOutcome RunRestore(HistoryRestore& restore, const RestoreRequest& request, RestoreWindow& window) {
  // Read now, whatever was shown before: the destination may have changed since.
  PointInTime point;
  QString failure;
  switch (restore.Read(request.run, point, failure)) {
    case HistoryRestore::ReadResult::Read:
      break;
    case HistoryRestore::ReadResult::NotThere:
      restore.Release();
      window.Refuse(failure);
      return RestoreOutcome::Refused;
    case HistoryRestore::ReadResult::Failed:
      restore.Release();
      window.Fail(failure);
      return RestoreOutcome::Failed;
  }
  // No Refuse here: the window has already said why.
  if (!window.PointRead(point)) {
    restore.Release();
    return RestoreOutcome::Refused;
  }
  // The order matters: without mayBeSource neither the source test nor the question is reached,
  // and CopyInto is given the same flag.
  if (request.mayBeSource && restore.IsSource(request.target) &&
      !ConfirmIntoSource(restore, point, request, window)) {
    restore.Release();
    return RestoreOutcome::Declined;
  }
  window.CopyStarting();
  const RestoreResult result =
      restore.CopyInto(point, request.paths, request.target, request.mayBeSource,
                       [&window](const RestoreProgress& progress) { return window.CopyProgress(progress); });
  restore.Release();
  // Called before the refusal is looked at, so that each CopyStarting is matched whether or not
  // anything was copied.
  window.CopyEnded();
  if (!result.refusal.isEmpty()) {
    window.Fail(result.refusal);
    return RestoreOutcome::Failed;
  }
  return Tell(point, result, request.target, window);
}
