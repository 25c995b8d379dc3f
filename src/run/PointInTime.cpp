/*
 * Edits trees kept as sorted maps from path to entry, and fills them from a folder tree.
 * TreeReader's AddEntry looks an entry up in its parent's listing, which Listed keeps, and for a
 * folder hands on to AddBelow, which walks down with a stack of its own instead of recursion.
 * Folders the walk cannot read become sentences in the shared notes, and the walk goes on with the
 * rest.
 */
#include "PointInTime.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "NativeText.h"
#include "RunTexts.h"

using PointPaths::Entries;
using PointPaths::Split;
using Kind = PointEntry::Kind;

namespace PointPaths {

std::string Native(const QString& text) { return NativeText::ToNative(text).toStdString(); }

std::pair<std::string_view, std::string_view> Split(std::string_view path) {
  // "a/b/c" gives "a/b" and "c"; "c" gives an empty folder and "c". Both are views into `path`,
  // which must outlive them.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

bool AtOrBelow(std::string_view path, std::string_view folder) {
  // The "/" keeps "ab" from counting as below "a", and the size test keeps that index in range. An
  // empty `folder` does not stand for the root: "a" is not below it.
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

Entries TakeSubtree(Entries& entries, const std::string& path) {
  Entries taken;
  // Taken on its own, since other names can sort between a folder and its content: "a", "a-b",
  // "a/c".
  if (auto node = entries.extract(path)) taken.insert(std::move(node));
  // The paths below `path` are those that begin with it and "/": they sort from there to the
  // first that begins with it and the next character after "/".
  const auto end = entries.lower_bound(path + static_cast<char>('/' + 1));
  // `it++` steps on before its node leaves the map, which would invalidate the iterator.
  for (auto it = entries.lower_bound(path + '/'); it != end;) taken.insert(entries.extract(it++));
  return taken;
}

void EraseSubtree(Entries& entries, const std::string& path) { (void)TakeSubtree(entries, path); }

}  // namespace PointPaths

bool TreeReader::AddBelow(const std::string& from, const std::string& at, Entries& entries,
                          const std::string& skip) {
  std::vector<std::pair<std::string, std::string>> folders{{from, at}};
  bool readable = true;
  while (!folders.empty()) {
    // Moved into values of their own, as pop_back destroys the pair.
    const auto [folder, place] = std::move(folders.back());
    folders.pop_back();
    FolderListing listing;
    if (!List(folder, listing)) {
      // Only `from` failing to open makes the result false; a folder further down is just noted.
      readable = readable && folder != from;
      continue;
    }
    for (const FolderListing::Entry& e : listing.entries) {
      const std::string name(listing.View(e));
      const std::string path = FolderTree::Join(folder, name);
      if ((!skip.empty() && path == skip) || DRAVU_FileSystem::IsLeftoverName(name)) continue;
      const std::string entryAt = FolderTree::Join(place, name);
      if (e.kind == FolderListing::Kind::Folder) {
        // A folder that AddFolder could not look at is not walked, so it is noted once and nothing
        // below it is added.
        if (AddFolder(path, entryAt, entries)) folders.emplace_back(path, entryAt);
      } else if (e.kind != FolderListing::Kind::Other) {
        entries[entryAt] = FileEntry(e, path);
      }
    }
  }
  return readable;
}

bool TreeReader::AddEntry(const std::string& from, const std::string& at, Entries& entries) {
  const auto [folder, name] = Split(from);
  const FolderListing* listing = Listed(std::string(folder));
  const FolderListing::Entry* e = listing != nullptr ? listing->Find(name) : nullptr;
  if (e == nullptr || e->kind == FolderListing::Kind::Other) return false;
  if (e->kind != FolderListing::Kind::Folder) {
    entries[at] = FileEntry(*e, from);
    return true;
  }
  // True even when the folder could not be read in full: the entry is there, and the notes tell
  // the rest.
  if (AddFolder(from, at, entries)) AddBelow(from, at, entries);
  return true;
}

std::uint64_t TreeReader::CountFiles(const std::string& from) {
  Entries entries;
  QStringList ignored;
  // A reader of its own, so that counting adds no notes to m_notes and uses none of the listings
  // kept here.
  TreeReader reader(m_tree, m_origin, ignored);
  reader.AddEntry(from, "x", entries);
  return static_cast<std::uint64_t>(std::count_if(
      entries.begin(), entries.end(), [](const auto& e) { return e.second.kind != Kind::Folder; }));
}

PointEntry TreeReader::FileEntry(const FolderListing::Entry& e, const std::string& from) const {
  PointEntry entry;
  entry.kind = e.kind == FolderListing::Kind::Link ? Kind::Link : Kind::File;
  entry.origin = m_origin;
  entry.from = from;
  entry.size = e.size;
  entry.mtimeSeconds = e.mtimeSeconds;
  entry.mtimeNanoseconds = e.mtimeNanoseconds;
  return entry;
}

bool TreeReader::AddFolder(const std::string& from, const std::string& at, Entries& entries) {
  UniqueFd fd = m_tree.OpenFolderPath(from);
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    m_notes.append(RunTexts::kUnreadableFolder + m_tree.FullPath(from));
    return false;
  }
  PointEntry entry;
  entry.kind = Kind::Folder;
  entry.origin = m_origin;
  entry.from = from;
  entry.mtimeSeconds = st.st_mtim.tv_sec;
  entry.mtimeNanoseconds = st.st_mtim.tv_nsec;
  // Drops the file type bits: 040755 becomes 0755.
  entry.mode = st.st_mode & 07777;
  entries[at] = entry;
  return true;
}

bool TreeReader::List(const std::string& folder, FolderListing& listing) {
  UniqueFd fd = m_tree.OpenFolder(folder);
  if (fd.Valid() && ReadFolder(fd.Get(), true, m_buffer, listing) == 0 && listing.statError == 0) return true;
  m_notes.append(RunTexts::kUnreadableFolder + m_tree.FullPath(folder));
  // A folder that opened but was read only in part still counts as listed.
  return fd.Valid();
}

const FolderListing* TreeReader::Listed(const std::string& folder) {
  const auto known = m_listings.find(folder);
  if (known != m_listings.end()) return known->second ? &*known->second : nullptr;
  // The empty value goes in before the folder is opened, so a failed open is remembered too and
  // not tried again. Pointers to map elements stay valid as more listings are added.
  std::optional<FolderListing>& listing = m_listings[folder];
  UniqueFd fd = m_tree.OpenFolder(folder);
  if (!fd.Valid()) return nullptr;  // missing: what it should hold is noted by the caller
  listing.emplace();
  if (ReadFolder(fd.Get(), true, m_buffer, *listing) != 0) {
    m_notes.append(RunTexts::kUnreadableFolder + m_tree.FullPath(folder));
  }
  return &*listing;
}
