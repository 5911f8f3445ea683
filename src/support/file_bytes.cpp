#include "support/file_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vitrine {
namespace {

#ifdef _WIN32

using FileHandle = int;
constexpr FileHandle no_file = -1;

FileHandle open_for_reading(const std::string& path) {
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return no_file;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), length);
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// The file's identity when it is a regular file.
std::optional<FileIdentity> regular_file_identity(FileHandle file) {
  struct _stat64 status;
  if (_fstat64(file, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino), status.st_size,
                      static_cast<std::int64_t>(status.st_mtime) * 1'000'000'000};
}

// Bytes read into `buffer` from the file's own position, which is `offset` for the only
// reader of a file here, 0 at the end of the file, -1 on an error.
long long read_some(FileHandle file, std::uint8_t* buffer, std::size_t count, std::uint64_t) {
  const unsigned int chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(count);
  return _read(file, buffer, chunk);
}

// A second reader of the same file would share its position: none is made.
FileHandle second_handle(FileHandle) {
  return no_file;
}

void close_file(FileHandle file) {
  _close(file);
}

#else

using FileHandle = int;
constexpr FileHandle no_file = -1;

// O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a device; the
// regular-file check that follows refuses such files before any read.
FileHandle open_for_reading(const std::string& path) {
  int file;
  do {
    file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (file == -1 && errno == EINTR);
  return file;
}

std::optional<FileIdentity> regular_file_identity(FileHandle file) {
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// Bytes read into `buffer` from `offset` on, 0 at the end of the file, -1 on an error.
// Each reader keeps its own offset, so that two can read the one open file at once.
long long read_some(FileHandle file, std::uint8_t* buffer, std::size_t count,
                    std::uint64_t offset) {
  ssize_t got;
  do {
    got = ::pread(file, buffer, count, static_cast<off_t>(offset));
  } while (got == -1 && errno == EINTR);
  return got;
}

FileHandle second_handle(FileHandle file) {
  return ::fcntl(file, F_DUPFD_CLOEXEC, 0);
}

void close_file(FileHandle file) {
  ::close(file);
}

#endif

// Why an open failed, from the errno it left. A path through a file that is no folder
// leads to nothing, like a name that is not there.
FileError open_error(int error) {
  return error == ENOENT || error == ENOTDIR ? FileError::missing : FileError::unreadable;
}

}  // namespace

Expected<FileReader, FileError> FileReader::open(const std::string& path, std::size_t max_bytes) {
  errno = 0;
  const FileHandle file = open_for_reading(path);
  if (file == no_file) return open_error(errno);
  return adopt(file, max_bytes);
}

Expected<FileReader, FileError> FileReader::adopt(int file, std::size_t max_bytes) {
  if (file == no_file) return FileError::unreadable;
  const std::optional<FileIdentity> identity = regular_file_identity(file);
  if (!identity || static_cast<std::uint64_t>(identity->size) > max_bytes) {
    close_file(file);
    return identity ? FileError::too_large : FileError::unreadable;
  }
  return FileReader(file, *identity, max_bytes);
}

int FileReader::descriptor() const {
  return m_file;
}

std::optional<FileReader> FileReader::twin() const {
  if (m_file == no_file) return std::nullopt;
  const FileHandle file = second_handle(m_file);
  if (file == no_file) return std::nullopt;
  return FileReader(file, m_identity, m_limit);
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_file(std::exchange(other.m_file, no_file)),
      m_identity(other.m_identity),
      m_limit(other.m_limit),
      m_left(other.m_left),
      m_offset(other.m_offset),
      m_error(other.m_error) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (m_file != no_file) close_file(m_file);
    m_file = std::exchange(other.m_file, no_file);
    m_identity = other.m_identity;
    m_limit = other.m_limit;
    m_left = other.m_left;
    m_offset = other.m_offset;
    m_error = other.m_error;
  }
  return *this;
}

FileReader::~FileReader() {
  if (m_file != no_file) close_file(m_file);
}

Expected<std::size_t, FileError> FileReader::read(std::span<std::uint8_t> buffer) {
  if (m_error) return *m_error;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One byte past the limit is asked for, so that a file holding more is noticed.
    const std::size_t want = std::min(buffer.size() - filled, m_left + 1);
    const long long got = read_some(m_file, buffer.data() + filled, want, m_offset);
    if (got < 0) {
      m_error = FileError::unreadable;
      return *m_error;
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > m_left) {
      m_error = FileError::too_large;
      return *m_error;
    }
    m_left -= static_cast<std::size_t>(got);
    m_offset += static_cast<std::uint64_t>(got);
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

Expected<FileBytes, FileError> read_file_bytes(const std::string& path, std::size_t max_bytes) {
  Expected<FileReader, FileError> reader = FileReader::open(path, max_bytes);
  if (!reader) return reader.error();

  // Room for the stated size plus one byte, so that a file that grew since it was
  // stated is noticed and read on.
  std::size_t room = static_cast<std::size_t>(reader->stated_size()) + 1;
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[room]);
  if (!data) return FileError::too_large;
  std::size_t size = 0;
  for (;;) {
    const Expected<std::size_t, FileError> got = reader->read({data.get() + size, room - size});
    if (!got) return got.error();
    size += *got;
    if (size < room) break;
    const std::size_t bigger = std::min(room * 2, max_bytes + 1);
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[bigger]);
    if (!grown) return FileError::too_large;
    std::copy(data.get(), data.get() + size, grown.get());
    data = std::move(grown);
    room = bigger;
  }
  return FileBytes(std::move(data), size);
}

}  // namespace vitrine
