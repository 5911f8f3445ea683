// A file system for tests that stands for storage which stops answering: it shows a backing
// folder read-only, and by name some of its files and folders misbehave.
//
//   hang_fs [--slow-ms=N] BACKING MOUNTPOINT [FUSE OPTIONS...]
//
// - A file whose name contains "hang" opens, but a read of it never returns: the request
//   waits until the daemon is killed, as on a network share whose server went away.
// - A file whose name contains "slow" waits N milliseconds (300 unless told) before each
//   read request is answered.
// - Inside a folder whose name contains "stuck" (at any depth below it), looking up or
//   asking the attributes of anything never returns. The folder itself can be listed, at
//   least until a lookup in it hangs (see on_init).
// - Everything else is the backing folder's, as it is.
//
// The daemon runs in the foreground and serves every request on a thread of its own, so
// requests that never return do not hold up the others. Each request that starts to hang
// is reported on standard output as "hang read PATH" or "hang lookup PATH", so that a test
// can tell when a reader is stuck. Kill the daemon (SIGKILL will do) to end every waiting
// request with an error; then unmount.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 12)

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string backing;                        // the mirrored folder, without a trailing slash
std::chrono::milliseconds slow_delay{300};  // before each read of a "slow" file
std::mutex report_lock;

std::string backing_path(const char* path) {
  return backing + path;
}

std::string_view last_name(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

// Whether `path` lies below a folder whose name contains "stuck".
bool inside_stuck_folder(std::string_view path) {
  const std::string_view folders = path.substr(0, path.rfind('/'));
  std::size_t start = 0;
  while (start < folders.size()) {
    std::size_t end = folders.find('/', start);
    if (end == std::string_view::npos) end = folders.size();
    if (folders.substr(start, end - start).find("stuck") != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// Reports a request that starts to hang, then waits until the daemon is killed. pause() is
// a cancellation point, so the library can still end the thread when it stops itself.
[[noreturn]] void hang(const char* request, const char* path) {
  {
    std::lock_guard lock(report_lock);
    std::printf("hang %s %s\n", request, path);
    std::fflush(stdout);
  }
  for (;;) pause();
}

void* on_init(fuse_conn_info* connection, fuse_config* config) {
  // Listings name their entries without looking each one up, so that a stuck folder can be
  // listed while its entries cannot be reached.
  connection->want &= ~FUSE_CAP_READDIRPLUS;
  // Lookups and listings of one folder may run at once. libfuse before 3.16 does not pass
  // this on, and the kernel then serialises them: once a lookup hangs in a stuck folder,
  // listing that folder waits too.
  if (connection->capable & FUSE_CAP_PARALLEL_DIROPS) connection->want |= FUSE_CAP_PARALLEL_DIROPS;
  config->kernel_cache = 0;
  return nullptr;
}

int on_getattr(const char* path, struct stat* attributes, fuse_file_info*) {
  if (inside_stuck_folder(path)) hang("lookup", path);
  return lstat(backing_path(path).c_str(), attributes) == 0 ? 0 : -errno;
}

int on_readlink(const char* path, char* buffer, std::size_t size) {
  if (size == 0) return -EINVAL;
  const ssize_t length = readlink(backing_path(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int on_opendir(const char* path, fuse_file_info* file) {
  DIR* folder = opendir(backing_path(path).c_str());
  if (!folder) return -errno;
  file->fh = reinterpret_cast<std::uint64_t>(folder);
  return 0;
}

int on_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
               fuse_readdir_flags) {
  // The whole listing in one go: the offsets given to `fill` are 0.
  DIR* folder = reinterpret_cast<DIR*>(file->fh);
  rewinddir(folder);
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    struct stat attributes {};
    attributes.st_ino = entry->d_ino;
    attributes.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &attributes, 0, fuse_fill_dir_flags{})) return 0;
  }
  return errno ? -errno : 0;
}

int on_releasedir(const char*, fuse_file_info* file) {
  closedir(reinterpret_cast<DIR*>(file->fh));
  return 0;
}

int on_open(const char* path, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int opened = open(backing_path(path).c_str(), O_RDONLY | O_NOFOLLOW);
  if (opened < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(opened);
  // Every read of a hanging file reaches the daemon, each reader waiting on its own
  // request rather than on a page another reader is filling.
  if (last_name(path).find("hang") != std::string_view::npos) file->direct_io = 1;
  return 0;
}

int on_read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* file) {
  const std::string_view name = last_name(path);
  if (name.find("hang") != std::string_view::npos) hang("read", path);
  if (name.find("slow") != std::string_view::npos) std::this_thread::sleep_for(slow_delay);
  const ssize_t got = pread(static_cast<int>(file->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int on_release(const char*, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int on_statfs(const char* path, struct statvfs* figures) {
  return statvfs(backing_path(path).c_str(), figures) == 0 ? 0 : -errno;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--slow-ms=N] BACKING MOUNTPOINT [FUSE OPTIONS...]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  if (next < argc && std::string_view(argv[next]).starts_with("--slow-ms=")) {
    char* end = nullptr;
    const long milliseconds = std::strtol(argv[next] + 10, &end, 10);
    if (*end != '\0' || milliseconds < 0) return usage(argv[0]);
    slow_delay = std::chrono::milliseconds(milliseconds);
    ++next;
  }
  if (argc - next < 2) return usage(argv[0]);
  char* resolved = realpath(argv[next], nullptr);
  if (!resolved) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[next], std::strerror(errno));
    return 1;
  }
  backing = resolved;
  std::free(resolved);
  if (backing == "/") backing.clear();

  // Read-only; others may reach the files when the daemon runs as root.
  std::string options = "ro,default_permissions,fsname=hang_fs,subtype=hang_fs";
  if (geteuid() == 0) options += ",allow_other";
  std::vector<char*> fuse_argv = {argv[0], const_cast<char*>("-o"), options.data()};
  for (int index = next + 2; index < argc; ++index) fuse_argv.push_back(argv[index]);
  fuse_args arguments = FUSE_ARGS_INIT(static_cast<int>(fuse_argv.size()), fuse_argv.data());

  fuse_operations operations{};
  operations.init = on_init;
  operations.getattr = on_getattr;
  operations.readlink = on_readlink;
  operations.opendir = on_opendir;
  operations.readdir = on_readdir;
  operations.releasedir = on_releasedir;
  operations.open = on_open;
  operations.read = on_read;
  operations.release = on_release;
  operations.statfs = on_statfs;
  fuse* file_system = fuse_new(&arguments, &operations, sizeof operations, nullptr);
  if (!file_system) return 1;
  int status = 1;
  if (fuse_mount(file_system, argv[next + 1]) == 0) {
    fuse_session* session = fuse_get_session(file_system);
    if (fuse_set_signal_handlers(session) == 0) {
      // In the foreground, with enough threads that requests which never return do not
      // use them all up.
      fuse_loop_config* loop = fuse_loop_cfg_create();
      fuse_loop_cfg_set_max_threads(loop, 1000);
      status = fuse_loop_mt(file_system, loop) == 0 ? 0 : 1;
      fuse_loop_cfg_destroy(loop);
      fuse_remove_signal_handlers(session);
    }
    fuse_unmount(file_system);
  }
  fuse_destroy(file_system);
  fuse_opt_free_args(&arguments);
  return status;
}
