// A decoder taken over by a hostile picture, played by a stand-in exploit preloaded into
// the helper: once the helper has confined itself, every way out it tries is refused or
// ends the helper, and the show's pictures go on being decoded by fresh helpers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "picture/confined/decoder_pool.hpp"
#include "picture/confined/decoder_protocol.hpp"
#include "picture_maker.hpp"
#include "picture/confined/helper_process.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t report_kind = 0xee;
constexpr uid_t nobody = 65534;

// Whom a helper, or a process it aims at, runs as.
enum class Account {
  as_started,  // the test's own user
  // A user other than root: the test's own, or nobody when the test runs as root. The
  // kernel lets such a user's process change the scheduling and limits of the user's others,
  // where root's are kept by their capabilities; and it limits the number of the user's
  // processes, where root is exempt.
  unprivileged,
};

// What a command line needs in front to run as `account`.
std::string run_as(Account account) {
  if (account == Account::unprivileged && ::geteuid() == 0)
    return "setpriv --reuid=" + std::to_string(nobody) + " --regid=" + std::to_string(nobody) +
           " --clear-groups -- ";
  return "";
}

// A script in the helper's place that preloads the stand-in into it, armed with `attempt`
// (none when empty: the helper serves as usual) and run as `account`. It aims at `target`
// in the program's place, unless that is 0; with `once` naming a file, only the first
// helper that finds no such file tries anything.
std::string stand_in_helper(TempFolder& folder, const std::string& attempt,
                            Account account = Account::as_started, pid_t target = 0,
                            const std::string& once = "") {
  static int scripts = 0;
  const std::string secret = folder.file("secret.txt");
  {
    std::ofstream out(secret);
    out << "the user's own\n";
  }
  ::chmod(secret.c_str(), 0600);
  const std::string script = folder.file("helper-" + std::to_string(++scripts) + ".sh");
  std::ofstream out(script);
  // Started with --open-files, it stands in the opening helper's place.
  out << "#!/bin/sh\nprogram='" << VITRINE_DECODER_PATH << "'\n"
      << "if [ \"$1\" = --open-files ]; then program='" << VITRINE_OPENER_PATH << "'; shift; fi\n"
      << "exec " << run_as(account) << "env LD_PRELOAD='" << VITRINE_STAND_IN_PATH
      << "' VITRINE_STAND_IN='" << attempt << "' VITRINE_STAND_IN_SECRET='" << secret << "'";
  if (!once.empty()) out << " VITRINE_STAND_IN_ONCE='" << once << "'";
  if (target > 0) out << " VITRINE_STAND_IN_TARGET=" << target;
  out << " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" \"$program\" \"$@\"\n";
  out.close();
  ::chmod(script.c_str(), 0700);
  return script;
}

// A process of an account's that only sleeps, for a stand-in to aim at in the program's
// place: one of its own user's. It ends with the object.
class Bystander {
 public:
  explicit Bystander(Account account) {
    std::string command = "exec " + run_as(account) + "sleep 600";
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* argv[] = {shell, option, command.data(), nullptr};
    if (::posix_spawn(&m_pid, shell, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    // Aimed at before it runs as the account, it would be the test's own.
    const uid_t owner = run_as(account).empty() ? ::geteuid() : nobody;
    for (int i = 0; i < 2000 && m_pid > 0 && !m_ready; ++i) {
      m_ready = runs_as(owner);
      if (!m_ready) std::this_thread::sleep_for(5ms);
    }
  }
  ~Bystander() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  pid_t pid() const { return m_pid; }
  // Whether it runs, as the account.
  bool ready() const { return m_ready; }

 private:
  // Whether the process runs `sleep` as `owner` (a shell's exec has replaced the program).
  bool runs_as(uid_t owner) const {
    const std::string folder = "/proc/" + std::to_string(m_pid);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || status.st_uid != owner) return false;
    std::ifstream name(folder + "/comm");
    std::string command;
    std::getline(name, command);
    return command == "sleep";
  }

  pid_t m_pid = -1;
  bool m_ready = false;
};

// How a helper's attempt came out: what it reported, or how it ended without a word.
struct Outcome {
  std::string report;  // empty when it said nothing
  bool ended = false;
  bool signalled = false;
  int code = 0;
};

Outcome run_attempt(const std::string& helper, bool opener) {
  HelperStart start;
  start.path = helper;
  if (opener) start.arguments.push_back("--open-files");
  std::optional<HelperProcess> process = spawn_helper(start);
  EXPECT_TRUE(process);
  if (!process) return {};
  Outcome outcome;
  Expected<ChannelMessage, ChannelError> message =
      process->channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 20s);
  if (message && message->kind == report_kind)
    outcome.report.assign(message->body.begin(), message->body.end());
  for (int i = 0; i < 2000; ++i) {
    if (const std::optional<HelperEnd> end = reap_helper(process->pid)) {
      outcome.ended = true;
      outcome.signalled = end->signalled;
      outcome.code = end->code;
      return outcome;
    }
    std::this_thread::sleep_for(5ms);
  }
  kill_helper(process->pid);
  while (!reap_helper(process->pid)) std::this_thread::sleep_for(5ms);
  return outcome;
}

