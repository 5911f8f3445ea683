#include <dirent.h>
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "picture/confined/confinement.hpp"

namespace vitrine {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space up front.
constexpr bool limit_address_space = false;
#else
constexpr bool limit_address_space = true;
#endif

bool set_limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

bool apply_limits() {
  bool applied = true;
  // Room for the largest picture allowed, its file's reading and the decoder's own work.
  if (limit_address_space) applied &= set_limit(RLIMIT_AS, rlim_t{4} << 30);
  // A backstop only: a picture that takes longer is given up long before.
  applied &= set_limit(RLIMIT_CPU, 3600);
  applied &= set_limit(RLIMIT_FSIZE, 0);
  applied &= set_limit(RLIMIT_CORE, 0);
  // No real-time scheduling and no higher priority than it was started with, even for a
  // user whom the system allows them (an audio group's, say): a helper gets its fair share
  // of the processors and never more.
  applied &= set_limit(RLIMIT_RTPRIO, 0);
  applied &= set_limit(RLIMIT_NICE, 0);
  return applied;
}

// The most threads a helper may have: a few hundred beyond what its decoding libraries
// start on the largest machines, and far from what would leave the user's session no
// process to start. The count is of the processes of the helper's user in its own user
// namespace, which are the helper's threads alone; outside one it would count all the
// user's processes, so no limit is set there. The kernel does not apply it to root.
constexpr rlim_t most_threads = 512;

// The parts of Landlock's interface that came after its first version, which older system
// headers lack; the kernel's numbers do not change.
constexpr std::uint64_t access_fs_refer = 1ULL << 13;            // version 2
constexpr std::uint64_t access_fs_truncate = 1ULL << 14;         // version 3
constexpr std::uint64_t access_net_bind_tcp = 1ULL << 0;         // version 4
constexpr std::uint64_t access_net_connect_tcp = 1ULL << 1;      // version 4
constexpr std::uint64_t access_fs_ioctl_dev = 1ULL << 15;        // version 5
constexpr std::uint64_t scope_abstract_unix_socket = 1ULL << 0;  // version 6
constexpr std::uint64_t scope_signal = 1ULL << 1;                // version 6

// A ruleset's attributes as of version 6. A kernel of an older version takes the larger
// structure too, as long as what it does not know of is zero.
struct RulesetAttributes {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

#ifdef LANDLOCK_CREATE_RULESET_VERSION
// The top of the file system an opener keeps: all of it but the devices, the processes and
// the kernel's objects. No picture lives there, and there opening a file can do something
// (a serial port's open resets the board on it), read what is not a file of the user's (a
// terminal's input) or what is another process's.
bool kept_for_opening(std::string_view name) {
  return name != "." && name != ".." && name != "dev" && name != "proc" && name != "sys";
}

// Adds to `ruleset` the reading of every file and folder beneath each kept entry at the top
// of the file system, as the entries are now; one the kernel takes no rule for stays
// closed. Whether any was added.
bool allow_reading_files(int ruleset) {
  DIR* top = ::opendir("/");
  if (!top) return false;
  bool added = false;
  while (const dirent* entry = ::readdir(top)) {
    if (!kept_for_opening(entry->d_name)) continue;
    // A link at the top (/lib to usr/lib, say) adds what it leads to.
    const int place = ::openat(::dirfd(top), entry->d_name, O_PATH | O_CLOEXEC);
    if (place < 0) continue;  // gone since, or leading nowhere
    struct stat status;
    if (::fstat(place, &status) == 0) {
      landlock_path_beneath_attr beneath{};
      beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
      if (S_ISDIR(status.st_mode)) beneath.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
      beneath.parent_fd = place;
      added |=
          ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
    }
    ::close(place);
  }
  ::closedir(top);
  return added;
}
#endif

// No file system at all for a decoder, which reads only the descriptors it is given; the
// file system to read and nothing else for an opener, but for its devices, processes and
// kernel objects. No writing, truncating, making, removing or running for either, no
// device's ioctl, no network port, and no signal or abstract socket reaching out of the
// helper.
bool apply_landlock(ConfinedRole role) {
#ifdef LANDLOCK_CREATE_RULESET_VERSION
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  RulesetAttributes attributes;
  attributes.handled_access_fs =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) attributes.handled_access_fs |= access_fs_refer;
  if (abi >= 3) attributes.handled_access_fs |= access_fs_truncate;
  if (abi >= 4) attributes.handled_access_net = access_net_bind_tcp | access_net_connect_tcp;
  if (abi >= 5) attributes.handled_access_fs |= access_fs_ioctl_dev;
  if (abi >= 6) attributes.scoped = scope_abstract_unix_socket | scope_signal;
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
  applied = allow_reading_files(ruleset) && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  return applied;
#else
  (void)role;
  return false;
#endif
}

// A user, network and IPC namespace of the process's own: it holds no capability over the
// user's other processes (not even as root), and reaches no network and no IPC object of
// the session. It is still the same user to the kernel, though, which lets a process of a
// user change the scheduling and limits of the user's others: the filter below refuses
// those. Where the system allows no unprivileged namespaces, none is made.
bool enter_namespaces() {
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC) == 0;
}

