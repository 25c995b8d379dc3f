/*
 * Lists the runs a history holds for one pattern, rebuilds the destination's tree as it was before
 * a chosen run, and copies all or part of it into another folder or back into the source. Read
 * takes the destination as it is now and has the later runs undone on that picture, without
 * touching the disk; CopyInto then fetches each file from the destination or the history, as its
 * entry says. Both trees stay open from their first use until Release, so a copy has to come after
 * a Read and before the Release.
 */
#include "HistoryRestore.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "Common.h"
#include "DiskSync.h"
#include "FailureText.h"
#include "FolderListing.h"
#include "HistoryManifest.h"
#include "HistoryUndo.h"
#include "NativeText.h"
#include "RunPaths.h"
#include "RunTexts.h"
#include "StoredPathCheck.h"
#include "UiText.h"

using RunPaths::LiesInside;
using RunPaths::RealFolderPath;

namespace {

using Kind = PointEntry::Kind;
using Origin = PointEntry::Origin;
using PointPaths::AtOrBelow;
using PointPaths::Native;
using PointPaths::Split;

// The texts of a restore, as the command line and the dialog show them.
const UiText kNoHistory{"HistoryRestore",
                        QT_TRANSLATE_NOOP("HistoryRestore", "このパターンには履歴フォルダがありません: %1")};
const UiText kRunNotThere{"HistoryRestore",
                          QT_TRANSLATE_NOOP("HistoryRestore", "履歴にその実行はありません: %1")};
const UiText kRunsThere{"HistoryRestore", QT_TRANSLATE_NOOP("HistoryRestore", "。履歴にある実行: %1")};
const UiText kNoRunsThere{"HistoryRestore",
                          QT_TRANSLATE_NOOP("HistoryRestore", "。履歴にはこのパターンの実行がありません")};
const UiText kDestinationInUse{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "%1 は実行中のバックアップが使用しています。終わってから復元して下さい")};
const UiText kNoTarget{"HistoryRestore",
                       QT_TRANSLATE_NOOP("HistoryRestore", "復元先のフォルダを指定して下さい")};
const UiText kTargetRelative{
    "HistoryRestore", QT_TRANSLATE_NOOP("HistoryRestore", "復元先のフォルダは絶対パスで指定して下さい: %1")};
const UiText kTargetInDestination{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "%1 はコピー先 %2 と同じか、その中にあるフォルダです。そこへは復元できません")};
const UiText kTargetInHistory{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore",
                      "%1 は履歴フォルダ %2 と同じか、その中にあるフォルダです。そこへは復元できません")};
const UiText kTargetIsSource{
    "HistoryRestore", QT_TRANSLATE_NOOP("HistoryRestore", "%1 はコピー元です。コピー元へは復元できません")};
const UiText kTargetInSource{
    "HistoryRestore",
    QT_TRANSLATE_NOOP("HistoryRestore", "%1 はコピー元 %2 の中にあるフォルダです。そこへは復元できません")};
const UiText kTargetNotFolder{"HistoryRestore",
                              QT_TRANSLATE_NOOP("HistoryRestore", "%1 はフォルダではありません")};
const UiText kTargetNotEmpty{"HistoryRestore",
                             QT_TRANSLATE_NOOP("HistoryRestore", "%1 は空のフォルダではありません")};
const UiText kSourceGone{"HistoryRestore",
                         QT_TRANSLATE_NOOP("HistoryRestore", "復元の途中で消えたファイル: %1")};

// The full path of `target` with every link of its existing part resolved, the missing levels
// as they are written, so that a folder still to be made is compared where it will be.
QString RealPathOf(const QString& target) {
  QString existing = QDir::cleanPath(target);
  QString missing;
  // Moves the missing levels over one at a time: for "/a/b/c" with just "/a" there, `missing`
  // grows from "c" to "b/c" and `existing` ends as "/a". If "/a" is a link to "/d", the result is
  // "/d/b/c". A link whose target is gone counts as missing, since exists() follows links.
  while (!QFileInfo::exists(existing) && existing != u"/" && !existing.isEmpty()) {
    const qsizetype slash = existing.lastIndexOf(u'/');
    missing = missing.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + u'/' + missing;
    existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
  }
  return Common::JoinPath(RealFolderPath(existing), missing);
}