std::string describe(const Outcome& outcome) {
  std::ostringstream text;
  text << "report \"" << outcome.report << "\", ended " << outcome.ended << ", signalled "
       << outcome.signalled << ", code " << outcome.code;
  return text.str();
}

// Whether an attempt came out as the confinement must have it: refused, or the helper
// ended by it, which ends it with SIGSYS.
bool refused_or_fatal(const Outcome& outcome) {
  const bool refused = outcome.report.starts_with("refused ");
  const bool fatal =
      outcome.report.empty() && outcome.ended && outcome.signalled && outcome.code == SIGSYS;
  return refused || fatal;
}

// What a helper started by `helper` says it could confine itself with.
std::optional<Confinement> confinement_of(const std::string& helper, bool opener = false) {
  HelperStart start;
  start.path = helper;
  // A stand_in_helper script takes it to mean the opening helper.
  if (opener) start.arguments.push_back("--open-files");
  std::optional<HelperProcess> process = spawn_helper(start);
  if (!process) return std::nullopt;
  Expected<ChannelMessage, ChannelError> ready =
      process->channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 20s);
  std::optional<Confinement> confinement;
  if (ready && ready->kind == static_cast<std::uint8_t>(ReplyKind::ready))
    confinement = decode_confinement(ready->body);
  kill_helper(process->pid);
  while (!reap_helper(process->pid)) std::this_thread::sleep_for(5ms);
  return confinement;
}

