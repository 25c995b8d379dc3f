// Writes that cannot reach the file, two writers at once, and files that are no settings file at
// all. The permission cases run the writer as the unprivileged user "nobody" (permission bits do
// not bind root); the full-disk case mounts a small tmpfs in a mount namespace of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cstring>
#include <random>

#include "SettingsTestSupport.h"

using namespace settings_test;

namespace {

const std::string kOld = "[1]\nName=Documents\nFrom=/src\n";

// Builds the expected message from the system's own text for the error and the path as the caller
// gave it, so the tests do not hold the system's wording themselves.
std::string Reason(int error, const std::string& path) {
  return std::string(std::strerror(error)) + ": " + path;
}

TEST(IniFileFailure, WriteIntoAMissingFolderIsReported) {
  fixture::TempDir dir;
  const std::string path = dir / "missing/x.ini";
  IniFile ini = Ini(path);
  ini.SetProfileString("1", "Name", "x");
  EXPECT_EQ(S(ini.LastWriteError()), Reason(ENOENT, path));
  EXPECT_FALSE(Exists(dir / "missing"));

  ini.SetIniFileName(Q(dir / "x.ini"));  // a good write clears the failure
  ini.SetProfileString("1", "Name", "x");
  EXPECT_EQ(S(ini.LastWriteError()), "");
}

TEST(IniFileFailure, SettingsPathThatIsAFolderIsReportedAndLeftAlone) {
  fixture::TempDir dir;
  fixture::MakeTree(dir.path(), {fixture::Entry::File("x.ini/inside", "data")});
  IniFile ini = Ini(dir / "x.ini");
  ini.SetProfileString("1", "Name", "x");
  EXPECT_EQ(S(ini.LastWriteError()), Reason(EISDIR, dir / "x.ini"));
  EXPECT_EQ(fixture::ReadFile(dir / "x.ini/inside"), "data");
  EXPECT_EQ(S(ini.GetProfileString("1", "Name", "default")), "default");
}

TEST(IniFileFailure, WriteThatMayNotReachTheFileIsReportedAndLeavesTheOldFile) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root without setpriv: permission bits cannot be made to bind";
  }
  // The write needs both permissions. A read-only file in a writable folder is refused although
  // replacing it by a rename would need the folder's permission alone. A file that may not be read
  // is refused as well, since its other entries could not be carried over into the new text.
  const struct {
    const char* what;
    unsigned folderMode, fileMode;
    bool folderOwnedByNobody;
  } cases[] = {
      {"read-only folder, writable file", 0755, 0666, false},
      {"writable folder, read-only file", 0777, 0444, false},
      {"writable folder, file that may not be read", 0777, 0222, false},
  };
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const std::string folder = dir / "settings";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/x.ini";
    fixture::WriteFile(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    const ProcessResult result = RunHelper({"set", Q(path), "1", "Name", "New"}, /*unprivileged=*/true);
    // The helper ends with 0 even when the write is refused and prints the reason, so another exit
    // code means that the case did not run as intended.
    ASSERT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.out, Reason(EACCES, path)) << c.what;
    ::chmod(path.c_str(), 0644);
    // Mode 0222 of the third case would bar a test that does not run as root, hence the change to
    // 0644 before reading.
    EXPECT_EQ(fixture::ReadFile(path), kOld) << c.what;
    ::chmod(folder.c_str(), 0755);
  }
}

