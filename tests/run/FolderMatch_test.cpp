// The matching of a source folder's entries with its destination folder's: exact names, names the
// destination resolves under another spelling, collisions, failed look-ups and the names that
// differ in letter case alone, from literal listings and a scripted look-up; then the look-up in
// a real folder.
#include "FolderMatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using Kind = FolderListing::Kind;

struct Named {
  const char* name;
  Kind kind = Kind::File;
};

// A listing of the given entries, sorted by name bytes as ReadFolder sorts them.
FolderListing Listing(std::vector<Named> entries) {
  std::sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });
  FolderListing listing;
  for (const Named& e : entries) {
    const std::string_view name(e.name);
    listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                               static_cast<std::uint16_t>(name.size()), e.kind, false, 0, 0, 0});
    listing.names.append(name);
    listing.names.push_back('\0');
  }
  return listing;
}

constexpr int kFails = -1;

// A destination that answers from a script: each name it resolves with the number of the entry it
// names (several spellings may name one entry), kFails for a look-up that fails; any other name is
// absent. It notes every name it was asked.
class ScriptedLookup final : public DestinationLookup {
 public:
  explicit ScriptedLookup(std::map<std::string, int> script) : m_script(std::move(script)) {}
  Found Look(const char* name, struct stat& status) override {
    m_asked.push_back(name);
    const auto at = m_script.find(name);
    if (at == m_script.end()) return Found::Absent;
    if (at->second == kFails) return Found::Failed;
    status = {};
    status.st_ino = static_cast<ino_t>(at->second);
    return Found::Yes;
  }
  bool SameEntry(const struct stat& a, const struct stat& b) const override { return a.st_ino == b.st_ino; }
  const std::vector<std::string>& Asked() const { return m_asked; }

 private:
  std::map<std::string, int> m_script;
  std::vector<std::string> m_asked;
};

// The match as one line per source entry: "a = a" (the same name), "a -> A" (resolved under
// another spelling), "a collides with A", or the name alone; "(sibling B)" for the name it differs
// from in letter case alone. Then the names looked up. Checks that `claimed` and `holder` agree
// with the matches.
std::vector<std::string> Describe(const FolderListing& src, const FolderListing& dst,
                                  const FolderMatch& match, const ScriptedLookup& lookup) {
  std::vector<std::string> lines;
  std::vector<bool> claimed(dst.entries.size(), false);
  std::vector<std::size_t> holder(dst.entries.size(), FolderMatch::kNone);
  for (std::size_t i = 0; i < src.entries.size(); ++i) {
    const FolderMatch::Match& m = match.matches[i];
    std::string line(src.View(src.entries[i]));
    if (m.dest != FolderMatch::kNone) {
      line += m.exact ? " = " : m.collision ? " collides with " : " -> ";
      line += dst.View(dst.entries[m.dest]);
      claimed[m.dest] = true;
      if (!m.collision) holder[m.dest] = i;
    }
    if (match.sibling[i] != FolderMatch::kNone) {
      line += " (sibling " + std::string(src.View(src.entries[match.sibling[i]])) + ")";
    }
    lines.push_back(line);
  }
  std::string asked = "looked up:";
  for (const std::string& name : lookup.Asked()) asked += " " + name;
  lines.push_back(asked);
  EXPECT_EQ(match.claimed, claimed);
  EXPECT_EQ(match.holder, holder);
  return lines;
}

struct MatchCase {
  const char* what;
  std::vector<Named> source;
  std::vector<Named> destination;
  std::map<std::string, int> script;  // what the destination resolves
  std::vector<std::string> expected;  // empty: the folder's entries are not known
};