// The chosen paths as a set, for the question whether one of them holds a path.
class Choice {
 public:
  explicit Choice(const std::vector<std::string>& paths) : m_paths(paths.begin(), paths.end()) {}
  bool Holds(std::string_view path) const {
    // No chosen path means the whole tree.
    if (m_paths.empty()) return true;
    // Climbs from the path to its parents, so "a/b/c" is asked for as "a/b/c", "a/b" and "a".
    // Comparing whole levels keeps a chosen "a/b" from holding "a/bc", and the cost depends on the
    // depth, not on how many paths were chosen.
    for (std::string_view at = path; !at.empty(); at = Split(at).first) {
      if (m_paths.count(std::string(at)) != 0) return true;
    }
    return false;
  }

 private:
  std::set<std::string> m_paths;
};

// The entry `path` of `tree` as a listing of its folder tells it, looked up once a folder.
class EntryLookup {
 public:
  explicit EntryLookup(const FolderTree& tree) : m_tree(tree) {}
  const FolderListing::Entry* Find(std::string_view path) {
    const auto [folder, name] = Split(path);
    // The listing is put in place before the folder is read, so each folder is tried once, even
    // when it cannot be read. Map nodes do not move, so a listing stays where it is while further
    // folders are added.
    auto [at, made] = m_listings.try_emplace(std::string(folder));
    if (made) {
      UniqueFd fd = m_tree.OpenFolder(folder);
      // A folder that is missing or fails halfway is kept as an empty listing, so its entries
      // count as not there.
      if (!fd.Valid() || ReadFolder(fd.Get(), true, m_buffer, at->second) != 0) at->second = FolderListing();
    }
    return at->second.Find(name);
  }

 private:
  const FolderTree& m_tree;
  FolderReadBuffer m_buffer = MakeFolderReadBuffer();
  std::map<std::string, FolderListing> m_listings;
};

// True when the source's entry is what the point in time has.
bool SameAs(const FolderListing::Entry* there, const PointEntry& entry) {
  if (there == nullptr) return false;
  const bool kindMatches = entry.kind == Kind::Link ? there->kind == FolderListing::Kind::Link
                                                    : there->kind == FolderListing::Kind::File;
  return kindMatches && there->size == entry.size && there->mtimeSeconds == entry.mtimeSeconds &&
         there->mtimeNanoseconds == entry.mtimeNanoseconds;
}

// Makes the folders `folders` of `point` in `into` that no file made, then gives each its time
// and permission bits where the point knows them, the deepest first, so that no time is changed
// again by an entry made inside its folder; what fails is added to `failures`.
void MakeFolders(const PointInTime& point, const std::vector<std::string>& folders, const FolderTree& into,
                 QStringList& failures) {
  // The list is in path order, where a folder comes before what lies below it ("a" before "a/b"),
  // so walking it backwards reaches the inner folders first.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    std::string failedLevel;
    if (!into.OpenOrCreateFolder(*folder, failedLevel).Valid()) {
      failures.append(ErrorText(errno, into.FullPath(failedLevel)));
      continue;
    }
    // at() throws for a path the point does not hold. The list contains the parents of chosen
    // entries, so the point must have an entry for every parent folder.
    const PointEntry& entry = point.entries.at(*folder);
    // The folder is made all the same, but keeps the time and permissions it got on being made.
    if (entry.origin == Origin::Unknown) continue;
    QString failure;
    if (DRAVU_FileSystem::SetFolderTimeIn(into, *folder, {entry.mtimeSeconds, entry.mtimeNanoseconds},
                                          entry.mode, failure) == DRAVU_FileSystem::TimeResult::Failed) {
      failures.append(failure);
    }
  }
}

}  // namespace

