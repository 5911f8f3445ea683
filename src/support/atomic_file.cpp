#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support/gref.hpp"

namespace vitrine {
namespace {

// Writes all of `bytes` to `file`; false when a write fails.
bool write_all(int file, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    const unsigned chunk =
        bytes.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(bytes.size());
    const int written = _write(file, bytes.data(), chunk);
#else
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Syncs the folder `path` is in, so that a rename into it lasts. Where folders cannot be
// opened or synced (Windows, some file systems), the system makes the rename last in its
// own time; the file is in its place either way.
void sync_folder_of(const std::string& path) {
#ifndef _WIN32
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  int handle;
  do {
    handle = ::open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (handle == -1 && errno == EINTR);
  if (handle == -1) return;
  g_fsync(handle);
  ::close(handle);
#else
  (void)path;
#endif
}

}  // namespace

Expected<std::size_t, WriteError> write_file_atomically(const std::string& path,
                                                        std::string_view bytes) {
  // Beside the target, so that the rename stays within one file system.
  std::string made = path + ".XXXXXX";
  const int file = g_mkstemp_full(made.data(), O_RDWR | O_CLOEXEC, 0600);
  if (file == -1) return WriteError::cannot_create;
  const bool written = write_all(file, bytes) && g_fsync(file) == 0;
  // A close may report what the writes could not yet, on a file system over a network.
  const bool closed = g_close(file, nullptr);
  if (!written || !closed) {
    g_unlink(made.c_str());
    return WriteError::cannot_write;
  }
  if (g_rename(made.c_str(), path.c_str()) != 0) {
    g_unlink(made.c_str());
    return WriteError::cannot_replace;
  }
  sync_folder_of(path);
  return bytes.size();
}

}  // namespace vitrine