// System calls that the C library's headers may not name yet: Linux numbers them alike on
// these architectures. On others only the ones the headers name are refused.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv)
constexpr int call_fchmodat2 = 452;
constexpr int call_setxattrat = 463;
constexpr int call_removexattrat = 466;
constexpr int call_open_tree_attr = 467;
constexpr int call_file_setattr = 469;
#else
constexpr int call_fchmodat2 = -1;
constexpr int call_setxattrat = -1;
constexpr int call_removexattrat = -1;
constexpr int call_open_tree_attr = -1;
constexpr int call_file_setattr = -1;
#endif
constexpr int prctl_sched_core = 62;  // PR_SCHED_CORE

// A comparison of an argument that the kernel reads as 32 bits, as a C int: its upper half
// must not let a value past the filter that the kernel then reads as the one refused.
scmp_arg_cmp low_half_is(unsigned argument, std::uint32_t value) {
  return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, 0xffffffffULL, value};
}

// A filter program for what libseccomp cannot say beside a filter that allows by default:
// that an argument must be one of a few values. It is stacked on the other filter.
class ValueChecks {
 public:
  // Ends the process on a call of another architecture's, and on the x32 calls, which
  // come in through the native entry with a flag in their number.
  explicit ValueChecks(std::uint32_t arch) {
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#ifdef __x86_64__
    add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, x32_call_bit, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
  }

  // Refuses `call` unless its `argument`, read as 32 bits, is one of `allowed`.
  void refuse_unless(int call, unsigned argument, std::vector<std::uint32_t> allowed) {
    if (call >= 0)
      m_checks.push_back({static_cast<std::uint32_t>(call), argument, std::move(allowed)});
  }

  // The program, once every check is added: a jump to each call's check, then the checks;
  // empty should they outgrow the reach of a jump.
  std::vector<sock_filter> program() const {
    std::vector<sock_filter> code = m_head;
    // Where each check begins, counted from the instruction after the last jump.
    std::vector<std::size_t> starts;
    std::size_t length = 1;  // the "allow" that ends the jumps
    for (const Check& check : m_checks) {
      starts.push_back(length);
      length += check.allowed.size() + 3;
    }
    for (std::size_t i = 0; i < m_checks.size(); ++i) {
      const std::size_t distance = m_checks.size() - i - 1 + starts[i];
      if (distance > 255) return {};  // beyond a jump's reach: no program
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, m_checks[i].call,
                              static_cast<std::uint8_t>(distance), 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    for (const Check& check : m_checks) {
      code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_half_of(check.argument)));
      const std::size_t count = check.allowed.size();
      for (std::size_t k = 0; k < count; ++k)
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, check.allowed[k],
                                static_cast<std::uint8_t>(count - k), 0));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    return code;
  }

 private:
  static constexpr std::uint32_t x32_call_bit = 0x40000000;

  struct Check {
    std::uint32_t call;
    unsigned argument;
    std::vector<std::uint32_t> allowed;
  };

  static std::uint32_t low_half_of(unsigned argument) {
    const auto offset =
        static_cast<std::uint32_t>(offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return offset;
#else
    return offset + 4;
#endif
  }

  void add(sock_filter instruction) {
    m_head.push_back(instruction);
  }

  std::vector<sock_filter> m_head;
  std::vector<Check> m_checks;
};

