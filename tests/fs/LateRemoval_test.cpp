// The hidden names left to other threads: each name handed over is gone once Settle returns, in
// the folder it was handed over in, whatever the folders' order, their descriptors' numbers or
// how many names wait; nothing else in the folders is touched.
#include "LateRemoval.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace {

namespace fsys = std::filesystem;

class LateRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/wexan-lateremoval-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fsys::remove_all(m_root); }

  // Makes the file `name` in the folder `folder` (made when missing).
  void Make(const std::string& folder, const std::string& name) {
    fsys::create_directories(m_root / folder);
    std::ofstream(m_root / folder / name) << name;
  }
  UniqueFd Open(const std::string& folder) const {
    return UniqueFd(::open((m_root / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(m_root / folder)) names.insert(entry.path().filename());
    return names;
  }

  fsys::path m_root;
};

TEST_F(LateRemovalTest, EveryNameHandedOverIsGoneAfterSettleAndNothingElse) {
  struct Step {
    std::string folder;
    int names;
  };
  // Folders left and come back to, one folder of more names than wait at once, short runs.
  const std::vector<std::vector<Step>> cases = {
      {{"a", 3}, {"b", 2}, {"a", 2}, {"c", 1}},
      {{"big", 700}},
      {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"a", 1}},
      {{"x/y", 100}, {"x", 100}, {"x/y", 100}},
  };
  int round = 0;
  for (const std::vector<Step>& steps : cases) {
    SCOPED_TRACE("case " + std::to_string(round++));
    LateRemoval removal;
    int made = 0;
    std::set<std::string> folders;
    for (const Step& step : steps) {
      folders.insert(step.folder);
      Make(step.folder, "kept");
      UniqueFd folder = Open(step.folder);
      ASSERT_TRUE(folder.Valid());
      for (int i = 0; i < step.names; ++i) {
        const std::string name = ".hidden" + std::to_string(made++);
        Make(step.folder, name);
        removal.Add(folder.Get(), step.folder, name);
      }
    }
    removal.Settle();
    for (const std::string& folder : folders) {
      std::set<std::string> expected{"kept"};
      if (folder == "x") expected.insert("y");
      EXPECT_EQ(Names(folder), expected) << folder;
    }
    for (const auto& entry : fsys::directory_iterator(m_root)) fsys::remove_all(entry.path());
  }
}

TEST_F(LateRemovalTest, ANumberReusedByTheNextFolderRemovesInThatFolder) {
  // The caller closes a folder and opens the next, which gets the same descriptor number: the
  // names are removed where each was handed over, told apart by the key.
  LateRemoval removal;
  Make("first", ".one");
  Make("second", ".two");
  int number = -1;
  {
    UniqueFd first = Open("first");
    number = first.Get();
    removal.Add(first.Get(), "first", ".one");
  }
  UniqueFd second = Open("second");
  ASSERT_EQ(second.Get(), number) << "the lowest free number is given again";
  removal.Add(second.Get(), "second", ".two");
  removal.Settle();
  EXPECT_TRUE(Names("first").empty());
  EXPECT_TRUE(Names("second").empty());
  // The object serves on after a Settle.
  Make("first", ".three");
  UniqueFd first = Open("first");
  removal.Add(first.Get(), "first", ".three");
  removal.Settle();
  EXPECT_TRUE(Names("first").empty());
}

}  // namespace
