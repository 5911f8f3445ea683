/*
 * Starts a helper with one end of a socket pair as its descriptor 3, kills and reaps it without
 * blocking, and manages the sealed memory for its pixels. A caller keeps the pid from spawn_helper
 * for kill_helper and reap_helper; the latter may need repeated calls until the process has ended.
 * Shared memory is made with its size fixed, and can be sealed against writing once no writable
 * mapping is left.
 */
#include "support/helper_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace vitrine {

namespace {

// The helper's end of the channel is always this descriptor.
constexpr int helper_channel_fd = 3;

}  // namespace

bool helper_processes_available() {
  return true;
}

std::optional<HelperProcess> spawn_helper(const std::string& path) {
  std::optional<std::pair<UniqueFd, UniqueFd>> ends = socket_pair();
  if (!ends) return std::nullopt;
  // Out of the way of descriptor 3, so that the duplication below always takes place and
  // clears the close-on-exec flag.
  UniqueFd child_end(::fcntl(ends->second.get(), F_DUPFD_CLOEXEC, 10));
  if (!child_end) return std::nullopt;
  // This process gives up both its copies of the helper's end, this one now and child_end on
  // return, so that the helper's exit can show as the end of the stream.
  ends->second.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_end.get(), helper_channel_fd);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  // Returns an error number, not -1 with errno.
  const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return HelperProcess{pid, Channel(std::move(ends->first))};
}

void kill_helper(pid_t pid) {
  // kill with 0 or a negative pid would signal whole groups of processes, and -1 is the default
  // pid.
  if (pid > 0) ::kill(pid, SIGKILL);
}

std::optional<HelperEnd> reap_helper(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return std::nullopt;
  if (done < 0) return HelperEnd{};  // not ours to wait for any more
  if (WIFSIGNALED(status)) return HelperEnd{true, WTERMSIG(status)};
  return HelperEnd{false, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

UniqueFd make_shared_pixels(std::size_t bytes) {
  if (bytes == 0 || bytes > static_cast<std::size_t>(LLONG_MAX)) return {};
  UniqueFd memory(::memfd_create("vitrine-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory) return {};
  // Sized before the grow seal, which would refuse the change from 0 bytes.
  if (::ftruncate(memory.get(), static_cast<off_t>(bytes)) != 0) return {};
  if (::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) return {};
  return memory;
}

bool seal_shared_pixels(int memory) {
  const int seals = ::fcntl(memory, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW))
    return false;
  // F_SEAL_SEAL bars further seals, so a second call can only report whether writing is already
  // sealed.
  if (seals & F_SEAL_SEAL) return (seals & F_SEAL_WRITE) != 0;
  return ::fcntl(memory, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

std::optional<std::size_t> shared_size(int memory) {
  struct stat status;
  if (::fstat(memory, &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<std::size_t>(status.st_size);
}

std::optional<std::string> executable_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // Keeps the slash only for the root: "/usr/bin/app" gives "/usr/bin", "/app" gives "/".
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

}  // namespace vitrine
