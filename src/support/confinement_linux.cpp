#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/confinement.hpp"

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

// No file system at all for a decoder, which reads only the descriptors it is given; the
// whole file system to read and nothing else for an opener: no writing, making, removing
// or running for either.
bool apply_landlock(ConfinedRole role) {
#ifdef LANDLOCK_CREATE_RULESET_VERSION
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  std::uint64_t handled =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = handled;
  const int ruleset =
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return false;
  bool applied = false;
  if (role == ConfinedRole::decoder) {
    // No rule: every access the ruleset handles is refused, everywhere.
    applied = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return applied;
  }
  const int root = ::open("/", O_PATH | O_CLOEXEC);
  if (root >= 0) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    beneath.parent_fd = root;
    applied =
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
        ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(root);
  }
  ::close(ruleset);
  return applied;
#else
  (void)role;
  return false;
#endif
}

// A user, network and IPC namespace of the process's own: it keeps no rights over the
// user's other processes (not even as root), and reaches no network and no IPC object of
// the session. Where the system allows no unprivileged namespaces, none is made.
bool enter_namespaces() {
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC) == 0;
}

// The ioctl requests a decoder or its libraries may make: telling whether a stream is a
// terminal, and a descriptor's blocking and close-on-exec flags. Every other one is
// refused (pushing characters into a terminal among them). libseccomp cannot express
// "only these values" for an argument beside a filter that allows by default, so this one
// is a small program of its own, stacked on the other filter.
bool refuse_other_ioctls() {
  const std::uint32_t arch = ::seccomp_arch_native();
  if (arch == 0) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint32_t request_low = offsetof(seccomp_data, args[1]);
#else
  constexpr std::uint32_t request_low = offsetof(seccomp_data, args[1]) + 4;
#endif
  // The kernel reads the request as 32 bits, so its low half is the whole of it.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, request_low),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCGETS, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FIONREAD, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FIONBIO, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FIOCLEX, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FIONCLEX, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// What a decoder never needs: running programs, new sockets, tracing or reading other
// processes, changing identity, mounting, loading code into the kernel.
bool apply_seccomp() {
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) return false;
  static const int refused[] = {
      SCMP_SYS(execve),
      SCMP_SYS(execveat),
      SCMP_SYS(ptrace),
      SCMP_SYS(process_vm_readv),
      SCMP_SYS(process_vm_writev),
      SCMP_SYS(socket),
      SCMP_SYS(socketpair),
      SCMP_SYS(connect),
      SCMP_SYS(bind),
      SCMP_SYS(listen),
      SCMP_SYS(accept),
      SCMP_SYS(accept4),
      SCMP_SYS(mount),
      SCMP_SYS(umount2),
      SCMP_SYS(pivot_root),
      SCMP_SYS(chroot),
      SCMP_SYS(unshare),
      SCMP_SYS(setns),
      SCMP_SYS(kexec_load),
      SCMP_SYS(kexec_file_load),
      SCMP_SYS(bpf),
      SCMP_SYS(init_module),
      SCMP_SYS(finit_module),
      SCMP_SYS(delete_module),
      SCMP_SYS(setuid),
      SCMP_SYS(setgid),
      SCMP_SYS(setreuid),
      SCMP_SYS(setregid),
      SCMP_SYS(setresuid),
      SCMP_SYS(setresgid),
      SCMP_SYS(setfsuid),
      SCMP_SYS(setfsgid),
      SCMP_SYS(setgroups),
      SCMP_SYS(keyctl),
      SCMP_SYS(add_key),
      SCMP_SYS(request_key),
      SCMP_SYS(perf_event_open),
      SCMP_SYS(userfaultfd),
      SCMP_SYS(io_uring_setup),
      SCMP_SYS(open_by_handle_at),
      SCMP_SYS(name_to_handle_at),
      SCMP_SYS(quotactl),
      SCMP_SYS(acct),
      SCMP_SYS(swapon),
      SCMP_SYS(swapoff),
      SCMP_SYS(reboot),
      SCMP_SYS(sethostname),
      SCMP_SYS(setdomainname),
      SCMP_SYS(settimeofday),
      SCMP_SYS(clock_settime),
      SCMP_SYS(iopl),
      SCMP_SYS(ioperm),
      SCMP_SYS(personality),
      SCMP_SYS(fanotify_init),
      SCMP_SYS(memfd_create),
      SCMP_SYS(mknod),
      SCMP_SYS(mknodat),
  };
  bool ok = true;
  for (const int call : refused) {
    if (call < 0) continue;  // not on this architecture
    ok &= ::seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
  }
  const auto refuse = [&](int call, unsigned count, const scmp_arg_cmp* checks) {
    if (call < 0) return;
    ok &= ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), call, count, checks) == 0;
  };
  // No process of its own: threads only. clone3 hides its flags from the filter, so it is
  // said not to exist, and the C library makes its threads with clone.
  for (const int call : {SCMP_SYS(fork), SCMP_SYS(vfork)})
    if (call >= 0) ok &= ::seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
  const scmp_arg_cmp not_a_thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
  ok &= ::seccomp_rule_add_array(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                                 &not_a_thread) == 0;
  ok &= ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  // Signals to itself only.
  const auto self = static_cast<scmp_datum_t>(::getpid());
  const scmp_arg_cmp other_process = SCMP_A0(SCMP_CMP_NE, self);
  for (const int call :
       {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
    refuse(call, 1, &other_process);
  for (const int call : {SCMP_SYS(tkill), SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_open),
                         SCMP_SYS(pidfd_getfd), SCMP_SYS(setpgid), SCMP_SYS(setsid)})
    refuse(call, 0, nullptr);
  // It stays bound to die with the program.
  const scmp_arg_cmp death_signal = SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG);
  refuse(SCMP_SYS(prctl), 1, &death_signal);
  ok = ok && ::seccomp_load(filter) == 0;
  ::seccomp_release(filter);
  return ok && refuse_other_ioctls();
}

}  // namespace

Confinement confine_this_process(ConfinedRole role) {
  Confinement done;
  done.limits = apply_limits();
  done.namespaces = enter_namespaces();
  done.no_new_privs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  done.landlock = done.no_new_privs && apply_landlock(role);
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