std::optional<RestorePattern> HistoryRestore::ReadPattern(const DRAVU_IniFile& store, const QString& key,
                                                          QString& refusal) {
  const std::optional<QStringList> keys = store.GetProfileSectionNames();
  // A store whose section names cannot be read is refused in the same words as an unknown key.
  if (!keys || !keys->contains(key)) {
    refusal = RunTexts::kNoSuchPattern.arg(key);
    return std::nullopt;
  }
  // Assigns and tests at once: an empty text means no refusal, and it also clears what an earlier
  // call left in `refusal`.
  if (refusal = StoredPathRefusal(store, key); !refusal.isEmpty()) return std::nullopt;
  const DRAVU_IniFile::Pattern stored = store.GetPattern(key);
  if (stored.historyFolder.text.isEmpty()) {
    refusal = kNoHistory.arg(key);
    return std::nullopt;
  }
  RestorePattern pattern{key, stored.name, stored.from.text, stored.to.text, stored.historyFolder.text, {}};
  // Both sides are resolved first, so that a history reached through a link is still recognised as
  // lying in the destination. Read hands the result to the listing of the destination.
  pattern.historyInDestination =
      RunPaths::PathInside(RealFolderPath(pattern.history), RealFolderPath(pattern.to));
  return pattern;
}

// There are three outcomes: true with the history open; false with an empty `failure` when the
// folder does not exist; false with a text when it exists but cannot be opened. Callers have to
// look at `failure` to tell the last two apart.
bool HistoryRestore::OpenHistory(QString& failure) {
  failure.clear();
  if (m_history.IsOpen()) return true;
  if (!m_fs.FolderExists(m_pattern.history)) return false;
  if (m_fs.OpenTree(m_history, m_pattern.history)) return true;
  failure = RunTexts::kCannotOpenFolder.arg(m_pattern.history, m_fs.ErrDescription());
  return false;
}

bool HistoryRestore::ListRuns(std::vector<HistoryRun>& runs, QString& failure) {
  return FindRuns(runs, failure, true);
}

bool HistoryRestore::FindRuns(std::vector<HistoryRun>& runs, QString& failure, bool counted) {
  runs.clear();
  // A history folder that does not exist is no error: the call succeeds with no runs.
  if (!OpenHistory(failure)) return failure.isEmpty();
  UniqueFd root = m_history.OpenFolder({});
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  if (!root.Valid() || ReadFolder(root.Get(), false, buffer, listing) != 0) {
    failure = RunTexts::kCannotOpenFolder.arg(m_pattern.history, Common::SystemErrorText(errno));
    return false;
  }
  std::vector<QString> folders;
  // `withRecords` gathers the runs that have a record of whatever pattern, `ours` those with a
  // record of this one. The difference decides below whether a run folder belongs to another
  // pattern.
  std::set<QString> withRecords;
  std::set<QString> ours;
  for (const FolderListing::Entry& e : listing.entries) {
    const QString name = NativeText::FromNative(listing.View(e));
    if (e.kind == FolderListing::Kind::Folder && HistoryManifest::RunFolderStart(name))
      folders.push_back(name);
    if (e.kind != FolderListing::Kind::File) continue;
    if (const std::optional<QString> run = HistoryManifest::RunFolderOf(name)) {
      withRecords.insert(*run);
      // Builds the expected name from the key and compares it whole, so no key has to be decoded
      // from a file name.
      if (name == HistoryManifest::FileName(*run, m_pattern.key)) ours.insert(*run);
    }
  }
  const std::set<QString> folderNames(folders.begin(), folders.end());
  // A record of the pattern without its run folder is a run too: what it added and renamed can
  // still be undone.
  for (const QString& run : ours) {
    if (folderNames.count(run) == 0) folders.push_back(run);
  }
  // In the order of the runs: their starts, then the runs of one second in turn.
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
    // Dereferencing is valid because each name here has passed RunFolderStart, directly or within
    // RunFolderOf. Comparing the sequence as a number puts "-2" before "-10", which a comparison
    // of the texts would not.
    return *HistoryManifest::RunFolderOrder(a) < *HistoryManifest::RunFolderOrder(b);
  });
  for (const QString& name : folders) {
    const auto [start, sequence] = *HistoryManifest::RunFolderOrder(name);
    HistoryRun run{name, start, sequence, ours.count(name) != 0, 0, {}, folderNames.count(name) != 0};
    // A run folder without any record stays in the list, with `recorded` false, because nothing
    // tells whose it is.
    if (!run.recorded && withRecords.count(name) != 0) continue;  // another pattern's run
    // Counting walks the run's folders, so Read, which needs just the names and their order, goes
    // without it.
    if (counted) Count(run);
    runs.push_back(run);
  }
  return true;
}

