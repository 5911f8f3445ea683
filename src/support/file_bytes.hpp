// Reading files without ever blocking on something that is not a plain file, and without
// changing, locking or mapping them: whole into memory, or piece by piece as a decoder
// asks. The only place in the program that talks to the operating system's file calls
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vitrine {

// The bytes of one file, owned. Moving is cheap; copying is not offered.
class FileBytes {
 public:
  FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : m_data(std::move(data)), m_size(size) {}
  std::span<const std::uint8_t> bytes() const { return {m_data.get(), m_size}; }
  std::size_t size() const { return m_size; }

 private:
  std::unique_ptr<std::uint8_t[]> m_data;  // null when m_size is 0
  std::size_t m_size;
};

// A regular file open for reading from its start to its end. Movable, not copyable; the
// file is closed with the reader. Safe to use from any thread, one reader per thread.
class FileReader {
 public:
  // Opens the regular file at `path` (a file name in the platform's own encoding; UTF-8 on
  // Windows) for reading. None when it cannot be opened or is not a regular file (a
  // folder, a FIFO, a device, a socket; symbolic links are followed). Opening never waits
  // for a writer or a device, and never changes the file. At most `max_bytes` are read
  // from it.
  static std::optional<FileReader> open(const std::string& path, std::size_t max_bytes);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader();

  // The size the file had when it was opened.
  std::uint64_t stated_size() const { return m_stated_size; }

  // Reads the next bytes into `buffer`: as many as it holds unless the file ends first,
  // 0 at the end. None on a read error, or when the file holds more than max_bytes.
  // Logs nothing.
  std::optional<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  FileReader(int file, std::uint64_t stated_size, std::size_t max_bytes)
      : m_file(file), m_stated_size(stated_size), m_left(max_bytes) {}
  int m_file;  // -1 once moved from
  std::uint64_t m_stated_size;
  std::size_t m_left;  // bytes that may still be read
};

// The whole content of the regular file at `path` (a file name in the platform's own
// encoding; UTF-8 on Windows), or none when it cannot be opened, is not a regular file (a
// folder, a FIFO, a device, a socket; symbolic links are followed), holds more than
// `max_bytes`, or a read fails. Opening never waits for a writer or a device, and the file
// is opened for reading only: never written, locked or memory-mapped. A file that grows
// while it is read is read up to `max_bytes` and refused beyond. Safe to call from any
// thread; logs nothing.
std::optional<FileBytes> read_file_bytes(const std::string& path, std::size_t max_bytes);

}  // namespace vitrine
