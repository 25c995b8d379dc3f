#include "FolderMatch.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_map>

#include "NativeText.h"

namespace {

using Kind = FolderListing::Kind;
constexpr std::size_t kNone = FolderMatch::kNone;

// True when two names differ in letter case alone.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return NativeText::FromNative(a.data(), a.size())
             .compare(NativeText::FromNative(b.data(), b.size()), Qt::CaseInsensitive) == 0;
}

// The key under which names that differ in letter case alone meet: the name itself when it has
// neither capitals nor bytes beyond ASCII (the usual case costs no conversion).
std::string FoldKey(std::string_view name) {
  bool plain = true;
  for (const char c : name) {
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(name);
  return NativeText::ToNative(NativeText::FromNative(name.data(), name.size()).toCaseFolded()).toStdString();
}

// Both listings are sorted by name bytes: one pass pairs the names they share.
void MatchExactNames(const FolderListing& src, const FolderListing& dst, FolderMatch& match) {
  for (std::size_t i = 0, j = 0; i < src.entries.size() && j < dst.entries.size();) {
    const int order = src.View(src.entries[i]).compare(dst.View(dst.entries[j]));
    if (order == 0) {
      match.matches[i] = {j, true, false};
      match.claimed[j] = true;
      ++i;
      ++j;
    } else if (order < 0) {
      ++i;
    } else {
      ++j;
    }
  }
}

// The listed destination entry of another spelling that is the entry `status` describes, the
// destination's answer for the source name `name`: kNone when none is; false when a look-up failed.
bool FindOtherSpelling(const FolderListing& dst, std::string_view name, const struct stat& status,
                       DestinationLookup& lookup, std::size_t& found) {
  found = kNone;
  for (std::size_t j = 0; j < dst.entries.size(); ++j) {
    const std::string_view other = dst.View(dst.entries[j]);
    if (other == name || !SameIgnoringCase(name, other)) continue;
    struct stat listed;
    const DestinationLookup::Found answer = lookup.Look(dst.Name(dst.entries[j]), listed);
    if (answer == DestinationLookup::Found::Failed) return false;
    if (answer == DestinationLookup::Found::Absent || !lookup.SameEntry(status, listed)) continue;
    found = j;
    return true;
  }
  return true;
}

// For each source entry without an exact destination name that the destination still resolves:
// a file system that ignores letter case names the same entry. That entry is the source entry's
// own (to be renamed to the source's spelling), or, when another source entry holds it already, a
// collision. False when a look-up failed for another reason than the name not being there.
bool ResolveOtherSpellings(const FolderListing& src, const FolderListing& dst, DestinationLookup& lookup,
                           FolderMatch& match) {
  for (std::size_t i = 0; i < src.entries.size(); ++i) {
    if (match.matches[i].dest != kNone || src.entries[i].kind == Kind::Other) continue;
    struct stat status;
    const DestinationLookup::Found answer = lookup.Look(src.Name(src.entries[i]), status);
    if (answer == DestinationLookup::Found::Failed) return false;
    if (answer == DestinationLookup::Found::Absent) continue;
    std::size_t j = kNone;
    if (!FindOtherSpelling(dst, src.View(src.entries[i]), status, lookup, j)) return false;
    if (j == kNone) continue;
    match.matches[i].dest = j;
    match.matches[i].collision = match.claimed[j];
    match.claimed[j] = true;
  }
  return true;
}

// Gives each source entry that would be added beside another one differing from it in letter case
// alone the index of that other one.
void MarkFoldSiblings(const FolderListing& src, FolderMatch& match) {
  std::size_t adds = 0;
  for (std::size_t i = 0; i < src.entries.size(); ++i) {
    if (match.matches[i].dest == kNone && IsFileKind(src.entries[i].kind)) ++adds;
  }
  if (adds == 0 || src.entries.size() < 2) return;
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < src.entries.size(); ++i) {
    const auto [at, inserted] = first.emplace(FoldKey(src.View(src.entries[i])), i);
    if (inserted) continue;
    match.sibling[i] = at->second;
    if (match.sibling[at->second] == kNone) match.sibling[at->second] = i;
  }
}

}  // namespace

DestinationLookup::Found FolderLookupAt::Look(const char* name, struct stat& status) {
  const int fd = m_folder();
  if (fd < 0) return Found::Failed;
  if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) return Found::Yes;
  return errno == ENOENT || errno == ENOTDIR ? Found::Absent : Found::Failed;
}

bool FolderLookupAt::SameEntry(const struct stat& a, const struct stat& b) const { return IsSameEntry(a, b); }

bool MatchFolder(const FolderListing& source, const FolderListing& destination, DestinationLookup& lookup,
                 FolderMatch& match) {
  match.matches.assign(source.entries.size(), FolderMatch::Match{});
  match.claimed.assign(destination.entries.size(), false);
  match.sibling.assign(source.entries.size(), kNone);
  match.holder.assign(destination.entries.size(), kNone);
  MatchExactNames(source, destination, match);
  if (!destination.entries.empty() && !ResolveOtherSpellings(source, destination, lookup, match))
    return false;
  MarkFoldSiblings(source, match);
  for (std::size_t i = 0; i < match.matches.size(); ++i) {
    if (match.matches[i].dest != kNone && !match.matches[i].collision)
      match.holder[match.matches[i].dest] = i;
  }
  return true;
}