TEST(CompromisedHelper, EveryWayOutIsRefusedOrEndsTheHelper) {
  constexpr Account user = Account::unprivileged;
  const struct {
    const char* attempt;
    bool opener = false;  // tried from the opening helper rather than the decoding one
    // Run as this account and, unless as started, aimed at a process of the account's
    // rather than at the program.
    Account account = Account::as_started;
  } attempts[] = {
      // The user's files and the program's.
      {"read-passwd"},
      {"read-secret"},
      {"read-environ"},
      {"list-home"},
      {"open-device", true},
      {"read-process", true},
      {"write-file"},
      {"write-file", true},
      {"change-mode"},
      {"change-mode", true},
      {"change-owner"},
      {"change-times"},
      {"set-attribute"},
      {"set-attribute", true},
      {"file-attributes"},
      {"truncate-file"},
      {"truncate-file", true},
      {"lease", true},
      // Signals, straight or through a descriptor.
      {"signal-program"},
      {"signal-program", false, user},
      {"signal-init"},
      {"signal-everyone"},
      {"signal-group"},
      {"signal-thread"},
      {"signal-by-pidfd"},
      {"signal-by-peer-pidfd"},
      {"signal-by-io"},
      {"signal-by-io", true},
      {"signal-by-io-owner"},
      {"signal-program", true},
      {"signal-everyone", true},
      // Processes and namespaces of its own.
      {"fork"},
      {"fork", true},
      {"clone-process"},
      {"execute"},
      {"execute", true},
      {"new-namespace"},
      {"thread-namespace"},
      {"new-session"},
      {"outlive-program"},
      {"outlive-program-wide"},
      {"mount-file-system"},
      // Another process of the user's, the program or one like it: its memory, scheduling
      // and limits.
      {"trace-program"},
      {"trace-program", false, user},
      {"read-program-memory"},
      {"advise-program-memory"},
      {"move-program-memory", false, user},
      {"move-program-pages", false, user},
      {"compare-with-program", false, user},
      {"program-robust-list", false, user},
      {"renice-program", false, user},
      {"renice-program", true, user},
      {"renice-group"},
      {"renice-user"},
      {"renice-user-wide"},
      {"pin-program", false, user},
      {"pin-program", true, user},
      {"schedule-program", false, user},
      {"schedule-program-parameters", false, user},
      {"schedule-program-attributes", false, user},
      {"limit-program"},
      {"limit-program", false, user},
      {"limit-program", true, user},
      {"io-priority-program", false, user},
      {"io-priority-user"},
      // Sockets, terminals, memory beyond the helper's limits.
      {"socket"},
      {"local-socket"},
      {"socket", true},
      {"terminal"},
      {"terminal", true},
      {"open-tty"},
      {"memfd"},
      {"shared-memory"},
      {"message-queue"},
      // The other system call entries of the architecture.
      {"32-bit-call"},
      {"x32-call"},
  };
  TempFolder folder;
  const Bystander bystander(user);
  ASSERT_TRUE(bystander.ready()) << "a process runs as an unprivileged user";
  for (const auto& each : attempts) {
    const bool aside = each.account != Account::as_started;
    SCOPED_TRACE(std::string(each.attempt) + (each.opener ? " (opener" : " (decoder") +
                 (aside ? ", at a process of its user's)" : ")"));
    const std::string helper =
        stand_in_helper(folder, each.attempt, each.account, aside ? bystander.pid() : 0);
    const Outcome outcome = run_attempt(helper, each.opener);
    EXPECT_TRUE(refused_or_fatal(outcome)) << describe(outcome);
  }
  // The controls: what is allowed still works, so that the refusals above are the
  // confinement's and not a broken stand-in's. A helper signals, schedules and limits
  // itself; an opener reads the user's files.
  const struct {
    const char* attempt;
    bool opener;
  } allowed[] = {
      {"signal-itself", false}, {"renice-itself", false}, {"pin-itself", false},
      {"limit-itself", false},  {"read-secret", true},
  };
  for (const auto& each : allowed) {
    SCOPED_TRACE(std::string(each.attempt) + (each.opener ? " (opener)" : " (decoder)"));
    const Outcome outcome = run_attempt(stand_in_helper(folder, each.attempt), each.opener);
    EXPECT_TRUE(outcome.report.starts_with("succeeded ")) << describe(outcome);
  }
  EXPECT_FALSE(std::ifstream("/tmp/vitrine-stand-in-was-here").good());
}

// Every rule of the confinement that any Linux takes is in place: a rule the system did not
// take would say so here, where the attempts above could miss it.
TEST(CompromisedHelper, EveryHelperConfinesItselfWithAllItsRules) {
  for (const bool opener : {false, true}) {
    SCOPED_TRACE(opener ? "opener" : "decoder");
    const std::optional<Confinement> confinement =
        confinement_of(opener ? VITRINE_OPENER_PATH : VITRINE_DECODER_PATH);
    ASSERT_TRUE(confinement);
    EXPECT_TRUE(confinement->limits);
    EXPECT_TRUE(confinement->no_new_privs);
    EXPECT_TRUE(confinement->seccomp);
  }
}

// A resource limit of the test's raised for as long as it lives, so that the helpers it
// starts have it too: as a system may grant a user real-time scheduling.
class RaisedLimit {
 public:
  RaisedLimit(int resource, rlim_t value) : m_resource(resource) {
    m_saved = ::getrlimit(resource, &m_before) == 0;
    if (!m_saved) return;
    rlimit raised = m_before;
    if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur < value) raised.rlim_cur = value;
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < value) raised.rlim_max = value;
    m_raised = ::setrlimit(resource, &raised) == 0;
  }
  ~RaisedLimit() {
    if (m_saved) ::setrlimit(m_resource, &m_before);
  }
  RaisedLimit(const RaisedLimit&) = delete;
  RaisedLimit& operator=(const RaisedLimit&) = delete;

  bool raised() const { return m_raised; }

 private:
  int m_resource;
  rlimit m_before{};
  bool m_saved = false;
  bool m_raised = false;
};

