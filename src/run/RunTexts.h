// The texts of the backup run: status texts, run log line parts and messages, used exactly as
// the user sees them, in Japanese or in the user's language (UiText). Shared by the copy phase
// and the clean-up phases. A comment starting with "//:" is for the translator.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "UiText.h"

namespace RunTexts {

// A text of the run, translated under the context "RunTexts".
struct RunText : UiText {
  constexpr RunText(const char* source) : UiText("RunTexts", source) {}  // NOLINT: written as a literal
};

// Status texts.
inline const RunText kReadingSource{QT_TRANSLATE_NOOP("RunTexts", "コピー元情報取得中")};
inline const RunText kDeletingFiles{QT_TRANSLATE_NOOP("RunTexts", "不要ファイル削除中")};
inline const RunText kDeletingFolders{QT_TRANSLATE_NOOP("RunTexts", "不要フォルダ削除中")};
inline const RunText kAligningFolderTimes{QT_TRANSLATE_NOOP("RunTexts", "サブフォルダ タイムスタンプ整合中")};
// While the pattern's changes are brought to the disk, before its end line.
inline const RunText kWritingToDisk{QT_TRANSLATE_NOOP("RunTexts", "ディスクへ書き込み中")};

// Run log line parts.
inline const QString kFrame = QStringLiteral("◆◆◆ ");
inline const QString kStart = QStringLiteral(" ◆◆◆ Start : ");
inline const QString kEnd = QStringLiteral(" ◆◆◆ End : ");
inline const RunText kUpdated{QT_TRANSLATE_NOOP("RunTexts", "更新: ")};
inline const RunText kAdded{QT_TRANSLATE_NOOP("RunTexts", "追加: ")};
inline const RunText kDeleted{QT_TRANSLATE_NOOP("RunTexts", "削除: ")};
inline const RunText kFolderDeleted{QT_TRANSLATE_NOOP("RunTexts", "Folder削除: ")};
// A source folder that could not be read: the pattern deletes nothing.
inline const RunText kUnreadableFolder{QT_TRANSLATE_NOOP("RunTexts", "読み取れないフォルダ: ")};
// The destination spelled an entry differently in letter case alone: renamed to the source's
// spelling ("名前変更: old → new").
inline const RunText kRenamed{QT_TRANSLATE_NOOP("RunTexts", "名前変更: ")};
inline const QString kRenamedTo = QStringLiteral(" → ");
// A source name the destination cannot hold beside another that differs in letter case alone:
// "名前の衝突: name (other と大文字・小文字だけが違います)".
inline const RunText kCollision{
    QT_TRANSLATE_NOOP("RunTexts", "名前の衝突: %1 (%2 と大文字・小文字だけが違います)")};
// A source file that went away between the walk and its copy: nothing was copied.
inline const RunText kSourceGone{QT_TRANSLATE_NOOP("RunTexts", "コピー元から消えたファイル: ")};
// A surplus file or folder that was already gone when its deletion came.
inline const RunText kFileAlreadyGone{QT_TRANSLATE_NOOP("RunTexts", "既に無いファイル: ")};
inline const RunText kFolderAlreadyGone{QT_TRANSLATE_NOOP("RunTexts", "既に無いフォルダ: ")};
// With a history folder: a file replaced or found surplus, and a surplus folder, moved into the
// history instead of being overwritten or deleted.
inline const RunText kMovedToHistory{QT_TRANSLATE_NOOP("RunTexts", "履歴へ移動: ")};
inline const RunText kFolderMovedToHistory{QT_TRANSLATE_NOOP("RunTexts", "Folder履歴へ移動: ")};
// At the end of a completed run, for each history folder where run folders were removed: %1 how
// many, %2 the folder.
inline const RunText kHistoryPruned{QT_TRANSLATE_NOOP("RunTexts", "古い履歴を削除: %1 件 (%2)")};

// The first and the last line of a preview from the window.
inline const RunText kPreviewStart{
    QT_TRANSLATE_NOOP("RunTexts", "プレビュー: 何も変更せずに、実行したときのログを表示します")};
inline const RunText kPreviewEnd{
    QT_TRANSLATE_NOOP("RunTexts", "プレビューを終わりました: 何も変更していません")};
// After each failure question, whatever the answer, and for each item not tried below a
// destination folder that could not be made: what was not done, on a line of its own.
inline const RunText kCopyNotDone{QT_TRANSLATE_NOOP("RunTexts", "コピーできませんでした: ")};
inline const RunText kRenameNotDone{QT_TRANSLATE_NOOP("RunTexts", "名前を変更できませんでした: ")};
inline const RunText kDeleteNotDone{QT_TRANSLATE_NOOP("RunTexts", "削除できませんでした: ")};
inline const RunText kMoveNotDone{QT_TRANSLATE_NOOP("RunTexts", "履歴へ移動できませんでした: ")};
inline const RunText kTimeNotSet{QT_TRANSLATE_NOOP("RunTexts", "日時を設定できませんでした: ")};
inline const RunText kDiskNotWritten{QT_TRANSLATE_NOOP("RunTexts", "ディスクへ書き込めませんでした: ")};
// The history's record of a run could not be written (its file named): a restore cannot rely on
// it from there on.
inline const RunText kRecordNotWritten{QT_TRANSLATE_NOOP("RunTexts", "履歴の記録を書き込めませんでした: ")};
// A pattern's summary at its end: %1 files copied, %2 their bytes, %3 deleted, %4 moved to the
// history, %5 failed, %6 the time it took. The failures come first: where the line is cut short
// (the window's status bar), they still show.
inline const RunText kPatternSummary{QT_TRANSLATE_NOOP(
    "RunTexts", "失敗 %5 件、コピー %1 件 (%2)、削除 %3 件、履歴へ移動 %4 件、所要時間 %6")};
// The summary of a pattern that a stop ended (the window's stop, a signal): %1 the status line
// as the stop found it (the counter of the copies, "812/10003", or the phase), %2 the summary.
inline const RunText kStoppedSummary{QT_TRANSLATE_NOOP("RunTexts", "実行を中止しました (%1): %2")};

// Messages.
inline const RunText kSelectPattern{QT_TRANSLATE_NOOP("RunTexts", "実行するパターンを選択して下さい")};
// A key that no pattern has, given on the command line to run, to list the history of or to
// restore: %1 the key.
inline const RunText kNoSuchPattern{QT_TRANSLATE_NOOP("RunTexts", "このキーのパターンはありません: %1")};
inline const RunText kDoesNotExist{QT_TRANSLATE_NOOP("RunTexts", " が存在しません")};
// After kDoesNotExist when the run skips the pattern and goes on (RunOptions::skipMissingFolders).
inline const RunText kSkippingPattern{QT_TRANSLATE_NOOP("RunTexts", "。このパターンを飛ばして次へ進みます")};
inline const RunText kCopyFailed{QT_TRANSLATE_NOOP("RunTexts", "コピーに失敗しました。処理を継続しますか？")};
inline const RunText kDeleteFailed{QT_TRANSLATE_NOOP("RunTexts", "削除に失敗しました。処理を継続しますか？")};
inline const RunText kCompleted{QT_TRANSLATE_NOOP("RunTexts", "完了しました")};
inline const RunText kMoveFailed{
    QT_TRANSLATE_NOOP("RunTexts", "履歴への移動に失敗しました。処理を継続しますか？")};
// The pattern's record beside its run folder of the history (what the run added, renamed and moved
// there) could not be made or written: a restore cannot then tell what the run did.
inline const RunText kRecordFailed{
    QT_TRANSLATE_NOOP("RunTexts", "履歴の記録の書き込みに失敗しました。処理を継続しますか？")};
// A destination folder whose modification time could not be set to its source folder's.
inline const RunText kFolderTimeFailed{
    QT_TRANSLATE_NOOP("RunTexts", "フォルダの日時の設定に失敗しました。処理を継続しますか？")};
// A file system the pattern changed could not be synced, or met a write-back error.
inline const RunText kDiskWriteFailed{
    QT_TRANSLATE_NOOP("RunTexts", "ディスクへの書き込みに失敗しました。処理を継続しますか？")};

// Refusals: the first %1 is the source folder, %2 the destination folder, as the settings read.
inline const RunText kSourceInsideDestination{
    QT_TRANSLATE_NOOP("RunTexts",
                      "%1 は %2 と同じか、その中にあるフォルダです。"
                      "削除されたファイルはコピー先からも削除する場合、このパターンは実行できません")};
inline const RunText kDestinationInsideSource{QT_TRANSLATE_NOOP(
    "RunTexts", "%2 は %1 のサブフォルダです。サブフォルダもコピーする場合、このパターンは実行できません")};
// The deletion guard: %1 the count, %2 the files, %3 the folders, %4 the limit, %5 the
// destination folder.
inline const RunText kDeleteLimitExceeded{
    QT_TRANSLATE_NOOP("RunTexts",
                      "削除する項目が %1 件 (ファイル %2 件、フォルダ %3 件) あり、上限の %4 件を超えるため、"
                      "%5 からは何も削除しませんでした")};
// Before a pattern that would remove more than half of its destination's files: %1 the
// destination, %2 the files the walk saw there, %3 those the run would delete or move into the
// history.
inline const RunText kMassDeletionQuestion{
    QT_TRANSLATE_NOOP("RunTexts",
                      "%1 のファイル %2 件のうち %3 件を削除 (履歴があれば履歴へ移動) します。"
                      "コピー元のフォルダが正しいか確認して下さい。\r続行しますか？")};
// The history folder %1 against the source %2 or the destination %2.
inline const RunText kHistoryInsideSource{QT_TRANSLATE_NOOP(
    "RunTexts", "履歴フォルダ %1 は %2 と同じか、その中にあるフォルダです。このパターンは実行できません")};
inline const RunText kHistoryHoldsDestination{QT_TRANSLATE_NOOP(
    "RunTexts", "履歴フォルダ %1 は %2 と同じか、それを含むフォルダです。このパターンは実行できません")};
// The destination's drive, found by its file system: %1 the destination the settings name, %2
// where the drive shows it now (a log line); %1 the drive's name (its label, else its UUID), %2
// the destination.
inline const RunText kDriveElsewhere{QT_TRANSLATE_NOOP("RunTexts", "%1 は %2 にあります")};
inline const RunText kDriveNotConnected{QT_TRANSLATE_NOOP(
    "RunTexts", "コピー先のドライブ %1 が接続されていません (%2)。このパターンを飛ばします")};
// Another drive (or no drive) at the destination's place: it is never written to.
inline const RunText kOtherDriveAtDestination{QT_TRANSLATE_NOOP(
    "RunTexts",
    "%2 にあるのはコピー先のドライブ %1 ではないため、書き込みません。このパターンを飛ばします")};
// Another run holds the destination folder %1.
inline const RunText kDestinationBusy{QT_TRANSLATE_NOOP(
    "RunTexts", "%1 は別の実行中のバックアップが使用しています。このパターンは実行できません")};
// The folder %1 could not be opened; %2 the system's reason.
inline const RunText kCannotOpenFolder{QT_TRANSLATE_NOOP("RunTexts", "%1 を開けません: %2")};
// Before the completion message, each followed by the items it names, one per line.
inline const RunText kUnreadableSummary{QT_TRANSLATE_NOOP(
    "RunTexts", "次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません")};
// Before the completion message when something failed: %1 the counts of each kind that failed
// (kFailedCopies and the like, as one List), then the first of them, one per line.
inline const RunText kFailureSummary{QT_TRANSLATE_NOOP("RunTexts", "次の項目は失敗しました (%1)")};
//: Between two items of a list within a sentence: the counts of kFailureSummary's list,
//: "コピー 1 件、削除 2 件", or the runs a history holds.
inline const RunText kListSeparator{QT_TRANSLATE_NOOP("RunTexts", "、")};
// `items` as one list within a sentence, kListSeparator between two.
inline QString List(const QStringList& items) { return items.join(kListSeparator.Text()); }
inline const RunText kFailedCopies{QT_TRANSLATE_NOOP("RunTexts", "コピー %1 件")};
inline const RunText kFailedRenames{QT_TRANSLATE_NOOP("RunTexts", "名前の変更 %1 件")};
inline const RunText kFailedDeletions{QT_TRANSLATE_NOOP("RunTexts", "削除 %1 件")};
inline const RunText kFailedMoves{QT_TRANSLATE_NOOP("RunTexts", "履歴への移動 %1 件")};
inline const RunText kFailedTimes{QT_TRANSLATE_NOOP("RunTexts", "フォルダの日時 %1 件")};
inline const RunText kFailedDiskWrites{QT_TRANSLATE_NOOP("RunTexts", "ディスクへの書き込み %1 件")};
inline const RunText kFailedRecords{QT_TRANSLATE_NOOP("RunTexts", "履歴の記録 %1 件")};
// The last line of such a list when more failed than it shows: %1 how many more.
inline const RunText kMoreFailures{QT_TRANSLATE_NOOP("RunTexts", "ほか %1 件")};
inline const RunText kCollisionSummary{QT_TRANSLATE_NOOP(
    "RunTexts", "コピー先は大文字と小文字を区別しないため、次のファイルはコピーされていません")};
// A stored folder path that the run does not use: %1 the setting (kSourceSetting,
// kDestinationSetting or kHistorySetting), %2 the path as read.
inline const RunText kSourceSetting{QT_TRANSLATE_NOOP("RunTexts", "コピー元")};
inline const RunText kDestinationSetting{QT_TRANSLATE_NOOP("RunTexts", "コピー先")};
inline const RunText kHistorySetting{QT_TRANSLATE_NOOP("RunTexts", "履歴フォルダ")};
inline const RunText kStoredPathCut{
    QT_TRANSLATE_NOOP("RunTexts",
                      "設定ファイルの %1 のパスは長すぎるか NUL 文字を含むため、途中までしか読み取れません。"
                      "このパターンは実行できません: %2")};
inline const RunText kStoredPathUndecodable{QT_TRANSLATE_NOOP(
    "RunTexts",
    "設定ファイルの %1 のパスに文字として読み取れないバイトがあります。このパターンは実行できません: %2")};
inline const RunText kStoredPathRelative{QT_TRANSLATE_NOOP(
    "RunTexts",
    "設定ファイルの %1 のパスが相対パスです。絶対パスで指定して下さい。このパターンは実行できません: %2")};

}  // namespace RunTexts
