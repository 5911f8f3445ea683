#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/confined/helper_process.hpp"

namespace vitrine {

namespace {

// The helper's end of the channel is always this descriptor.
constexpr int helper_channel_fd = 3;

}  // namespace

bool helper_processes_available() {
  return true;
}

// The environment a helper gets: nothing of the user's. A sanitizer build passes the
// sanitizers' own options on, so that a helper reports as the program does.
std::vector<std::string> helper_environment() {
  std::vector<std::string> environment;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
#endif
  return environment;
}

std::optional<HelperProcess> spawn_helper(const HelperStart& start) {
  std::optional<std::pair<UniqueFd, UniqueFd>> ends = socket_pair();
  if (!ends) return std::nullopt;
  // Out of the way of descriptor 3, so that the duplication below always takes place and
  // clears the close-on-exec flag.
  UniqueFd child_end(::fcntl(ends->second.get(), F_DUPFD_CLOEXEC, 10));
  if (!child_end) return std::nullopt;
  ends->second.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (start.error_output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, start.error_output, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, child_end.get(), helper_channel_fd);
  // A session of its own: no controlling terminal, and out of the program's process group.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{const_cast<char*>(start.path.c_str())};
  for (const std::string& argument : start.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = helper_environment();
  std::vector<char*> envp;
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, start.path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return HelperProcess{pid, Channel(std::move(ends->first))};
}

void kill_helper(pid_t pid) {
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

namespace {

// Whether `pid` waits inside a call that reads a file or looks one up, which a file system
// that stopped answering never returns from (a FUSE or network share waits interruptibly,
// so its state alone does not tell).
bool in_file_call(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char text[256];
  const ssize_t length = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (length <= 0) return false;
  text[length] = '\0';
  char* end = nullptr;
  const long call = std::strtol(text, &end, 10);
  if (end == text) return false;  // "running"
  static const long file_calls[] = {
      SYS_read,       SYS_pread64,  SYS_readv,      SYS_preadv, SYS_openat,     SYS_open,
      SYS_newfstatat, SYS_fstat,    SYS_statx,      SYS_lseek,  SYS_getdents64, SYS_stat,
      SYS_lstat,      SYS_readlink, SYS_readlinkat, SYS_access, SYS_faccessat};
  for (const long each : file_calls)
    if (call == each) return true;
  return false;
}

}  // namespace

HelperState helper_state(pid_t pid) {
  // The process's state, the field after its name in parentheses, which may hold anything.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return HelperState::unknown;
  char text[512];
  const ssize_t length = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (length <= 0) return HelperState::unknown;
  text[length] = '\0';
  const char* name_end = std::strrchr(text, ')');
  if (!name_end || name_end[1] != ' ') return HelperState::unknown;
  switch (name_end[2]) {
    case 'T':
    case 't':
      return HelperState::stopped;
    case 'D':
      return HelperState::in_storage;
    default:
      return in_file_call(pid) ? HelperState::in_storage : HelperState::running;
  }
}

void end_with_program() {
  const pid_t program = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program may have gone before the line above: the helper then has another parent.
  if (::getppid() != program || program == 1) ::_exit(0);
}

UniqueFd make_shared_pixels(std::size_t bytes) {
  if (bytes == 0 || bytes > static_cast<std::size_t>(LLONG_MAX)) return {};
  UniqueFd memory(::memfd_create("vitrine-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory) return {};
  if (::ftruncate(memory.get(), static_cast<off_t>(bytes)) != 0) return {};
  if (::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) return {};
  return memory;
}

bool seal_shared_pixels(int memory) {
  const int seals = ::fcntl(memory, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW))
    return false;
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
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

}  // namespace vitrine
