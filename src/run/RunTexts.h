// The texts of the backup run: status texts, run log line parts and messages, used exactly as
// the user sees them. Shared by the copy phase and the clean-up phases.
#pragma once

#include <QString>

namespace RunTexts {

// Status texts.
inline const QString kReadingSource = QStringLiteral("コピー元情報取得中");
inline const QString kDeletingFiles = QStringLiteral("不要ファイル削除中");
inline const QString kDeletingFolders = QStringLiteral("不要フォルダ削除中");
inline const QString kAligningFolderTimes = QStringLiteral("サブフォルダ タイムスタンプ整合中");

// Run log line parts.
inline const QString kFrame = QStringLiteral("◆◆◆ ");
inline const QString kStart = QStringLiteral(" ◆◆◆ Start : ");
inline const QString kEnd = QStringLiteral(" ◆◆◆ End : ");
inline const QString kUpdated = QStringLiteral("更新: ");
inline const QString kAdded = QStringLiteral("追加: ");
inline const QString kDeleted = QStringLiteral("削除: ");
inline const QString kFolderDeleted = QStringLiteral("Folder削除: ");
// A source folder that could not be read: the pattern deletes nothing.
inline const QString kUnreadableFolder = QStringLiteral("読み取れないフォルダ: ");

// Messages.
inline const QString kSelectPattern = QStringLiteral("実行するパターンを選択して下さい");
inline const QString kDoesNotExist = QStringLiteral(" が存在しません");
inline const QString kCopyFailed = QStringLiteral("コピーに失敗しました。処理を継続しますか？");
inline const QString kDeleteFailed = QStringLiteral("削除に失敗しました。処理を継続しますか？");
inline const QString kCompleted = QStringLiteral("完了しました");

// Refusals: the first %1 is the source folder, %2 the destination folder, as the settings read.
inline const QString kSourceInsideDestination = QStringLiteral(
    "%1 は %2 と同じか、その中にあるフォルダです。"
    "削除されたファイルはコピー先からも削除する場合、このパターンは実行できません");
inline const QString kDestinationInsideSource =
    QStringLiteral("%2 は %1 のサブフォルダです。サブフォルダもコピーする場合、このパターンは実行できません");
// The deletion guard: %1 the count, %2 the limit, %3 the destination folder.
inline const QString kDeleteLimitExceeded =
    QStringLiteral("削除する項目が %1 件あり、上限の %2 件を超えるため、%3 からは何も削除しませんでした");

}  // namespace RunTexts
