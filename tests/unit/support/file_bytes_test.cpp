// Reading whole files safely: regular files only, never waiting, never past the limit,
// never changing what is read.
#include "support/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

std::string as_text(const FileBytes& file) {
  return std::string(reinterpret_cast<const char*>(file.bytes().data()), file.size());
}

TEST(ReadFileBytes, ReadsTheWholeFile) {
  TempFolder folder;
  std::string content(100000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const std::string path = folder.touch("data.bin", content);
  const std::optional<FileBytes> file = read_file_bytes(path, content.size());
  ASSERT_TRUE(file);
  EXPECT_EQ(as_text(*file), content);

  const std::optional<FileBytes> empty = read_file_bytes(folder.touch("empty.jpg"), 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST(ReadFileBytes, RefusesAFileLargerThanTheLimit) {
  TempFolder folder;
  const std::string path = folder.touch("big.jpg", std::string(1001, 'x'));
  EXPECT_TRUE(read_file_bytes(path, 1001));
  EXPECT_FALSE(read_file_bytes(path, 1000));
}

TEST(FileReader, ReadsPieceByPieceUpToTheLimit) {
  TempFolder folder;
  const std::string content = "0123456789abcdefghij";  // 20 bytes
  const std::string path = folder.touch("pieces.jpg", content);

  std::optional<FileReader> reader = FileReader::open(path, 20);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->stated_size(), 20u);
  std::string read;
  std::uint8_t piece[7];
  for (;;) {
    const std::optional<std::size_t> got = reader->read(piece);
    ASSERT_TRUE(got);
    if (*got == 0) break;
    read.append(reinterpret_cast<const char*>(piece), *got);
  }
  EXPECT_EQ(read, content);

  // With a limit of 10 bytes, the read that passes it fails.
  std::optional<FileReader> limited = FileReader::open(path, 10);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->read(std::span(piece, 7)), std::optional<std::size_t>(7));
  EXPECT_FALSE(limited->read(std::span(piece, 7)));
}

TEST(ReadFileBytes, FollowsASymbolicLinkToARegularFile) {
  TempFolder folder;
  const std::string target = folder.touch("real.jpg", "content");
  const std::string link = folder.file("link.jpg");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::optional<FileBytes> file = read_file_bytes(link, 100);
  ASSERT_TRUE(file);
  EXPECT_EQ(as_text(*file), "content");
}

// Each of these would block a plain open or read, or read without end, or is no file.
TEST(ReadFileBytes, RefusesAtOnceWhatIsNotARegularFile) {
  TempFolder folder;
  const std::string fifo = folder.file("x.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = folder.file("z.jpg");
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  const std::string dangling = folder.file("gone.jpg");
  ASSERT_EQ(symlink(folder.file("nothing-here").c_str(), dangling.c_str()), 0);
  const std::string directory = folder.file("a.jpg");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);

  for (const std::string& path : {fifo, device, dangling, directory, folder.file("missing.jpg")}) {
    // Read on another thread, so that a wrongly blocking read fails the test instead of
    // hanging it; opening the FIFO for writing afterwards would release such a reader.
    auto reading = std::async(std::launch::async,
                              [&path] { return read_file_bytes(path, 1 << 20).has_value(); });
    const bool finished = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    ASSERT_TRUE(finished) << path;
    EXPECT_FALSE(reading.get()) << path;
  }
}

TEST(ReadFileBytes, LeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string path = folder.touch("p.jpg", "unchanged bytes");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(read_file_bytes(path, 100));
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace vitrine::testing