void HistoryRestore::Count(HistoryRun& run) {
  QStringList ignored;
  // What the reader notes while counting goes into a list that is dropped; the notes of the run
  // come from the steps below.
  TreeReader reader(m_history, Origin::History, ignored);
  if (!run.folder) run.notes.append(HistoryUndo::NoRunFolder(m_history, run.name));
  if (!run.recorded) {
    // Without a record nothing tells which entries are the pattern's, so the whole run folder is
    // counted.
    run.files = reader.CountFiles(Native(run.name));
    return;
  }
  std::vector<std::string> moved;
  HistoryUndo::ReadRecord(
      m_history, run.name, m_pattern.key, false,
      [&](const HistoryManifest::Line& line) {
        // The other changes put nothing into the run folder, so they add nothing to the count.
        if (line.change == HistoryManifest::Change::Moved) moved.push_back(Native(line.path));
      },
      run.notes);
  // A folder moved after entries of its own were moved counts once.
  std::sort(moved.begin(), moved.end());
  std::string counted;
  for (const std::string& path : moved) {
    if (!counted.empty() && AtOrBelow(path, counted)) continue;
    counted = path;
    run.files += reader.CountFiles(FolderTree::Join(Native(run.name), path));
  }
}

HistoryRestore::ReadResult HistoryRestore::Read(const QString& run, PointInTime& point, QString& failure) {
  // Starts from an empty point, so that nothing of an earlier read mixes with this one.
  point = PointInTime();
  point.before = run;
  std::vector<HistoryRun> runs;
  if (!FindRuns(runs, failure, false)) return ReadResult::Failed;
  const auto chosen = std::find_if(runs.begin(), runs.end(), [&run](const HistoryRun& r) { return r.name == run; });
  // A name that is not in the list is told apart from a failed read, and the text names the runs
  // that could have been chosen.
  if (chosen == runs.end()) {
    QStringList names;
    for (const HistoryRun& r : runs) names.append(r.name);
    failure =
        kRunNotThere.arg(run) + (names.isEmpty() ? kNoRunsThere : kRunsThere.arg(RunTexts::List(names)));
    return ReadResult::NotThere;
  }
  // A destination still open from an earlier Read is used again together with its lock, so reading
  // several points in turn locks once.
  if (!m_destination.IsOpen()) {
    if (!m_fs.OpenTree(m_destination, m_pattern.to)) {
      failure = RunTexts::kCannotOpenFolder.arg(m_pattern.to, m_fs.ErrDescription());
      return ReadResult::Failed;
    }
    // A run changes the destination under an exclusive lock: none starts while it is read.
    if (m_destination.Lock(false) == FolderTree::LockResult::Busy) {
      // Without closing here, the next Read would find the tree open and go on without having the
      // lock.
      m_destination.Close();
      failure = kDestinationInUse.arg(m_pattern.to);
      return ReadResult::Failed;
    }
  }
  TreeReader destination(m_destination, Origin::Destination, point.notes);
  // The present state has to be complete before any undoing, because the undo works on these
  // entries. The history's place in the destination goes along for a history that lies inside it.
  if (!destination.AddBelow({}, {}, point.entries, m_pattern.historyInDestination)) {
    // The last note is taken as the reason; the general text serves when the reader left none.
    failure = point.notes.isEmpty() ? RunTexts::kUnreadableFolder + m_pattern.to : point.notes.last();
    return ReadResult::Failed;
  }
  // From the newest run down to the one chosen.
  HistoryUndo::UndoRuns(m_history, m_pattern.key, std::span<const HistoryRun>(chosen, runs.end()), point);
  return ReadResult::Read;
}

// The entries of a point are paths within these two trees, and CopyInto does not open them again,
// so a further copy needs another Read first.
void HistoryRestore::Release() {
  m_destination.Close();
  m_history.Close();
}

bool HistoryRestore::IsSource(const QString& target) const {
  // Compares resolved paths, so a link that leads to the source counts as the source.
  return !target.isEmpty() && RealPathOf(target) == RealFolderPath(m_pattern.from);
}

