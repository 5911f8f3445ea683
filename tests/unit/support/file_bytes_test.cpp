// Reading whole files safely: regular files only, never waiting, never past the limit,
// never changing what is read.
#include "support/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <vector>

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
  const Expected<FileBytes, FileError> file = read_file_bytes(path, content.size());
  ASSERT_TRUE(file);
  EXPECT_EQ(as_text(*file), content);

  const Expected<FileBytes, FileError> empty = read_file_bytes(folder.touch("empty.jpg"), 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST(ReadFileBytes, RefusesAFileLargerThanTheLimit) {
  TempFolder folder;
  const std::string path = folder.touch("big.jpg", std::string(1001, 'x'));
  EXPECT_TRUE(read_file_bytes(path, 1001));
  const Expected<FileBytes, FileError> refused = read_file_bytes(path, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FileError::too_large);
}

TEST(FileReader, ReadsPieceByPieceUpToTheLimit) {
  TempFolder folder;
  const std::string content = "0123456789abcdefghij";  // 20 bytes
  const std::string path = folder.touch("pieces.jpg", content);

  Expected<FileReader, FileError> reader = FileReader::open(path, 20);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->stated_size(), 20u);
  std::string read;
  std::uint8_t piece[7];
  for (;;) {
    const Expected<std::size_t, FileError> got = reader->read(piece);
    ASSERT_TRUE(got);
    if (*got == 0) break;
    read.append(reinterpret_cast<const char*>(piece), *got);
  }
  EXPECT_EQ(read, content);
  EXPECT_FALSE(reader->error());

  // A file already larger than the limit is refused when it is opened.
  const Expected<FileReader, FileError> refused = FileReader::open(path, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FileError::too_large);

  // A file that grows past the limit after it was opened fails the read that passes the
  // limit, and every read after it.
  const std::string growing = folder.touch("growing.jpg", content.substr(0, 10));
  Expected<FileReader, FileError> limited = FileReader::open(growing, 10);
  ASSERT_TRUE(limited);
  folder.touch("growing.jpg", content);
  const Expected<std::size_t, FileError> first = limited->read(std::span(piece, 7));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 7u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Expected<std::size_t, FileError> past = limited->read(std::span(piece, 7));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), FileError::too_large);
  }
  EXPECT_EQ(limited->error(), FileError::too_large);
}

// Reads what is left of `reader`, in pieces of `piece_size`.
std::string rest_of(FileReader& reader, std::size_t piece_size) {
  std::string read;
  std::vector<std::uint8_t> piece(piece_size);
  for (;;) {
    const Expected<std::size_t, FileError> got = reader.read(piece);
    if (!got || *got == 0) break;
    read.append(reinterpret_cast<const char*>(piece.data()), *got);
  }
  return read;
}

// Two readers of one open file, one on another thread, each reading it all: a picture
// decoded in two parts at once. The twin reads the file that was opened, under the limit
// it was opened with, even once its name leads elsewhere.
TEST(FileReader, TwinReadsTheSameFileFromItsStartOnItsOwn) {
  TempFolder folder;
  std::string content(300000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 7);
  const std::string path = folder.touch("photo.jpg", content);
  Expected<FileReader, FileError> reader = FileReader::open(path, content.size());
  ASSERT_TRUE(reader);
  std::uint8_t head[1000];
  ASSERT_TRUE(reader->read(head));

  std::optional<FileReader> twin = reader->twin();
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->identity(), reader->identity());
  ASSERT_EQ(::rename(folder.touch("other.jpg", "other").c_str(), path.c_str()), 0);
  std::future<std::string> twin_read =
      std::async(std::launch::async, [&] { return rest_of(*twin, 4096); });
  const std::string read = rest_of(*reader, 777);
  EXPECT_EQ(twin_read.get(), content);
  EXPECT_EQ(read, content.substr(sizeof head));
  EXPECT_FALSE(twin->error());

  // The limit holds for the twin too: a file grown past it fails there as well.
  const std::string growing = folder.touch("growing.jpg", content.substr(0, 10));
  Expected<FileReader, FileError> limited = FileReader::open(growing, 10);
  ASSERT_TRUE(limited);
  std::optional<FileReader> limited_twin = limited->twin();
  ASSERT_TRUE(limited_twin);
  folder.touch("growing.jpg", content.substr(0, 20));
  EXPECT_EQ(rest_of(*limited_twin, 7).size(), 7u);
  EXPECT_EQ(limited_twin->error(), FileError::too_large);
  EXPECT_FALSE(limited->error());
}

TEST(ReadFileBytes, FollowsASymbolicLinkToARegularFile) {
  TempFolder folder;
  const std::string target = folder.touch("real.jpg", "content");
  const std::string link = folder.file("link.jpg");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const Expected<FileBytes, FileError> file = read_file_bytes(link, 100);
  ASSERT_TRUE(file);
  EXPECT_EQ(as_text(*file), "content");
}

// Each of these would block a plain open or read, or read without end, or is no file;
// each is refused at once with the reason.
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
  const std::string in_a_file = folder.touch("plain.jpg", "x") + "/inside.jpg";
  std::vector<std::pair<std::string, FileError>> cases = {
      {fifo, FileError::unreadable},
      {device, FileError::unreadable},
      {directory, FileError::unreadable},
      {dangling, FileError::missing},
      {folder.file("missing.jpg"), FileError::missing},
      {in_a_file, FileError::missing},
  };
  // Permissions do not hold back the superuser, whom the tests may run as.
  if (geteuid() != 0) {
    const std::string locked = folder.touch("locked.jpg", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.emplace_back(locked, FileError::unreadable);
  }

  for (const auto& [path, expected] : cases) {
    // Read on another thread, so that a wrongly blocking read fails the test instead of
    // hanging it; opening the FIFO for writing afterwards would release such a reader.
    auto reading =
        std::async(std::launch::async, [&path] { return read_file_bytes(path, 1 << 20); });
    const bool finished = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    ASSERT_TRUE(finished) << path;
    const Expected<FileBytes, FileError> read = reading.get();
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error(), expected) << path;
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
