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

#include "support/expected.hpp"
#include "support/file_identity.hpp"

namespace vitrine {

// Why a file gives no bytes.
enum class FileError {
  missing,     // nothing at that path (a dangling symbolic link included)
  unreadable,  // there, but not a regular file, not open to this user, or a read failed
  too_large,   // it holds more than the bytes allowed, or its bytes cannot be held
};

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
  // Windows) for reading, of which at most `max_bytes` are read. Symbolic links are
  // followed. Fails with `missing` when nothing is at `path`, `unreadable` when it cannot
  // be opened or is not a regular file (a folder, a FIFO, a device, a socket), and
  // `too_large` when it already holds more than `max_bytes`. Opening never waits for a
  // writer or a device, and never changes the file. Logs nothing.
  static Expected<FileReader, FileError> open(const std::string& path, std::size_t max_bytes);

  // Takes over `file`, a descriptor open for reading that another process handed over,
  // as a reader from its start of at most `max_bytes`. Fails as open() does when it is no
  // regular file or holds too much; `file` is closed then. Never blocks.
  static Expected<FileReader, FileError> adopt(int file, std::size_t max_bytes);

  // The descriptor read, for handing the open file to another process; -1 where the
  // platform has no such descriptors. The reader keeps it.
  int descriptor() const;

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader();

  // The size the file had when it was opened.
  std::uint64_t stated_size() const { return static_cast<std::uint64_t>(m_identity.size); }
  // The identity the open file had when it was opened: the file read, whatever its name
  // leads to by then.
  const FileIdentity& identity() const { return m_identity; }

  // Reads the next bytes into `buffer`: as many as it holds unless the file ends first,
  // 0 at the end. Fails with `unreadable` on a read error and with `too_large` when the
  // file turns out to hold more than max_bytes; once failed, every later read fails the
  // same way. Logs nothing.
  Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer);

  // A second reader of the same open file, from its start and with the same limit, for
  // another thread to read other parts of the file at the same time; the file is the one
  // this reader reads, whatever its name leads to by now. None where the platform cannot
  // give one, or out of descriptors.
  std::optional<FileReader> twin() const;

  // Why a read failed; none while every read has succeeded. For the decoders, whose
  // libraries only hear that the data ended.
  std::optional<FileError> error() const { return m_error; }

 private:
  FileReader(int file, const FileIdentity& identity, std::size_t max_bytes)
      : m_file(file), m_identity(identity), m_limit(max_bytes), m_left(max_bytes) {}
  int m_file;  // -1 once moved from
  FileIdentity m_identity;
  std::size_t m_limit;         // bytes that may be read in all
  std::size_t m_left;          // bytes that may still be read
  std::uint64_t m_offset = 0;  // where the next read starts
  std::optional<FileError> m_error;
};

// The whole content of the regular file at `path` (a file name in the platform's own
// encoding; UTF-8 on Windows), or why there is none, as FileReader::open and read say it
// (`too_large` also when memory for the bytes cannot be had). Symbolic links are followed.
// Opening never waits for a writer or a device, and the file is opened for reading only:
// never written, locked or memory-mapped. A file that grows while it is read is read up to
// `max_bytes` and refused beyond. Safe to call from any thread; logs nothing.
Expected<FileBytes, FileError> read_file_bytes(const std::string& path, std::size_t max_bytes);

}  // namespace vitrine