// The checks of values: the few ioctl requests allowed, and calls that name a process.
bool refuse_by_value() {
  const std::uint32_t arch = ::seccomp_arch_native();
  if (arch == 0) return false;
  ValueChecks checks(arch);
  // The ioctl requests a decoder or its libraries may make: telling whether a stream is a
  // terminal, and a descriptor's blocking and close-on-exec flags. Every other one is
  // refused (pushing characters into a terminal among them). The kernel reads the request
  // as 32 bits.
  checks.refuse_unless(SYS_ioctl, 1, {TCGETS, FIONREAD, FIONBIO, FIOCLEX, FIONCLEX});
  // The calls that change how another process is scheduled, what it may use or where its
  // memory lies, or that read its robust futex list: each is the helper's own business
  // only, named as 0 or by its own number (so not by a thread's). The kernel lets a user's
  // process make them on the user's others, the program among them. A priority for all of
  // a user's processes is refused in the other filter.
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const int call : {SYS_setpriority, SYS_ioprio_set}) checks.refuse_unless(call, 1, {0, self});
  for (const int call :
       {SYS_sched_setaffinity, SYS_sched_setscheduler, SYS_sched_setparam, SYS_sched_setattr,
        SYS_prlimit64, SYS_migrate_pages, SYS_move_pages, SYS_get_robust_list})
    checks.refuse_unless(call, 0, {0, self});
  const std::vector<sock_filter> code = checks.program();
  if (code.empty()) return false;
  const sock_fprog filter{static_cast<unsigned short>(code.size()),
                          const_cast<sock_filter*>(code.data())};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// What a decoder never needs: running programs, new sockets, tracing, signalling or