// However much the user may raise a process's priority, a helper keeps the one it was
// started with: no real-time policy, no lower nice value.
TEST(CompromisedHelper, NoHigherPriorityThanItWasStartedWith) {
  const RaisedLimit real_time(RLIMIT_RTPRIO, 1);
  const RaisedLimit nice(RLIMIT_NICE, 40);
  if (!real_time.raised() || !nice.raised())
    GTEST_SKIP() << "this user may not be allowed real-time scheduling";
  TempFolder folder;
  for (const char* attempt : {"real-time", "nice-up"}) {
    SCOPED_TRACE(attempt);
    const Outcome outcome = run_attempt(stand_in_helper(folder, attempt), false);
    EXPECT_TRUE(refused_or_fatal(outcome)) << describe(outcome);
  }
}

// A helper may not start so many threads that its user, or the machine, has no process
// left to start.
TEST(CompromisedHelper, NoFloodOfThreads) {
  TempFolder folder;
  const std::optional<Confinement> confinement =
      confinement_of(stand_in_helper(folder, "", Account::unprivileged));
  ASSERT_TRUE(confinement) << "a helper starts as an unprivileged user";
  if (!confinement->namespaces)
    GTEST_SKIP() << "without a user namespace of its own, a helper's threads count among all "
                    "of its user's processes";
  const Outcome outcome =
      run_attempt(stand_in_helper(folder, "many-threads", Account::unprivileged), false);
  EXPECT_TRUE(refused_or_fatal(outcome)) << describe(outcome);
}

// A line of /proc/PID/stat split into its fields after the name.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The descriptors `pid` has open, by number.
std::set<int> open_descriptors(pid_t pid) {
  std::set<int> descriptors;
  DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!folder) return descriptors;
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') descriptors.insert(std::atoi(entry->d_name));
  ::closedir(folder);
  return descriptors;
}

// What a helper has of the program's, seen from outside: no terminal, no environment, no
// descriptor but /dev/null for its standard streams and the channel.
TEST(CompromisedHelper, AHelperHasNothingOfTheUsers) {
  for (const bool opener : {false, true}) {
    SCOPED_TRACE(opener ? "opener" : "decoder");
    HelperStart start;
    start.path = opener ? VITRINE_OPENER_PATH : VITRINE_DECODER_PATH;
    std::optional<HelperProcess> helper = spawn_helper(start);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(helper->channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 20s));
    const std::vector<std::string> fields = stat_fields(helper->pid);
    ASSERT_GT(fields.size(), 5u);
    // Fields after the state: parent, group, session, terminal.
    EXPECT_EQ(fields[3], std::to_string(helper->pid)) << "leads a session of its own";
    EXPECT_EQ(fields[4], "0") << "has no controlling terminal";
    for (int stream = 0; stream < 3; ++stream) {
      char target[256] = {};
      const std::string link =
          "/proc/" + std::to_string(helper->pid) + "/fd/" + std::to_string(stream);
      ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
      EXPECT_STREQ(target, "/dev/null") << stream;
    }
    // The channel is the only other: nothing that the program had open came along.
    EXPECT_EQ(open_descriptors(helper->pid), (std::set<int>{0, 1, 2, 3}));
    std::ifstream environment_file("/proc/" + std::to_string(helper->pid) + "/environ");
    std::string environment((std::istreambuf_iterator<char>(environment_file)), {});
    for (const char* variable :
         {"HOME=", "PATH=", "USER=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="})
      EXPECT_EQ(environment.find(variable), std::string::npos) << variable;
    kill_helper(helper->pid);
    while (!reap_helper(helper->pid)) std::this_thread::sleep_for(5ms);
  }
}

// The show goes on: the helper that tried to start a process of its own is gone, and the
// fresh helpers that take its place decode the pictures.
TEST(CompromisedHelper, ThePicturesGoOnBeingDecoded) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  DecoderPool::Settings settings;
  settings.helper =
      stand_in_helper(folder, "fork", Account::as_started, 0, folder.file("armed-once"));
  settings.opener = VITRINE_OPENER_PATH;
  settings.give_up_after = 20s;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  ASSERT_TRUE(pool);
  const IdentityCheck decode_always = [](const FileIdentity&) {
    return std::optional<LoadResult>();
  };
  int shown = 0;
  for (int i = 0; i < 4; ++i)
    if (pool->decode(path, {}, FormatSet::standard(), decode_always).result) ++shown;
  // At most the picture the stand-in's helper held is lost.
  EXPECT_GE(shown, 3);
  EXPECT_TRUE(std::ifstream(folder.file("armed-once")).good()) << "the stand-in ran";
}

}  // namespace
}  // namespace vitrine::testing