TEST(IniFileFailure, FileWithoutAnyWriteBitIsNotWrittenWhoeverRuns) {
  // Run in this process: as root too, where access() alone would allow the write.
  for (const unsigned mode : {0444u, 0400u, 0000u}) {
    fixture::TempDir dir;
    const std::string path = dir / "x.ini";
    fixture::WriteFile(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    IniFile ini = Ini(path);
    ini.SetProfileString("1", "Name", "New");
    EXPECT_EQ(S(ini.LastWriteError()), Reason(EACCES, path)) << std::oct << mode;
    // Removing a section changes the file too and has to meet the same check.
    ini.RemoveSection("1");
    EXPECT_EQ(S(ini.LastWriteError()), Reason(EACCES, path)) << std::oct << mode;
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(fixture::ReadFile(path), kOld) << std::oct << mode;
  }
}

TEST(IniFileFailure, SettingsPathThatIsNoRegularFileIsNeitherWaitedOnNorWritten) {
  // Nobody writes into the FIFO: opening it for reading in the usual way would wait forever.
  const char* const cases[] = {"x.ini", "link.ini"};
  for (const char* name : cases) {
    fixture::TempDir dir;
    fixture::MakeTree(dir.path(), {fixture::Entry::Fifo("x.ini"), fixture::Entry::Link("link.ini", "x.ini")});
    IniFile ini = Ini(dir / name);
    EXPECT_EQ(S(ini.GetProfileString("1", "Name", "default")), "default") << name;
    EXPECT_EQ(ini.GetProfileSectionNames(), std::nullopt) << name;
    ini.SetProfileString("1", "Name", "x");
    // The message names the path that was asked for, link.ini in the second case, and not the
    // target of the link.
    EXPECT_EQ(S(ini.LastWriteError()), "通常のファイルではありません: " + dir / name) << name;
    struct stat st {};
    // lstat looks at the entry itself. A write that put a new file in its place would have turned
    // the FIFO into a regular file.
    ASSERT_EQ(::lstat((dir / "x.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
  }
}

TEST(IniFileFailure, FullDiskLeavesTheOldFileAndNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fixture::TempDir dir;
  const std::string mountPoint = dir / "small";
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  // The mount lives in a private mount namespace, so the rest of the system does not see it and it
  // goes away with the last process in it. In the script $1 is the mount point and $2 the helper;
  // exec puts the helper in the shell's place, so its exit code arrives here. Code 77 stands for a
  // mount that failed.
  const ProcessResult result = settings_test::Run(
      "unshare", {"--mount", "--propagation", "private", "sh", "-c",
                  "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 77; exec \"$2\" diskfull \"$1\"", "sh",
                  Q(mountPoint), HelperPath()});
  // A failure without any output means that the preparation did not work, and the case is skipped.
  // A helper that has printed something and then fails does count.
  if (result.exitCode == 77 || (result.exitCode != 0 && result.out.empty())) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << result.err;
  }
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string path = mountPoint + "/x.ini";
  EXPECT_EQ(result.out, "error: " + Reason(ENOSPC, path) + "\nintact: yes\nafter: \n");
}

TEST(IniFileFailure, TwoProcessesWritingAtOnceLoseNothing) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  constexpr int kWrites = 150;
  const QString count = QString::number(kWrites);
  // Both write into the same section, one also into a section of its own.
  QProcess first;
  QProcess second;
  QProcess third;
  // All three are started before one is waited for, so that their writes can overlap. If two
  // processes read the same text and each wrote it back with its own entry added, the later write
  // would drop the entry of the earlier one.
  first.start(HelperPath(), {"hammer", Q(path), "shared", "a", count});
  second.start(HelperPath(), {"hammer", Q(path), "shared", "b", count});
  third.start(HelperPath(), {"hammer", Q(path), "own", "c", count});
  for (QProcess* p : {&first, &second, &third}) {
    ASSERT_TRUE(p->waitForFinished(-1));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
  }

  const IniFile ini = Ini(path);
  // The processes start in any order, so either section may come first.
  auto names = Names(ini.GetProfileSectionNames());
  ASSERT_TRUE(names.has_value());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, std::vector<std::string>({"own", "shared"}));
  // Entry a7 holds 7, and so on up to 149. The default -1 lies outside these numbers, so a lost
  // entry cannot pass as a written one.
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(ini.GetProfileInt("shared", QString("a%1").arg(i), -1), i);
    EXPECT_EQ(ini.GetProfileInt("shared", QString("b%1").arg(i), -1), i);
    EXPECT_EQ(ini.GetProfileInt("own", QString("c%1").arg(i), -1), i);
  }
  // Well formed: two section lines and one entry line per write, nothing else.
  const std::string text = fixture::ReadFile(path);
  // With 150 writes per process this makes 2 + 450 = 452 lines and 450 equals signs; a section
  // written twice or a torn line would change a count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 * kWrites);
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 3 * kWrites);
}

