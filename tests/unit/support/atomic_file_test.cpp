// Writing a file whole or not at all: a new file, a file replaced, and writes that fail
// part of the way or cannot start, each leaving the old file as it was and nothing else.
#include "support/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

namespace fs = std::filesystem;

// Calls write_file_atomically in temporary folders and then looks at three things: the result or
// its error, the bytes of the target, and the names left in the folder. The listing matters as
// much as the content, since a leftover temporary file would show there. Failures are brought
// about with real system means, namely a file size limit, a folder without write permission, a
// missing folder and a folder standing where the file should go. The limit and the permissions are
// put back before the old content is checked.
std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so the names are sorted to compare equal from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesANewFileForItsOwnerAlone) {
  TempFolder folder;
  const std::string path = folder.file("state");
  // The length is given because the text holds a NUL, where a plain C string would end: 9 bytes up
  // to the newline, 1 NUL, 6 for "binary" and 1 for 0xff make 17.
  const std::string bytes("line one\n\0binary\xff", 17);
  const auto written = write_file_atomically(path, bytes);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, bytes.size());
  EXPECT_EQ(content_of(path), bytes);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state"});
}

TEST(AtomicFile, ReplacesTheOldFileWholeWithALongerOrShorterOne) {
  TempFolder folder;
  const std::string path = folder.touch("state", "the old text");
  ASSERT_TRUE(write_file_atomically(path, std::string(10000, 'x')));
  EXPECT_EQ(content_of(path), std::string(10000, 'x'));
  // Going from 10000 bytes to 5 would leave old bytes at the end if the file were overwritten in
  // place without being cut.
  ASSERT_TRUE(write_file_atomically(path, "short"));
  EXPECT_EQ(content_of(path), "short");
  ASSERT_TRUE(write_file_atomically(path, ""));
  EXPECT_EQ(content_of(path), "");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state"});
}

// A limit on the size of the files the process may write, for as long as it lives; a
// write past it fails as one on a full disk does, instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_before);
    // SIGXFSZ ends a process by default, so it is ignored before the limit is lowered.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_before;
    // Lowering just the soft limit leaves the hard one alone, so the destructor may raise it again
    // without privileges.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  rlimit m_before{};
  void (*m_signal)(int) = nullptr;
};

TEST(AtomicFile, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.touch("state", "the old text");
  {
    // The 100000 bytes pass the limit of 4096 after writing has begun. The block ends the limit
    // before the checks below.
    FileSizeLimit limit(4096);
    const auto written = write_file_atomically(path, std::string(100000, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), WriteError::cannot_write);
  }
  EXPECT_EQ(content_of(path), "the old text");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state"});
}

TEST(AtomicFile, AReadOnlyFolderLeavesTheOldFileAsItWas) {
  TempFolder folder;
  const std::string inner = folder.file("locked");
  fs::create_directory(inner);
  const std::string path = inner + "/state";
  std::ofstream(path) << "the old text";
  fs::permissions(inner, fs::perms::owner_read | fs::perms::owner_exec);
  // Asked while the folder is still locked: the superuser may write there regardless, and the test
  // then has nothing to show.
  const bool writable = access(inner.c_str(), W_OK) == 0;
  const auto written = write_file_atomically(path, "the new text");
  // Given back before the skip and the assertions, as each of them may leave the test early.
  fs::permissions(inner, fs::perms::owner_all);
  if (writable) GTEST_SKIP() << "this user writes into read-only folders";
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), WriteError::cannot_create);
  EXPECT_EQ(content_of(path), "the old text");
  EXPECT_EQ(names_in(inner), std::vector<std::string>{"state"});
}

TEST(AtomicFile, NoFolderOrAFolderInTheWayIsAFailureThatChangesNothing) {
  TempFolder folder;
  const auto missing = write_file_atomically(folder.file("gone/state"), "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), WriteError::cannot_create);

  fs::create_directory(folder.file("state"));
  folder.touch("state/inside", "kept");
  const auto in_the_way = write_file_atomically(folder.file("state"), "text");
  ASSERT_FALSE(in_the_way);
  // A file cannot be renamed over a folder, so this fails at a later step than the missing folder
  // above, with an error of its own.
  EXPECT_EQ(in_the_way.error(), WriteError::cannot_replace);
  EXPECT_EQ(content_of(folder.file("state/inside")), "kept");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state"});
}

}  // namespace
}  // namespace vitrine::testing
