// Network locations as the folder to show, mounted through GVfs as on a desktop: a private
// OpenSSH server serves the test's picture folders over SFTP on a loopback port, gvfsd and
// gvfsd-fuse run on a private session bus, and the program is asked to show
// sftp://USER@127.0.0.1:PORT/FOLDER. It shows the pictures there; it goes on when the server
// goes away or stops answering; a later start, the bus and a drop bring it locations too;
// and a location it cannot mount is said in one line, with status 1 for the start that
// named it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drag.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path sshd_program = "/usr/sbin/sshd";
const fs::path gvfsd_program = "/usr/libexec/gvfsd";
const fs::path gvfsd_fuse_program = "/usr/libexec/gvfsd-fuse";
const fs::path gvfsd_sftp_program = "/usr/libexec/gvfsd-sftp";

// The user the server lets in with a password only, which the tests never know: asked for
// one, the program's password dialog is declined.
constexpr const char* user_without_key = "vitrine-no-key";

// ---------------------------------------------------------------------------------------
// Processes and mounts

// Sends `signal` to `root` and to every process below it: the server and the session
// processes it made for each connection, which live on without it.
void signal_tree(pid_t root, int signal) {
  std::vector<pid_t> tree = {root};
  for (std::size_t index = 0; index < tree.size(); ++index)
    for (const pid_t child : children_of(tree[index])) tree.push_back(child);
  for (const pid_t pid : tree) kill(pid, signal);
}


bool mounted_at(const fs::path& path) {
  for (const fs::path& mount : mounts_of_type("fuse.gvfsd-fuse"))
    if (mount == path) return true;
  return false;
}

void unmount(const fs::path& path) {
  if (umount2(path.c_str(), MNT_DETACH) == 0 || errno == EINVAL) return;  // EINVAL: not mounted
  ProgramRun fusermount("fusermount3", {"-u", "-z", path.string()});
  fusermount.wait_exit();
}

// The folders of these tests start with this.
const std::string folder_prefix = "vitrine-sftp-";

// Takes away what runs killed on timeout left: their gvfsd-fuse died with them, not its
// mount, nor their folder.
void remove_dead_runs() {
  for (const fs::path& mount : mounts_of_type("fuse.gvfsd-fuse")) {
    const fs::path folder = mount.parent_path().parent_path();
    if (folder.parent_path() != fs::temp_directory_path() ||
        !folder.filename().string().starts_with(folder_prefix))
      continue;
    struct stat attributes {};
    if (stat(mount.c_str(), &attributes) == 0 || (errno != ENOTCONN && errno != ECONNABORTED))
      continue;
    unmount(mount);
    std::error_code error;
    fs::remove_all(folder, error);
  }
}

// A loopback port that nothing listens on at the moment.
int free_port() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no loopback port is free");
  close(listener);
  return ntohs(address.sin_port);
}

// The folder on $PATH holding `program`, if any.
std::optional<fs::path> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0)
      return fs::path(folder) / program;
  return std::nullopt;
}

void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream file(path);
  for (const std::string& line : lines) file << line << "\n";
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Runs a program to its end, within `timeout`; its standard output, or nullopt when it
// failed.
std::optional<std::string> run_to_end(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const ProgramOptions& options = {},
                                      std::chrono::milliseconds timeout = 10s) {
  ProgramRun run(program, args, options);
  if (run.wait_exit(timeout) != std::optional<int>(0)) return std::nullopt;
  return run.stdout_text();
}