TEST(IniFileFailure, RandomBytesAreReadWithoutHarmAndCanBeWrittenOver) {
  // The fixed seed gives the same numbers in each run, so a round that fails can be repeated.
  std::mt19937 random(20240611);
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 40000)(random);
    std::string bytes(size, '\0');
    // Half the rounds draw from a small alphabet of structure characters to get many lines.
    const char alphabet[] = "[]=\n\r;# ab1\xE3\x81\x82\x81\x00";
    // The size less one leaves out the NUL that closes the literal, while the \x00 written before
    // it stays and is drawn too.
    for (char& b : bytes) {
      b = round % 2 ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>(random());
    }
    fixture::WriteFile(path, bytes);
    IniFile ini = Ini(path);
    (void)ini.GetProfileString("a", "b", "");
    (void)ini.GetProfileInt("1", "a", 0);
    (void)ini.GetProfileBool("ab", "b", false);
    const std::optional<QStringList> names = ini.GetProfileSectionNames();
    if (names) {
      qsizetype total = 0;
      for (const QString& name : *names) total += name.toUtf8().size() + 1;
      EXPECT_LE(total, 32766) << "round " << round;
    }
    // Random text may end in the middle of a line. The new section must still start on a line of
    // its own to be found again.
    ini.SetProfileString("written", "key", "value");
    EXPECT_EQ(S(ini.LastWriteError()), "") << "round " << round;
    EXPECT_EQ(S(ini.GetProfileString("written", "key", "")), "value") << "round " << round;
    ini.RemoveSection("written");
    EXPECT_EQ(S(ini.GetProfileString("written", "key", "gone")), "gone") << "round " << round;
  }
}

TEST(IniFileFailure, TenMegabyteFileIsReadAndWritten) {
  fixture::TempDir dir;
  const std::string path = dir / "x.ini";
  std::string text;
  int sections = 0;
  while (text.size() < 10u * 1024 * 1024) {
    ++sections;
    const std::string number = std::to_string(sections);
    text.append("[").append(number).append("]\nName=pattern ").append(number);
    text.append(
        "\nFrom=/source/folder\nTo=/destination/folder\nSubFolder=True\nOverWrite=True\nFileDelete=False\n");
  }
  fixture::WriteFile(path, text);
  IniFile ini = Ini(path);
  const std::string last = std::to_string(sections);
  EXPECT_EQ(S(ini.GetProfileString(Q(last), "Name", "")), "pattern " + last);
  const std::optional<QStringList> names = ini.GetProfileSectionNames();
  ASSERT_TRUE(names.has_value());
  // The file holds about 90000 sections, but the name list ends at 32766 bytes, enough for fewer
  // than 7000 of these numbers. Reading by key is not bound by that limit, so the last section is
  // still found.
  EXPECT_LT(names->size(), sections);
  EXPECT_EQ(S(names->front()), "1");

  ini.SetProfileString(Q(last), "Name", "renamed");
  EXPECT_EQ(S(ini.LastWriteError()), "");
  EXPECT_EQ(S(ini.GetProfileString(Q(last), "Name", "")), "renamed");
  // The size may change by the difference of the two names and nothing else, which shows that the
  // rest of the 10 MB was carried over.
  EXPECT_EQ(fixture::ReadFile(path).size(),
            text.size() + std::string("renamed").size() - std::string("pattern " + last).size());

  // One line of 10 MB without a line ending.
  fixture::WriteFile(path, "[s]\nk=" + std::string(10u * 1024 * 1024, 'v'));
  EXPECT_EQ(S(ini.GetProfileString("s", "k", "")), std::string(1023, 'v'));
}

}  // namespace
