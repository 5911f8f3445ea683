/*
 * Takes rights away from the calling process step by step: resource limits, the no-new-privileges
 * flag, a Landlock ruleset and a seccomp filter. confine_this_process runs them in that order and
 * records the outcome of each, so failing limits do not stop the later steps from being tried.
 * Landlock and seccomp depend on the flag and are skipped without it. try_forbidden_call makes a
 * call from the filter's list, which shows whether the filter is in force.
 */
#include "support/confinement.hpp"

#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace vitrine {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space up front.
constexpr bool limit_address_space = false;
#else
constexpr bool limit_address_space = true;
#endif

// Soft and hard limit get the same value, so an unprivileged process cannot raise it again.
bool set_limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

bool apply_limits() {
  // Results are joined with &=, which always evaluates its right side, so one refused limit does
  // not keep the later ones from being set.
  bool applied = true;
  // Room for the largest picture allowed, its file's reading and the decoder's own work.
  if (limit_address_space) applied &= set_limit(RLIMIT_AS, rlim_t{4} << 30);
  // A backstop only: a picture that takes longer is given up long before.
  applied &= set_limit(RLIMIT_CPU, 3600);
  // Covers writes to regular files, not sockets or mapped memory.
  applied &= set_limit(RLIMIT_FSIZE, 0);
  applied &= set_limit(RLIMIT_CORE, 0);
  return applied;
}

// The whole file system to read and nothing else: no writing, making, removing or running.
bool apply_landlock() {
#ifdef LANDLOCK_CREATE_RULESET_VERSION
  // With this flag the call creates nothing and returns the ABI version, or -1 where the kernel
  // lacks Landlock.
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  // A handled right is denied everywhere unless a rule grants it.
  std::uint64_t handled = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                          LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                          LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                          LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                          LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                          LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                          LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  // A kernel refuses a ruleset that names rights it does not know, so newer ones wait for their
  // ABI: version 2 gets REFER but not TRUNCATE.
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = handled;
  const int ruleset = static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return false;
  bool applied = false;
  const int root = ::open("/", O_PATH | O_CLOEXEC);
  if (root >= 0) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    beneath.parent_fd = root;
    // The rule must be in the ruleset before it is enforced; without it even opening files to read
    // would be denied, so a failed add skips the enforcement.
    applied = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath,
                        0) == 0 &&
              ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(root);
  }
  ::close(ruleset);
  return applied;
#else
  return false;
#endif
}

// What a decoder never needs: running programs, new sockets, tracing or reading other
// processes, changing identity, mounting, loading code into the kernel.
bool apply_seccomp() {
  // Calls outside the list below stay allowed.
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) return false;
  static const int refused[] = {
      SCMP_SYS(execve),          SCMP_SYS(execveat),       SCMP_SYS(ptrace),
      SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(socket),
      SCMP_SYS(socketpair),      SCMP_SYS(connect),        SCMP_SYS(bind),
      SCMP_SYS(listen),          SCMP_SYS(accept),         SCMP_SYS(accept4),
      SCMP_SYS(mount),           SCMP_SYS(umount2),        SCMP_SYS(pivot_root),
      SCMP_SYS(chroot),          SCMP_SYS(unshare),        SCMP_SYS(setns),
      SCMP_SYS(kexec_load),      SCMP_SYS(kexec_file_load), SCMP_SYS(bpf),
      SCMP_SYS(init_module),     SCMP_SYS(finit_module),   SCMP_SYS(delete_module),
      SCMP_SYS(setuid),          SCMP_SYS(setgid),         SCMP_SYS(setreuid),
      SCMP_SYS(setregid),        SCMP_SYS(setresuid),      SCMP_SYS(setresgid),
      SCMP_SYS(setfsuid),        SCMP_SYS(setfsgid),       SCMP_SYS(setgroups),
      SCMP_SYS(keyctl),          SCMP_SYS(add_key),        SCMP_SYS(request_key),
      SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd),    SCMP_SYS(io_uring_setup),
      SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at), SCMP_SYS(quotactl),
      SCMP_SYS(acct),            SCMP_SYS(swapon),         SCMP_SYS(swapoff),
      SCMP_SYS(reboot),          SCMP_SYS(sethostname),    SCMP_SYS(setdomainname),
      SCMP_SYS(settimeofday),    SCMP_SYS(clock_settime),  SCMP_SYS(iopl),
      SCMP_SYS(ioperm),          SCMP_SYS(personality),    SCMP_SYS(fanotify_init),
      SCMP_SYS(memfd_create),    SCMP_SYS(mknod),          SCMP_SYS(mknodat),
  };
  bool ok = true;
  for (const int call : refused) {
    if (call < 0) continue;  // not on this architecture
    ok &= ::seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
  }
  // Loaded only when every rule was accepted, so a partial filter is never put in force. The
  // release frees the library's copy; the kernel keeps its own.
  ok = ok && ::seccomp_load(filter) == 0;
  ::seccomp_release(filter);
  return ok;
}

}  // namespace

Confinement confine_this_process() {
  Confinement done;
  done.limits = apply_limits();
  done.no_new_privs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  // An unprivileged process may restrict itself only once the flag is set, hence its place before
  // both.
  done.landlock = done.no_new_privs && apply_landlock();
  done.seccomp = done.no_new_privs && apply_seccomp();
  return done;
}

void try_forbidden_call(ForbiddenCall call) {
  switch (call) {
    // A successful execve never returns: with neither seccomp nor Landlock in place the process
    // becomes /bin/true.
    case ForbiddenCall::execute: {
      char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
      char* envp[] = {nullptr};
      ::execve("/bin/true", argv, envp);
      break;
    }
    case ForbiddenCall::open_socket: {
      const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
      if (socket >= 0) ::close(socket);
      break;
    }
    case ForbiddenCall::trace:
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      break;
  }
}

}  // namespace vitrine
