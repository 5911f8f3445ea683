#include "support/file_bytes.hpp"

#include <cerrno>
#include <new>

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

// The file's size when it is a regular file.
std::optional<std::uint64_t> regular_file_size(FileHandle file) {
  struct _stat64 status;
  if (_fstat64(file, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// Bytes read into `buffer`, 0 at the end of the file, -1 on an error.
long long read_some(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  const unsigned int chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(count);
  return _read(file, buffer, chunk);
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

std::optional<std::uint64_t> regular_file_size(FileHandle file) {
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

long long read_some(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(file, buffer, count);
  } while (got == -1 && errno == EINTR);
  return got;
}

void close_file(FileHandle file) {
  ::close(file);
}

#endif

class OpenFile {
 public:
  explicit OpenFile(FileHandle file) : m_file(file) {}
  ~OpenFile() {
    if (m_file != no_file) close_file(m_file);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FileHandle get() const { return m_file; }

 private:
  FileHandle m_file;
};

}  // namespace

std::optional<FileBytes> read_file_bytes(const std::string& path, std::size_t max_bytes) {
  const OpenFile file(open_for_reading(path));
  if (file.get() == no_file) return std::nullopt;
  const std::optional<std::uint64_t> stated_size = regular_file_size(file.get());
  if (!stated_size || *stated_size > max_bytes) return std::nullopt;

  // Room for the stated size plus one byte, so that a file that grew since it was
  // stated is noticed; a file that grows past the limit is refused.
  const std::size_t capacity = static_cast<std::size_t>(*stated_size) + 1;
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[capacity]);
  if (!data) return std::nullopt;
  std::size_t size = 0;
  std::size_t room = capacity;
  for (;;) {
    if (size == room) {
      if (room > max_bytes) return std::nullopt;
      const std::size_t bigger = room > max_bytes / 2 ? max_bytes + 1 : room * 2;
      std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[bigger]);
      if (!grown) return std::nullopt;
      std::copy(data.get(), data.get() + size, grown.get());
      data = std::move(grown);
      room = bigger;
    }
    const long long got = read_some(file.get(), data.get() + size, room - size);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > max_bytes) return std::nullopt;
  return FileBytes(std::move(data), size);
}

}  // namespace vitrine
