#include "HistoryUndo.h"

#include <algorithm>
#include <cerrno>

#include "Common.h"
#include "FailureText.h"
#include "NativeText.h"
#include "UiText.h"

using PointPaths::Entries;
using PointPaths::EraseSubtree;
using PointPaths::Native;
using PointPaths::Split;
using PointPaths::TakeSubtree;
using Kind = PointEntry::Kind;
using Origin = PointEntry::Origin;

namespace {

const UiText kNoRecord{
    "HistoryRestore",
    QT_TRANSLATE_NOOP(
        "HistoryRestore",
        "%1 の実行には記録がないため (以前の版の実行)、その実行が追加したファイルを区別できません。"
        "その実行の履歴はすべて戻しました")};
const UiText kMissingInHistory{
    "HistoryRestore", QT_TRANSLATE_NOOP("HistoryRestore", "%1 の実行で履歴へ移動した %2 が履歴にありません")};
const UiText kDamagedLine{
    "HistoryRestore", QT_TRANSLATE_NOOP("HistoryRestore", "%1 の実行の記録に読み取れない行があります: %2")};
const UiText kCutLine{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "%1 の実行の記録の最後の行が途中で切れています (その実行は中断されたようです)")};
const UiText kNoRunFolder{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "%1 の実行の記録はありますが、その実行フォルダ %2 がないか、フォルダではありません。"
                      "その実行で履歴へ移動したものは戻せません")};
const UiText kUnreadableRecord{"HistoryRestore",
                               QT_TRANSLATE_NOOP("HistoryRestore", "%1 の実行の記録を読み取れません: %2")};
const UiText kKindUnknown{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore", "%1 がその時点でフォルダだったかどうか分かりません")};

// Undoes in `entries` (the destination just after the change) the change `line` of the run
// `run`: the changes of a run undone from its last back to its first leave the destination just
// before it.
void Undo(TreeReader& history, const QString& run, const HistoryManifest::Line& line, Entries& entries,
          QStringList& notes) {
  using HistoryManifest::Change;
  const std::string path = Native(line.path);
  switch (line.change) {
    case Change::Added:
    case Change::FolderAdded:
      EraseSubtree(entries, path);
      break;
    case Change::Renamed: {
      // A record names a rename before it is made: without an entry of the new name, the rename
      // was not made (the run stopped first, or it failed) and the old name stands.
      const std::string to = Native(line.to);
      Entries renamed = TakeSubtree(entries, to);
      if (renamed.empty()) break;
      EraseSubtree(entries, path);
      for (auto& [at, entry] : renamed) entries[path + at.substr(to.size())] = std::move(entry);
      break;
    }
    case Change::Moved: {
      // What the run folder holds is laid back. A record names a move before it is made: an
      // entry the run folder lacks was not moved (the run stopped first, or the move failed) and
      // stands as the destination has it, unless the history lost it since, which is said.
      Entries moved;
      if (!history.AddEntry(FolderTree::Join(Native(run), path), path, moved)) {
        notes.append(kMissingInHistory.arg(run, line.path));
        break;
      }
      EraseSubtree(entries, path);
      entries.merge(moved);
      break;
    }
  }
}

// Lays everything the run folder `run` (of a run without a record) holds over `entries`: what it
// added cannot be told, so it stays.
void LayUnrecorded(TreeReader& history, const QString& run, Entries& entries, QStringList& notes) {
  Entries kept;
  history.AddBelow(Native(run), {}, kept);
  for (auto& [path, entry] : kept) {
    const auto there = entries.find(path);
    if (entry.kind != Kind::Folder || (there != entries.end() && there->second.kind != Kind::Folder)) {
      EraseSubtree(entries, path);
    }
    entries[path] = std::move(entry);
  }
  notes.append(kNoRecord.arg(run));
}

// Gives every entry the folders that hold it: a folder the tree does not know otherwise is one
// whose time is not known; a file where a folder must be is noted and made a folder.
void CompleteFolders(Entries& entries, QStringList& notes) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    for (std::string_view parent = Split(it->first).first; !parent.empty(); parent = Split(parent).first) {
      const std::string folder(parent);
      auto [at, made] = entries.try_emplace(folder);
      if (made) {
        at->second.kind = Kind::Folder;
        at->second.origin = Origin::Unknown;
        continue;
      }
      if (at->second.kind == Kind::Folder) break;
      notes.append(kKindUnknown.arg(NativeText::FromNative(folder)));
      at->second = PointEntry();
      at->second.kind = Kind::Folder;
    }
  }
}

}  // namespace

namespace HistoryUndo {

bool ReadRecord(const FolderTree& history, const QString& run, const QString& key, bool backward,
                const std::function<void(const HistoryManifest::Line&)>& change, QStringList& notes) {
  const std::string name = Native(HistoryManifest::FileName(run, key));
  QStringList damaged;
  bool cut = false;
  const int err = HistoryManifest::Read(
      history, name, backward, change,
      [&](const QString& line) { damaged.append(kDamagedLine.arg(run, line)); }, cut);
  if (err == ENOENT) return false;
  if (backward) std::reverse(damaged.begin(), damaged.end());
  notes.append(damaged);
  if (cut) notes.append(kCutLine.arg(run));
  if (err != 0) {
    notes.append(kUnreadableRecord.arg(run, ErrorText(err, history.FullPath(name))));
  }
  return true;
}

QString NoRunFolder(const FolderTree& history, const QString& run) {
  return kNoRunFolder.arg(run, history.FullPath(Native(run)));
}

void UndoRuns(const FolderTree& history, const QString& key, std::span<const HistoryRun> runs,
              PointInTime& point) {
  TreeReader reader(history, Origin::History, point.notes);
  for (auto later = runs.rbegin(); later != runs.rend(); ++later) {
    if (!later->recorded) {
      LayUnrecorded(reader, later->name, point.entries, point.notes);
      continue;
    }
    // The undoing notes come first, the last change's first; then what the record cannot tell.
    QStringList unread;
    // Without its run folder, what the run moved is not in the history: that is said once.
    QStringList ignored;
    QStringList& undoNotes = later->folder ? point.notes : ignored;
    if (!later->folder) point.notes.append(NoRunFolder(history, later->name));
    if (!ReadRecord(
            history, later->name, key, true,
            [&](const HistoryManifest::Line& line) {
              Undo(reader, later->name, line, point.entries, undoNotes);
            },
            unread)) {
      // Gone since the runs were listed.
      unread.append(kUnreadableRecord.arg(
          later->name,
          ErrorText(ENOENT, history.FullPath(Native(HistoryManifest::FileName(later->name, key))))));
    }
    point.notes.append(unread);
  }
  CompleteFolders(point.entries, point.notes);
}

}  // namespace HistoryUndo
