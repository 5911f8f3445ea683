#include "broker.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vitrine::display_test {

namespace {

using namespace std::chrono_literals;

// How long the broker may take to listen, and to stop.
constexpr std::chrono::seconds start_timeout{10};
constexpr std::chrono::seconds stop_timeout{10};
// Starts that may fail because another program took the port meanwhile.
constexpr int start_attempts = 5;

// A socket descriptor, closed when it goes.
class Socket {
 public:
  Socket() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (m_fd >= 0) close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A port of the loopback interface that nothing listens on now: the one the system gives a
// socket bound to port 0. Another program may take it before the broker does; starting
// tries again then.
int free_port() {
  Socket probe;
  sockaddr_in address = loopback(0);
  if (probe.get() < 0 ||
      bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a socket on the loopback interface");
  }
  socklen_t length = sizeof address;
  if (getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot read the port of a bound socket");
  return ntohs(address.sin_port);
}

// A password no other run of the tests shares.
std::string random_password() {
  std::random_device device;
  std::ostringstream text;
  text << "pw-" << std::hex << device() << device();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Runs one of the broker's client programs to its end; its exit status, nullopt when it had
// to be killed.
std::optional<int> run_client(ProgramRun& run, std::chrono::seconds timeout) {
  const std::optional<int> status = run.wait_exit(timeout);
  if (!status) run.kill();
  return status;
}

}  // namespace

bool accepts_connections(int port) {
  Socket client;
  const sockaddr_in address = loopback(port);
  return client.get() >= 0 &&
         connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Broker::Broker(std::string wall_name)
    : m_wall_name(std::move(wall_name)),
      m_machine_password(random_password()),
      m_controller_password(random_password()) {
  static std::atomic<int> counter{0};
  m_folder = std::filesystem::path(VITRINE_WALL_WORKDIR) /
             ("broker-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(m_folder);
  m_config = m_folder / "mosquitto.conf";
  m_password_file = m_folder / "machine-password";
  write_files();
  for (int attempt = 1;; ++attempt) {
    m_port = free_port();
    if (try_start()) break;
    if (attempt == start_attempts) throw std::runtime_error("mosquitto did not start: " + log());
  }
}

Broker::~Broker() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

void Broker::write_files() {
  // The machines' password for the program, which refuses a file others may read.
  write_file(m_password_file, m_machine_password + "\n");
  std::filesystem::permissions(
      m_password_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto passwords = m_folder / "passwords";
  const auto add_user = [&](const std::string& user, const std::string& password, bool create) {
    std::vector<std::string> args = {"-b"};
    if (create) args.push_back("-c");
    args.insert(args.end(), {passwords.string(), user, password});
    ProgramRun run(VITRINE_MOSQUITTO_PASSWD, args);
    if (run_client(run, 30s) != 0)
      throw std::runtime_error("mosquitto_passwd failed: " + run.stderr_text());
  };
  add_user("wall", m_machine_password, true);
  add_user("controller", m_controller_password, false);

  const auto acl = m_folder / "acl";
  write_file(acl,
             "user wall\n"
             "topic readwrite " +
                 m_wall_name +
                 "/#\n"
                 "\n"
                 "user controller\n"
                 "topic write " +
                 m_wall_name +
                 "/command\n"
                 "topic readwrite " +
                 m_wall_name + "/#\n");
}

bool Broker::try_start() {
  // Started by root, the broker would become the user "mosquitto", who cannot read these
  // files; it keeps the user it is told to, and any other user runs it as themselves.
  const passwd* user = getpwuid(geteuid());
  std::ostringstream config;
  if (user) config << "user " << user->pw_name << "\n";
  config << "listener " << m_port << " 127.0.0.1\n"
         << "allow_anonymous false\n"
         << "password_file " << (m_folder / "passwords").string() << "\n"
         << "acl_file " << (m_folder / "acl").string() << "\n"
         << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
  write_file(m_config, config.str());

  m_daemon = std::make_unique<ProgramRun>(VITRINE_MOSQUITTO,
                                          std::vector<std::string>{"-c", m_config.string()});
  wait_until([&] { return !m_daemon->running() || accepts_connections(m_port); }, start_timeout);
  if (m_daemon->running() && accepts_connections(m_port)) return true;
  m_daemon->kill();
  m_earlier_logs += m_daemon->stderr_text();
  m_daemon.reset();
  return false;
}

void Broker::start() {
  if (running()) return;
  // The port may still be held for a moment by the run just stopped.
  for (int attempt = 1;; ++attempt) {
    if (try_start()) return;
    if (attempt == start_attempts)
      throw std::runtime_error("mosquitto did not start again on port " + std::to_string(m_port) +
                               ": " + log());
    std::this_thread::sleep_for(500ms);
  }
}

void Broker::stop() {
  if (!m_daemon) return;
  m_daemon->signal(SIGTERM);
  if (!m_daemon->wait_exit(stop_timeout)) m_daemon->kill();
  m_earlier_logs += m_daemon->stderr_text();
  m_daemon.reset();
}

bool Broker::running() const {
  return m_daemon && m_daemon->running();
}

std::string Broker::wall_address() const {
  return "mqtt://wall@127.0.0.1:" + std::to_string(m_port) + "/" + m_wall_name;
}

bool Broker::publish(const std::string& topic, const std::string& message, Retain retain) {
  return publish(topic, message, retain, controller_login());
}

bool Broker::publish(const std::string& topic, const std::string& message, Retain retain,
                     const BrokerLogin& login) {
  std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(m_port),
                                   "-u", login.user,  "-P", login.password,
                                   "-t", topic,       "-m", message};
  if (retain == Retain::yes) args.push_back("-r");
  ProgramRun run(VITRINE_MOSQUITTO_PUB, args);
  return run_client(run, 20s) == 0;
}

std::map<std::string, std::string> Broker::retained(const std::string& filter, int count,
                                                    std::chrono::seconds timeout) const {
  const BrokerLogin login = controller_login();
  std::vector<std::string> args = {"-h", "127.0.0.1",
                                   "-p", std::to_string(m_port),
                                   "-u", login.user,
                                   "-P", login.password,
                                   "-t", filter,
                                   "-v", "--retained-only",
                                   "-W", std::to_string(std::max<long>(1, timeout.count()))};
  if (count > 0) args.insert(args.end(), {"-C", std::to_string(count)});
  ProgramRun run(VITRINE_MOSQUITTO_SUB, args);
  // It ends by itself at its timeout, with status 27 when fewer messages came.
  run_client(run, timeout + 20s);
  std::map<std::string, std::string> messages;
  std::istringstream lines(run.stdout_text());
  std::string line;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      messages[line] = "";
    } else {
      messages[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  return messages;
}

std::string Broker::log() const {
  return m_earlier_logs + (m_daemon ? m_daemon->stderr_text() : std::string());
}

}  // namespace vitrine::display_test