// Whether `text` shows that the program crashed or broke a sanitizer's rule.
bool reports_a_fault(const std::string& text) {
  for (const char* fault : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "CRITICAL",
                            "Segmentation", "Aborted"})
    if (text.find(fault) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// The fixture: a server, GVfs, and the program on their bus

class Location : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& program :
         {sshd_program, gvfsd_program, gvfsd_fuse_program, gvfsd_sftp_program}) {
      if (!fs::exists(program))
        GTEST_SKIP() << program.string() << " is not installed (scripts/setup.sh --test)";
    }
    m_ssh = on_path("ssh");
    if (!m_ssh || !on_path("ssh-keygen"))
      GTEST_SKIP() << "the OpenSSH client is not installed (scripts/setup.sh --test)";
    remove_dead_runs();
    static std::atomic<int> counter{0};
    m_folder = fs::temp_directory_path() /
               (folder_prefix + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(m_folder);
    for (const char* sub : {"bin", "home", "run"}) fs::create_directories(m_folder / sub);
    fs::permissions(m_folder / "run", fs::perms::owner_all);
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    m_user = user->pw_name;
    ASSERT_NO_FATAL_FAILURE(make_keys());
    ASSERT_NO_FATAL_FAILURE(start_server());
    m_bus = std::make_unique<SessionBus>();
  }

  void TearDown() override {
    if (m_fuse) {
      // gvfsd-fuse takes its mount away when it is asked to end.
      m_fuse->signal(SIGTERM);
      if (!m_fuse->wait_exit(5s)) m_fuse->kill();
      m_fuse.reset();
    }
    if (mounted_at(fuse_root())) unmount(fuse_root());
    if (m_gvfsd) {
      m_gvfsd->signal(SIGTERM);
      if (!m_gvfsd->wait_exit(5s)) m_gvfsd->kill();
      m_gvfsd.reset();
    }
    // The backends end with the bus they serve on, and their ssh with them.
    m_bus.reset();
    kill_server();
    std::error_code error;
    if (!m_folder.empty()) fs::remove_all(m_folder, error);
  }

  // Starts gvfsd on the bus, and with `fuse` gvfsd-fuse, which gives every mount a local
  // path under XDG_RUNTIME_DIR/gvfs; waits until they serve.
  void start_gvfs(bool fuse = true) {
    ProgramOptions options = gvfs_options();
    // The fixture starts gvfsd-fuse itself, or leaves it out.
    m_gvfsd =
        std::make_unique<ProgramRun>(gvfsd_program, std::vector<std::string>{"--no-fuse"}, options);
    const auto serving = [&] {
      const std::optional<std::string> answer =
          run_to_end("gdbus",
                     {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                      "org.gtk.vfs.Daemon"},
                     m_bus->on_bus());
      return answer && answer->find("true") != std::string::npos;
    };
    ASSERT_TRUE(wait_until(serving, 10s, 100ms)) << "gvfsd: " << m_gvfsd->stderr_text();
    if (!fuse) return;
    fs::create_directories(fuse_root());
    m_fuse = std::make_unique<ProgramRun>(
        gvfsd_fuse_program, std::vector<std::string>{fuse_root().string(), "-f"}, options);
    // Its root answers once it has set up with gvfsd.
    ASSERT_TRUE(wait_until([&] {
      struct stat attributes {};
      return mounted_at(fuse_root()) && stat(fuse_root().c_str(), &attributes) == 0;
    })) << "gvfsd-fuse: "
        << m_fuse->stderr_text();
  }

  // The location of `folder` on the server, as `user`.
  std::string location(const PictureFolder& folder, const std::string& user = {}) const {
    return "sftp://" + (user.empty() ? m_user : user) + "@127.0.0.1:" + std::to_string(m_port) +
           file_uri(folder.path().string()).substr(std::string("file://").size());
  }

  // How the program runs: on the bus, with GVfs's runtime folder.
  ProgramOptions program_options() const {
    ProgramOptions options = m_bus->on_bus();
    options.env["XDG_RUNTIME_DIR"] = (m_folder / "run").string();
    return options;
  }

  // The local path that gvfsd-fuse gives `folder` on the server.
  std::string local_path(const PictureFolder& folder) const {
    return (fuse_root() /
            ("sftp:host=127.0.0.1,port=" + std::to_string(m_port) + ",user=" + m_user))
               .string() +
           folder.path().string();
  }

  // Whether GVfs holds a mount of the server, as gvfsd-fuse lists its mounts.
  bool share_mounted() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fuse_root(), error))
      if (entry.path().filename().string().starts_with("sftp:host=127.0.0.1,port=" +
                                                       std::to_string(m_port)))
        return true;
    return false;
  }

  // Ends the server and every session it serves, as a machine that goes away.
  void kill_server() {
    if (!m_sshd) return;
    if (m_sshd->running()) signal_tree(m_sshd->pid(), SIGKILL);
    m_sshd->kill();
  }

  // The server and its sessions stop answering, without closing anything, until resumed.
  // A reader waiting on the mount meanwhile cannot be ended: resume before the program is.
  void pause_server() { signal_tree(m_sshd->pid(), SIGSTOP); }
  void resume_server() { signal_tree(m_sshd->pid(), SIGCONT); }

  // The server's session bus, with GVfs on it.
  const SessionBus& bus() const { return *m_bus; }

 private:
  fs::path fuse_root() const { return m_folder / "run" / "gvfs"; }

  // gvfsd and gvfsd-fuse run with the test's ssh first on their PATH: the client that the
  // sftp backend starts reads the test's configuration alone, never the user's own ~/.ssh
  // (which ssh finds from the password database, whatever HOME says).
  ProgramOptions gvfs_options() const {
    ProgramOptions options = m_bus->on_bus();
    const char* path = std::getenv("PATH");
    options.env["PATH"] = (m_folder / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    options.env["XDG_RUNTIME_DIR"] = (m_folder / "run").string();
    options.env["HOME"] = (m_folder / "home").string();
    options.env["SSH_AUTH_SOCK"] = std::nullopt;
    return options;
  }

  void make_keys() {
    for (const char* key : {"host", "client"}) {
      ASSERT_TRUE(run_to_end("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "vitrine-test",
                                            "-f", (m_folder / key).string()}));
    }
    fs::copy_file(m_folder / "client.pub", m_folder / "authorized_keys");
    write_lines(m_folder / "ssh_config",
                {
                    "Host *",
                    "  IdentityFile " + (m_folder / "client").string(),
                    "  IdentitiesOnly yes",
                    "  UserKnownHostsFile " + (m_folder / "known_hosts").string(),
                    "  GlobalKnownHostsFile /dev/null",
                    "  StrictHostKeyChecking yes",
                    "  PreferredAuthentications publickey,password",
                    "  NumberOfPasswordPrompts 1",
                });
    write_lines(m_folder / "bin" / "ssh",
                {"#!/bin/sh", "exec " + m_ssh->string() + " -F " +
                                  (m_folder / "ssh_config").string() + " \"$@\""});
    fs::permissions(m_folder / "bin" / "ssh", fs::perms::owner_all, fs::perm_options::add);
  }

  void start_server() {
    // Run by root, the server wants the folder where it confines the pre-authentication
    // process, which its system service would otherwise make.
    if (geteuid() == 0 && !fs::exists("/run/sshd")) {
      fs::create_directories("/run/sshd");
      fs::permissions("/run/sshd", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    }
    std::ifstream host_key(m_folder / "host.pub");
    std::string key_type, key;
    host_key >> key_type >> key;
    std::string said;
    // A port found free may be taken before the server binds it: then another.
    for (int attempt = 0; attempt < 5; ++attempt) {
      m_port = free_port();
      write_lines(m_folder / "known_hosts",
                  {"[127.0.0.1]:" + std::to_string(m_port) + " " + key_type + " " + key});
      write_lines(m_folder / "sshd_config",
                  {
                      "ListenAddress 127.0.0.1",
                      "Port " + std::to_string(m_port),
                      "HostKey " + (m_folder / "host").string(),
                      "AuthorizedKeysFile " + (m_folder / "authorized_keys").string(),
                      "UsePAM no",
                      "StrictModes no",
                      "PidFile none",
                      "PasswordAuthentication no",
                      "KbdInteractiveAuthentication no",
                      "PermitRootLogin prohibit-password",
                      "AllowUsers " + m_user + " " + user_without_key,
                      "Subsystem sftp internal-sftp",
                      std::string("Match User ") + user_without_key,
                      "  PasswordAuthentication yes",
                  });
      m_sshd = std::make_unique<ProgramRun>(
          sshd_program,
          std::vector<std::string>{"-D", "-e", "-f", (m_folder / "sshd_config").string()});
      const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(m_port);
      wait_until([&] {
        return !m_sshd->running() || m_sshd->stderr_text().find(listening) != std::string::npos;
      });
      if (m_sshd->running() && m_sshd->stderr_text().find(listening) != std::string::npos) return;
      said = m_sshd->stderr_text();
      kill_server();
    }
    FAIL() << "sshd did not start: " << said;
  }

  fs::path m_folder;
  std::string m_user;
  std::optional<fs::path> m_ssh;
  int m_port = 0;
  std::unique_ptr<ProgramRun> m_sshd;
  std::unique_ptr<SessionBus> m_bus;
  std::unique_ptr<ProgramRun> m_gvfsd;
  std::unique_ptr<ProgramRun> m_fuse;
};