TEST(FolderMatch, EachSourceEntryMeetsTheDestinationEntryThatIsItsOwn) {
  const MatchCase cases[] = {
      {"exact names; a name the destination lacks is looked up once",
       {{"a"}, {"b", Kind::Folder}, {"c"}},
       {{"a"}, {"b", Kind::Folder}, {"d"}},
       {{"a", 1}, {"b", 2}, {"d", 3}},
       {"a = a", "b = b", "c", "looked up: c"}},
      {"an empty destination is not asked", {{"x"}, {"y", Kind::Folder}}, {}, {}, {"x", "y", "looked up:"}},
      {"the destination resolves a name it lists under another spelling",
       {{"readme"}},
       {{"README"}},
       {{"readme", 1}, {"README", 1}},
       {"readme -> README", "looked up: readme README"}},
      {"a folder too",
       {{"docs", Kind::Folder}},
       {{"Docs", Kind::Folder}},
       {{"docs", 1}, {"Docs", 1}},
       {"docs -> Docs", "looked up: docs Docs"}},
      {"the other spelling is listed, but as a different entry",
       {{"readme"}},
       {{"README"}},
       {{"readme", 2}, {"README", 1}},
       {"readme", "looked up: readme README"}},
      {"a listed name that differs in more than letter case is not asked",
       {{"a"}},
       {{"b"}},
       {{"a", 1}, {"b", 1}},
       {"a", "looked up: a"}},
      {"the listed spelling went away meanwhile",
       {{"readme"}},
       {{"README"}},
       {{"readme", 1}},
       {"readme", "looked up: readme README"}},
      {"a source name beside the exact one resolves to the same entry: a collision",
       {{"Foo"}, {"foo"}},
       {{"foo"}},
       {{"Foo", 1}, {"foo", 1}},
       {"Foo collides with foo", "foo = foo", "looked up: Foo foo"}},
      {"two source spellings on one destination entry: the first has it, the second collides",
       {{"FOO"}, {"Foo"}},
       {{"foo"}},
       {{"FOO", 1}, {"Foo", 1}, {"foo", 1}},
       {"FOO -> foo", "Foo collides with foo", "looked up: FOO foo Foo foo"}},
      {"a FIFO of the source is never looked up",
       {{"p", Kind::Other}},
       {{"P"}},
       {{"p", 1}, {"P", 1}},
       {"p", "looked up:"}},
      {"names differing in letter case alone, with a file to add, are siblings",
       {{"Makefile"}, {"makefile"}, {"other"}},
       {},
       {},
       {"Makefile (sibling makefile)", "makefile (sibling Makefile)", "other", "looked up:"}},
      {"three of one spelling: the first names the second, the others the first",
       {{"AB"}, {"Ab"}, {"ab"}},
       {},
       {},
       {"AB (sibling Ab)", "Ab (sibling AB)", "ab (sibling AB)", "looked up:"}},
      {"letters beyond ASCII fold alike",
       {{"CAFÉ", Kind::Folder}, {"café"}},
       {},
       {},
       {"CAFÉ (sibling café)", "café (sibling CAFÉ)", "looked up:"}},
      {"no siblings when the destination has every file already",
       {{"Makefile"}, {"makefile"}},
       {{"Makefile"}, {"makefile"}},
       {},
       {"Makefile = Makefile", "makefile = makefile", "looked up:"}},
      {"a look-up of a source name that fails: nothing is known",
       {{"a"}, {"b"}},
       {{"c"}},
       {{"a", kFails}},
       {}},
      {"a look-up of a listed spelling that fails: nothing is known",
       {{"readme"}},
       {{"README"}},
       {{"readme", 1}, {"README", kFails}},
       {}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderListing src = Listing(c.source);
    const FolderListing dst = Listing(c.destination);
    ScriptedLookup lookup(c.script);
    FolderMatch match;
    const bool known = MatchFolder(src, dst, lookup, match);
    EXPECT_EQ(known, !c.expected.empty());
    if (known) {
      EXPECT_EQ(Describe(src, dst, match, lookup), c.expected);
    }
  }
}

TEST(FolderMatch, TheLookUpInARealFolderTellsFoundAbsentAndFailed) {
  fixture::TempDir tmp;
  fixture::MakeTree(tmp.path(), {fixture::Entry::File("d/x", "x"), fixture::Entry::File("d/other", "another size")});
  const std::string folder = tmp / "d";
  ASSERT_EQ(::link((folder + "/x").c_str(), (folder + "/X").c_str()), 0);
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(fd.Valid());
  FolderLookupAt lookup([&fd] { return fd.Get(); });
  struct stat x;
  struct stat alsoX;
  struct stat other;
  EXPECT_EQ(lookup.Look("x", x), DestinationLookup::Found::Yes);
  EXPECT_EQ(lookup.Look("X", alsoX), DestinationLookup::Found::Yes);
  EXPECT_EQ(lookup.Look("other", other), DestinationLookup::Found::Yes);
  EXPECT_TRUE(lookup.SameEntry(x, alsoX));
  EXPECT_FALSE(lookup.SameEntry(x, other));
  struct stat none;
  EXPECT_EQ(lookup.Look("missing", none), DestinationLookup::Found::Absent);
  FolderLookupAt closed([] { return -1; });
  EXPECT_EQ(closed.Look("x", none), DestinationLookup::Found::Failed);
}

TEST(FolderMatch, ALookUpInAFolderThatMayBeListedButNotSearchedFails) {
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to test as an unprivileged user";
  fixture::TempDir tmp;
  fixture::MakeTree(tmp.path(), {fixture::Entry::File("d/x", "x")});
  const std::string folder = tmp / "d";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0744), 0);  // root's: others may read it, not look names up
  const std::string answer = fixture::RunAsUser([&folder] {
    const UniqueFd listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!listed.Valid()) return std::string("cannot open the folder");
    FolderLookupAt denied([&listed] { return listed.Get(); });
    struct stat status;
    switch (denied.Look("x", status)) {
      case DestinationLookup::Found::Yes:
        return std::string("found");
      case DestinationLookup::Found::Absent:
        return std::string("absent");
      case DestinationLookup::Found::Failed:
        return std::string("failed");
    }
    return std::string();
  });
  EXPECT_EQ(answer, "failed");
}

}  // namespace