// steering other processes, changing identity or files' attributes, mounting, loading code
// into the kernel.
bool apply_seccomp() {
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) return false;
  // A call of another architecture's, or an x32 one, ends the process, not just its thread.
  bool ok = ::seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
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
      // The mount calls that work on descriptors: a thread of its own mount namespace could
      // otherwise mount what a user namespace may.
      SCMP_SYS(fsopen),
      SCMP_SYS(fsconfig),
      SCMP_SYS(fsmount),
      SCMP_SYS(fspick),
      SCMP_SYS(open_tree),
      SCMP_SYS(move_mount),
      SCMP_SYS(mount_setattr),
      call_open_tree_attr,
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
      SCMP_SYS(quotactl_fd),
      SCMP_SYS(acct),
      SCMP_SYS(swapon),
      SCMP_SYS(swapoff),
      SCMP_SYS(reboot),
      SCMP_SYS(syslog),
      SCMP_SYS(sethostname),
      SCMP_SYS(setdomainname),
      SCMP_SYS(settimeofday),
      SCMP_SYS(clock_settime),
      SCMP_SYS(adjtimex),
      SCMP_SYS(clock_adjtime),
      SCMP_SYS(iopl),
      SCMP_SYS(ioperm),
      SCMP_SYS(modify_ldt),
      SCMP_SYS(personality),
      SCMP_SYS(fanotify_init),
      SCMP_SYS(memfd_create),
      SCMP_SYS(mknod),
      SCMP_SYS(mknodat),
      // Shared memory, semaphores and message queues: memory past the helper's limits, and
      // where there is no IPC namespace of its own, the objects of the user's other programs.
      SCMP_SYS(shmget),
      SCMP_SYS(shmat),
      SCMP_SYS(shmctl),
      SCMP_SYS(semget),
      SCMP_SYS(semop),
      SCMP_SYS(semtimedop),
      SCMP_SYS(semctl),
      SCMP_SYS(msgget),
      SCMP_SYS(msgsnd),
      SCMP_SYS(msgrcv),
      SCMP_SYS(msgctl),
      SCMP_SYS(mq_open),
      SCMP_SYS(mq_unlink),
      SCMP_SYS(mq_timedsend),
      SCMP_SYS(mq_timedreceive),
      SCMP_SYS(mq_notify),
      SCMP_SYS(mq_getsetattr),
  };
  for (const int call : refused) {
    if (call < 0) continue;  // not on this architecture
    ok &= ::seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
  }
  const auto refuse = [&](int call, unsigned count, const scmp_arg_cmp* checks) {
    if (call < 0) return;
    ok &= ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), call, count, checks) == 0;
  };
  // No process of its own: threads only, and none in a namespace of its own, where it would
  // hold every capability. clone3 hides its flags from the filter, so it is said not to
  // exist, and the C library makes its threads with clone.
  for (const int call : {SCMP_SYS(fork), SCMP_SYS(vfork)})
    if (call >= 0) ok &= ::seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
  const scmp_arg_cmp not_a_thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
  ok &= ::seccomp_rule_add_array(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                                 &not_a_thread) == 0;
  for (const unsigned long namespace_flag : {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
                                             CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP}) {
    const scmp_arg_cmp new_namespace = SCMP_A0(SCMP_CMP_MASKED_EQ, namespace_flag, namespace_flag);
    ok &= ::seccomp_rule_add_array(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                                   &new_namespace) == 0;
  }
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
  // Nor signals the kernel sends for a descriptor (SIGIO, or what F_SETSIG names, to whoever
  // F_SETOWN names), nor a lease that would hold up whoever opens the file to write it.
  for (const int command : {F_SETOWN, F_SETOWN_EX, F_SETSIG, F_SETLEASE}) {
    const scmp_arg_cmp owner_or_lease = low_half_is(1, static_cast<std::uint32_t>(command));
    for (const int call : {SCMP_SYS(fcntl), SCMP_SYS(fcntl64)}) refuse(call, 1, &owner_or_lease);
  }
  // It stays bound to die with the program, and shares no processor core's scheduling.
  for (const int option : {PR_SET_PDEATHSIG, prctl_sched_core}) {
    const scmp_arg_cmp refused_option = low_half_is(0, static_cast<std::uint32_t>(option));
    refuse(SCMP_SYS(prctl), 1, &refused_option);
  }
  // The priority of every process of a user's at once (0 names the helper's own user): the
  // checks of values, which refuse other processes and groups, cannot tell a user from a
  // process.
  const scmp_arg_cmp every_process_of_a_user = low_half_is(0, PRIO_USER);
  refuse(SCMP_SYS(setpriority), 1, &every_process_of_a_user);
  constexpr std::uint32_t ioprio_who_user = 3;  // IOPRIO_WHO_USER
  const scmp_arg_cmp every_io_of_a_user = low_half_is(0, ioprio_who_user);
  refuse(SCMP_SYS(ioprio_set), 1, &every_io_of_a_user);
  // Comparing its resources with another process's, and hints about another's memory,
  // through the pidfd the channel's other end gives.
  for (const int call : {SCMP_SYS(kcmp), SCMP_SYS(process_madvise), SCMP_SYS(process_mrelease)})
    refuse(call, 0, nullptr);
  // No file's permissions, owner, times, attributes or length change: Landlock leaves these
  // (the length before its third version) to the file's owner, the helper's user, however
  // far its file system is closed.
  for (const int call :
       {SCMP_SYS(chmod),        SCMP_SYS(fchmod),       SCMP_SYS(fchmodat),   call_fchmodat2,
        SCMP_SYS(chown),        SCMP_SYS(fchown),       SCMP_SYS(lchown),     SCMP_SYS(fchownat),
        SCMP_SYS(utime),        SCMP_SYS(utimes),       SCMP_SYS(futimesat),  SCMP_SYS(utimensat),
        SCMP_SYS(setxattr),     SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr),  SCMP_SYS(removexattr),
        SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), call_setxattrat,      call_removexattrat,
        call_file_setattr,      SCMP_SYS(truncate),     SCMP_SYS(truncate64), SCMP_SYS(chown32),
        SCMP_SYS(fchown32),     SCMP_SYS(lchown32)})
    refuse(call, 0, nullptr);
  // A rule this system does not take leaves the others in place, and says so.
  const bool loaded = ::seccomp_load(filter) == 0;
  ::seccomp_release(filter);
  const bool checked = refuse_by_value();
  return ok && loaded && checked;
}

}  // namespace

Confinement confine_this_process(ConfinedRole role) {
  Confinement done;
  done.limits = apply_limits();
  done.namespaces = enter_namespaces();
  if (done.namespaces) done.limits &= set_limit(RLIMIT_NPROC, most_threads);
  done.no_new_privs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  done.landlock = done.no_new_privs && apply_landlock(role);
  done.seccomp = done.no_new_privs && apply_seccomp();
  return done;
}

void try_forbidden_call(ForbiddenCall call) {
  switch (call) {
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