// Resumes the paused server when it goes, before whatever was made before it.
class PausedServer {
 public:
  explicit PausedServer(std::function<void()> resume) : m_resume(std::move(resume)) {}
  ~PausedServer() { m_resume(); }
  PausedServer(const PausedServer&) = delete;
  PausedServer& operator=(const PausedServer&) = delete;

 private:
  std::function<void()> m_resume;
};

// ---------------------------------------------------------------------------------------
// Looking at the show

// Pictures of 800x600, which fit both monitors, named `names`, in `folder`.
void add_small_pictures(PictureFolder& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) folder.add(name, 800, 600);
}

// Waits until each of `names` of `folder` has been on a monitor.
::testing::AssertionResult sees_all(RunningShow& show, const PictureFolder& folder,
                                    const std::vector<std::string>& names,
                                    std::chrono::milliseconds timeout = 20s) {
  std::set<std::string> seen;
  const std::set<std::string> wanted(names.begin(), names.end());
  const bool all = wait_until(
      [&] {
        for (const std::string& name : show.shown(folder))
          if (wanted.contains(name)) seen.insert(name);
        return seen == wanted;
      },
      timeout, 100ms);
  if (all) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "seen only [";
  for (const std::string& name : seen) failure << " " << name;
  return failure << " ]; the program wrote: " << show.program().stderr_text();
}

