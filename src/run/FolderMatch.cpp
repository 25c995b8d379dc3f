#include "FolderMatch.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "NativeText.h"

namespace {

using Kind = FolderListing::Kind;
constexpr std::size_t kNone = FolderMatch::kNone;

// True when two names differ in letter case alone.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return NativeText::FromNative(a).compare(NativeText::FromNative(b), Qt::CaseInsensitive) == 0;
}

// True when a name has neither capitals nor bytes beyond ASCII: its own fold key.
bool PlainName(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; });
}

// The key under which names that differ in letter case alone meet: the name itself when it is
// plain (the usual case costs no conversion).
std::string FoldKey(std::string_view name) {
  if (PlainName(name)) return std::string(name);
  return NativeText::ToNative(NativeText::FromNative(name).toCaseFolded()).toStdString();
}

// The hash of a name's fold key, without a copy of a plain name.
std::size_t FoldHash(std::string_view name) {
  return PlainName(name) ? std::hash<std::string_view>{}(name) : std::hash<std::string>{}(FoldKey(name));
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
// alone the index of that other one. The names meet by the hash of their fold keys, 16 bytes an
// entry (a folder of a million entries is matched whole), and only names of the same hash are
// folded and compared.
void MarkFoldSiblings(const FolderListing& src, FolderMatch& match) {
  std::size_t adds = 0;
  for (std::size_t i = 0; i < src.entries.size(); ++i) {
    if (match.matches[i].dest == kNone && IsFileKind(src.entries[i].kind)) ++adds;
  }
  if (adds == 0 || src.entries.size() < 2) return;
  struct Keyed {
    std::size_t hash;
    std::size_t index;
  };
  std::vector<Keyed> keyed(src.entries.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i] = {FoldHash(src.View(src.entries[i])), i};
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
  });
  std::vector<std::string> keys;
  for (std::size_t begin = 0, end = 0; begin < keyed.size(); begin = end) {
    for (end = begin + 1; end < keyed.size() && keyed[end].hash == keyed[begin].hash;) ++end;
    if (end - begin < 2) continue;
    // In the order of the listing, each name meets the first before it with the same fold key;
    // that first one meets the second.
    keys.clear();
    for (std::size_t k = begin; k < end; ++k) keys.push_back(FoldKey(src.View(src.entries[keyed[k].index])));
    for (std::size_t k = begin + 1; k < end; ++k) {
      for (std::size_t f = begin; f < k; ++f) {
        if (keys[f - begin] != keys[k - begin]) continue;
        const std::size_t first = keyed[f].index;
        match.sibling[keyed[k].index] = first;
        if (match.sibling[first] == kNone) match.sibling[first] = keyed[k].index;
        break;
      }
    }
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