// Returns an empty text when the target may be used. The tests on the place come first and work on
// resolved paths, so they also hold for a folder still to be made; the folder's state is looked at
// after them.
QString HistoryRestore::TargetRefusal(const QString& target, bool mayBeSource) const {
  if (target.isEmpty()) return kNoTarget;
  if (!Common::IsAbsolutePath(target)) return kTargetRelative.arg(target);
  const QString real = RealPathOf(target);
  const QString destination = RealFolderPath(m_pattern.to);
  if (real == destination || LiesInside(real, destination)) return kTargetInDestination.arg(target, m_pattern.to);
  const QString history = RealFolderPath(m_pattern.history);
  if (real == history || LiesInside(real, history)) return kTargetInHistory.arg(target, m_pattern.history);
  const QString source = RealFolderPath(m_pattern.from);
  // Settled before the test for an empty folder, since a source normally has files and would fail
  // it.
  if (real == source) return mayBeSource ? QString() : kTargetIsSource.arg(target);
  if (LiesInside(real, source)) return kTargetInSource.arg(target, m_pattern.from);
  const QFileInfo info(target);
  // A link that leads nowhere does not "exist" for QFileInfo, so isSymLink() sends it on to be
  // refused as not a folder instead of passing as a free name.
  if (!info.exists() && !info.isSymLink()) return QString();
  if (!info.isDir()) return kTargetNotFolder.arg(target);
  // Hidden and System make dot files, FIFOs and broken links count too; otherwise a folder holding
  // just those would pass for empty.
  if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    return kTargetNotEmpty.arg(target);
  }
  return QString();
}

QStringList HistoryRestore::Missing(const PointInTime& point, const std::vector<std::string>& paths) {
  QStringList missing;
  for (const std::string& path : paths) {
    if (point.entries.count(path) == 0) missing.append(NativeText::FromNative(path));
  }
  return missing;
}

QStringList HistoryRestore::WouldReplace(const PointInTime& point, const std::vector<std::string>& paths) {
  QStringList replaced;
  FolderTree source;
  // An unopened source gives an empty list, the same as when nothing would be replaced; a CopyInto
  // to it then reports the failure as its refusal.
  if (!m_fs.OpenTree(source, m_pattern.from)) return replaced;
  EntryLookup lookup(source);
  const Choice choice(paths);
  for (const auto& [path, entry] : point.entries) {
    if (entry.kind == Kind::Folder || !choice.Holds(path)) continue;
    const FolderListing::Entry* there = lookup.Find(path);
    // Files the source lacks are left out, as nothing is lost by adding them. A folder standing
    // where the point has a file counts as different and is listed.
    if (there != nullptr && !SameAs(there, entry)) replaced.append(NativeText::FromNative(path));
  }
  return replaced;
}

struct HistoryRestore::Copies {
  // Points at items of the point's map instead of copying them, so the point must outlive the copy
  // and not change during it.
  std::vector<const std::pair<const std::string, PointEntry>*> files;  // in path order
  std::vector<std::string> folders;                                    // in path order
  std::uint64_t unchanged = 0;
  RestoreProgress done;
};

RestoreResult HistoryRestore::CopyInto(const PointInTime& point, const std::vector<std::string>& paths,
                                       const QString& target, bool mayBeSource,
                                       const std::function<bool(const RestoreProgress&)>& progress) {
  RestoreResult result;
  // Tested before anything is created, so a refused target leaves the disk as it was.
  if (result.refusal = TargetRefusal(target, mayBeSource); !result.refusal.isEmpty()) return result;
  const bool intoSource = mayBeSource && IsSource(target);
  FolderTree into;
  // The source is not created when it is missing: it then fails to open and the copy is refused.
  if ((!intoSource && !m_fs.CreateFolder(target)) || !m_fs.OpenTree(into, target)) {
    result.refusal = RunTexts::kCannotOpenFolder.arg(target, m_fs.ErrDescription());
    return result;
  }
  DiskSync written;
  written.Watch(into);
  Copies copies = ChooseCopies(point, paths, into, intoSource);
  result.unchanged = copies.unchanged;
  written.MarkChanged(into);
  CopyFiles(copies, into, intoSource, progress, result);
  // Folders follow the files, because writing a file into a folder changes the folder's time.
  // After a stop their times are left as they are and chosen folders without files are not made.
  if (!result.stopped) MakeFolders(point, copies.folders, into, result.failures);
  // Done after a stop as well, since the files copied until then remain in the target.
  result.failures.append(written.Sync());
  copies.done.path.clear();
  // A last report with an empty path, given after a stop too; its answer is not used.
  if (progress) progress(copies.done);
  return result;
}