// Waits until a monitor shows a picture of `folder`.
::testing::AssertionResult shows_from(RunningShow& show, const PictureFolder& folder,
                                      std::chrono::milliseconds timeout = 20s) {
  const bool shown = wait_until(
      [&] {
        for (const std::string& name : show.shown(folder))
          if (!name.empty() && name != "?") return true;
        return false;
      },
      timeout, 100ms);
  if (shown) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no picture of " << folder.path()
         << " came; the program wrote: " << show.program().stderr_text();
}

// Whether the program answers at once: the O key opens the two options windows and closes
// them again, each within a second, and the bus lists the program's actions.
::testing::AssertionResult answers(RunningShow& show, const SessionBus& bus) {
  for (const std::size_t wanted : {2u, 0u}) {
    show.key_on(0, "o");
    if (!wait_until([&] { return show.windows_titled("Options").size() == wanted; }, 1s))
      return ::testing::AssertionFailure() << "O was not answered within a second";
  }
  const auto started = std::chrono::steady_clock::now();
  if (!run_to_end("gdbus",
                  {"call", "--session", "--dest", "io.github.vitrine.Vitrine", "--object-path",
                   "/io/github/vitrine/Vitrine", "--method", "org.gtk.Actions.List"},
                  bus.on_bus(), 5s))
    return ::testing::AssertionFailure() << "the bus got no answer";
  if (std::chrono::steady_clock::now() - started > 2s)
    return ::testing::AssertionFailure() << "the bus was answered late";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// The tests

// The share's pictures come on screen, read through the mount's local path. When the
// server goes away GVfs takes the mount away, and the folder it showed is gone: as for a
// local folder that goes, the screens keep what they show and stay so, and the program
// goes on answering.
TEST_F(Location, AFolderOnAnSftpServerIsShownAndKeptWhenTheServerGoes) {
  ASSERT_NO_FATAL_FAILURE(start_gvfs());
  PictureFolder share;
  const std::vector<std::string> names = {"a.jpg", "b.png", "c.jpg"};
  add_small_pictures(share, names);
  RunningShow show({"--interval=0.5", location(share)}, program_options());
  EXPECT_TRUE(sees_all(show, share, names));
  EXPECT_TRUE(share_mounted());
  EXPECT_EQ(show.program().stderr_text(), "");

  kill_server();
  ASSERT_TRUE(wait_until([&] { return !share_mounted(); }, 20s))
      << "GVfs kept the mount of a server that is gone";
  std::this_thread::sleep_for(1s);
  const std::vector<std::string> kept = show.shown(share);
  for (const std::string& name : kept)
    EXPECT_TRUE(name.empty() || std::find(names.begin(), names.end(), name) != names.end()) << name;
  // Six periods of the timer: a show still stepping would have moved.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(show.shown(share), kept);
  EXPECT_TRUE(answers(show, bus()));
  EXPECT_TRUE(show.program().running());
  EXPECT_FALSE(reports_a_fault(show.program().stderr_text())) << show.program().stderr_text();
}

// While the server stops answering, whatever reads the mount waits; the program does not:
// its keys and the bus are answered at once. Once the server answers again the show goes
// on through the share's pictures.
TEST_F(Location, AServerThatStopsAnsweringNeverStopsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(start_gvfs());
  PictureFolder share;
  const std::vector<std::string> names = {"a.jpg", "b.png", "c.jpg", "d.png"};
  add_small_pictures(share, names);
  RunningShow show({"--interval=0.5", location(share)}, program_options());
  ASSERT_TRUE(sees_all(show, share, names));
  // A reader of the mount, made while the server is paused and ended only after it goes on.
  std::optional<ProgramRun> reader;
  {
    pause_server();
    const PausedServer paused([this] { resume_server(); });
    // The mount hangs: a file read there does not come back.
    reader.emplace("cat", std::vector<std::string>{local_path(share) + "/a.jpg"});
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(reader->running()) << "the mount answered a read while the server was paused";
    for (int look = 0; look < 4; ++look) {
      EXPECT_TRUE(answers(show, bus())) << "while the server is paused, look " << look;
      std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  }
  EXPECT_EQ(reader->wait_exit(20s), std::optional<int>(0)) << reader->stderr_text();
  // Every picture comes round again.
  EXPECT_TRUE(sees_all(show, share, names, 30s));
  EXPECT_TRUE(show.program().running());
  EXPECT_FALSE(reports_a_fault(show.program().stderr_text())) << show.program().stderr_text();
}

// A running show is handed locations as it is handed folders: by a later start, which ends
// with status 0 and says nothing, by the bus's show action, and by a drop of pictures on
// the share, which are shown in their order.
TEST_F(Location, ARunningShowTakesLocationsFromALaterStartTheBusAndADrop) {
  ASSERT_NO_FATAL_FAILURE(start_gvfs());
  PictureFolder local(0);
  PictureFolder first(4);
  PictureFolder second(8);
  add_small_pictures(local, {"l1.jpg", "l2.jpg"});
  add_small_pictures(first, {"f1.jpg", "f2.jpg", "f3.jpg"});
  add_small_pictures(second, {"s1.jpg", "s2.jpg"});
  // The timer never ticks during the test.
  RunningShow show({"--interval=600", local.path().string()}, program_options());
  ASSERT_TRUE(shows_from(show, local));

  ProgramRun later(program_path(), {location(first)}, program_options());
  EXPECT_EQ(later.wait_exit(30s), std::optional<int>(0)) << later.stderr_text();
  EXPECT_EQ(later.stderr_text(), "");
  EXPECT_TRUE(shows_from(show, first));

  EXPECT_TRUE(
      run_to_end("gdbus",
                 {"call", "--session", "--dest", "io.github.vitrine.Vitrine", "--object-path",
                  "/io/github/vitrine/Vitrine", "--method", "org.gtk.Actions.Activate", "show",
                  "[<'" + location(second) + "'>]", "{}"},
                 bus().on_bus()));
  EXPECT_TRUE(shows_from(show, second));

  // Dropped from the file manager's view of the share: its URIs. Each new picture comes to
  // the portrait monitor, the smaller window it fits, and the one before moves on to the
  // wide monitor.
  constexpr int portrait = 1;
  const std::vector<std::string> dropped = {location(first) + "/f3.jpg",
                                            location(first) + "/f1.jpg"};
  bool shown = false;
  drag_onto(show, 0, dropped, [&] {
    shown = wait_until([&] { return show.shown_on(portrait, first) == "f3.jpg"; }, 20s);
  });
  EXPECT_TRUE(shown) << show.program().stderr_text();
  // The next step brings the second dropped picture, and never the one left out.
  show.key_on(0, "space");
  EXPECT_TRUE(show.wait_for_shown(first, {"f3.jpg", "f1.jpg"}));
  EXPECT_EQ(show.program().stderr_text(), "");
}

// ---------------------------------------------------------------------------------------
// Locations that give nothing

enum class Start { first, later };

struct Refusal {
  const char* name;
  Start start;
  // Whether gvfsd-fuse runs.
  bool fuse;
  // The location is on a port that nothing listens on.
  bool unreachable;
  // The location names the user without a key, whose password dialog is declined.
  bool declined;
  // What the line says after the location; GIO's message follows one ending in ": ".
  std::string why;
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
  return out << refusal.name;
}

class RefusedLocation : public Location, public ::testing::WithParamInterface<Refusal> {};

// One line names the location and says why; the start that named it ends with status 1,
// a first start without ever opening a window; a running show goes on as it was.
TEST_P(RefusedLocation, IsSaidInOneLineAndEndsItsStartWithStatusOne) {
  const Refusal& refusal = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_gvfs(refusal.fuse));
  PictureFolder local(0);
  PictureFolder share(4);
  add_small_pictures(local, {"l1.jpg", "l2.jpg"});
  add_small_pictures(share, {"s1.jpg"});
  std::string location = this->location(share, refusal.declined ? user_without_key : "");
  if (refusal.unreachable) {
    const std::string port = ":" + std::to_string(free_port());
    const std::size_t at = location.find(':', location.find('@'));
    location.replace(at, location.find('/', at) - at, port);
  }

  std::unique_ptr<RunningShow> show;
  if (refusal.start == Start::later) {
    show = std::make_unique<RunningShow>(
        std::vector<std::string>{"--interval=600", local.path().string()}, program_options());
    ASSERT_TRUE(shows_from(*show, local));
  }
  ProgramRun start(program_path(), {location}, program_options());
  if (refusal.declined) {
    // The desktop's password dialog, on top of the show's windows when there are some.
    std::optional<WindowInfo> dialog;
    XConnection x;
    ASSERT_TRUE(wait_until(
        [&] {
          const pid_t asker = show ? show->program().pid() : start.pid();
          for (const WindowInfo& window : x.windows_of(asker))
            if (!is_monitor_window_title(window.title)) dialog = window;
          return dialog.has_value();
        },
        20s))
        << "no password dialog came: " << start.stderr_text();
    x.focus(dialog->id);
    wait_until([&] { return x.focused_window() == dialog->id; }, 2s);
    x.key("Escape");
    x.sync();
  }
  EXPECT_EQ(start.wait_exit(30s), std::optional<int>(1)) << start.stderr_text();
  // One line and nothing else; GIO's own message, when the line gives one, follows the
  // program's words.
  const std::string text = start.stderr_text();
  ASSERT_TRUE(text.ends_with('\n') && text.find('\n') == text.size() - 1) << text;
  const std::string line = text.substr(0, text.size() - 1);
  const std::string said = "vitrine: " + location + ": " + refusal.why;
  if (refusal.why.ends_with(": ")) {
    EXPECT_TRUE(line.starts_with(said) && line.size() > said.size()) << line;
  } else {
    EXPECT_EQ(line, said);
  }
  if (!show) return;
  // The show goes on with its own pictures, and has said nothing itself.
  EXPECT_TRUE(show->program().running());
  EXPECT_TRUE(shows_from(*show, local));
  EXPECT_EQ(show->program().stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Locations, RefusedLocation,
    ::testing::Values(
        Refusal{"FirstStartNothingListens", Start::first, true, true, false, "cannot be mounted: "},
        Refusal{"LaterStartNothingListens", Start::later, true, true, false, "cannot be mounted: "},
        Refusal{"FirstStartWithoutFuse", Start::first, false, false, false,
                "GVfs gives it no local path (is gvfs-fuse installed?)"},
        Refusal{"FirstStartPasswordDeclined", Start::first, true, false, true,
                "mounting was cancelled"},
        Refusal{"LaterStartPasswordDeclined", Start::later, true, false, true,
                "mounting was cancelled"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A relative name with a colon is a folder, not a location: "Summer:2020" has what a URI
// scheme looks like, but names no scheme GIO knows.
TEST(LocationLike, ARelativeFolderWithAColonIsReadAsAFolder) {
  PictureFolder parent;
  const std::filesystem::path folder = parent.path() / "Summer:2020";
  std::filesystem::create_directory(folder);
  PictureFolder pictures;
  const std::string picture = pictures.add("beach.jpg", 300, 200);
  std::filesystem::copy_file(picture, folder / "beach.jpg");
  RunningShow show({"Summer:2020"}, {.working_dir = parent.path()});
  EXPECT_TRUE(wait_until([&] { return show.shown_on(0, pictures) == "beach.jpg"; }, 10s))
      << show.program().stderr_text();
  EXPECT_EQ(show.program().stderr_text().find("cannot be mounted"), std::string::npos);
}

}  // namespace
}  // namespace vitrine::display_test