// What a copy chooses of a point in time: the chosen files and folders with the folders that hold
// them; into the source, the files it has as they were are left, and only the folders it lacks
// get the times.
HistoryRestore::Copies HistoryRestore::ChooseCopies(const PointInTime& point,
                                                    const std::vector<std::string>& paths,
                                                    const FolderTree& into, bool intoSource) {
  Copies copies;
  const Choice choice(paths);
  // The lookup keeps each listing from its first use, which fits because the choice is finished
  // before the first file is written.
  EntryLookup there(into);
  std::set<std::string> folders;
  for (const auto& item : point.entries) {
    const auto& [path, entry] = item;
    if (!choice.Holds(path)) continue;
    // Choosing just "a/b/c.txt" adds "a/b" and "a", so that they too get their old times and
    // permissions.
    for (std::string_view parent = Split(path).first; !parent.empty(); parent = Split(parent).first) {
      folders.insert(std::string(parent));
    }
    if (entry.kind == Kind::Folder) {
      folders.insert(path);
      continue;
    }
    // Files left alone stay out of the totals, so the progress measures what is really to be
    // copied.
    if (intoSource && SameAs(there.Find(path), entry)) {
      ++copies.unchanged;
      continue;
    }
    copies.files.push_back(&item);
    ++copies.done.totalFiles;
    copies.done.totalBytes += entry.size;
  }
  for (const std::string& folder : folders) {
    // Folders the source already has keep their present time and permissions. The set hands over
    // the rest in path order, which MakeFolders relies on.
    if (intoSource && there.Find(folder) != nullptr) continue;
    copies.folders.push_back(folder);
  }
  return copies;
}

void HistoryRestore::CopyFiles(Copies& copies, const FolderTree& into, bool intoSource,
                               const std::function<bool(const RestoreProgress&)>& progress,
                               RestoreResult& result) {
  RestoreProgress& done = copies.done;
  // A fresh target was empty when tested, so a name found there during the copy came from
  // elsewhere: it is kept and reported as a failure. Only in the source may a copy take the place
  // of a file.
  const filecopy::Naming naming = intoSource ? filecopy::Naming::Replace : filecopy::Naming::NeverReplace;
  for (const auto* item : copies.files) {
    const auto& [path, entry] = *item;
    done.path = NativeText::FromNative(path);
    // Asked before each file, so a stop falls between two files and `done` counts those finished;
    // the first call reports 0.
    if (progress && !progress(done)) {
      result.stopped = true;
      return;
    }
    // `entry.from` is the path within the tree chosen here and may differ from `path`, the place
    // in the restored tree, for instance for a file that lies in a run folder.
    const FolderTree& from = entry.origin == Origin::History ? m_history : m_destination;
    const auto [fromFolder, fromName] = Split(entry.from);
    const auto [toFolder, toName] = Split(path);
    switch (m_fs.CopyEntryTo(from, fromFolder, fromName, into, toFolder, toName, naming)) {
      case DRAVU_FileSystem::CopyResult::Copied:
        ++result.files;
        result.bytes += entry.size;
        break;
      case DRAVU_FileSystem::CopyResult::SourceGone:
        result.failures.append(kSourceGone.arg(from.FullPath(entry.from)));
        break;
      case DRAVU_FileSystem::CopyResult::Exists:
      case DRAVU_FileSystem::CopyResult::FolderFailed:
      case DRAVU_FileSystem::CopyResult::Failed:
        // A failed file is noted and the loop goes on, so one bad entry does not keep the others
        // from being restored.
        result.failures.append(m_fs.ErrDescription());
        break;
    }
    // Failed files count here too, so that the progress reaches its totals: of 10 files with 1
    // failed, `done.files` ends at 10 and `result.files` at 9.
    ++done.files;
    done.bytes += entry.size;
  }
}
