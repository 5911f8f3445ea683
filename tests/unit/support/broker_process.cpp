/*
 * Runs a Mosquitto process for the length of an object's life. The constructor makes a temporary
 * folder, has mosquitto_passwd write the login there, then tries free ports until the broker
 * accepts a connection. From then on the port and the configuration path stay fixed, so stop() and
 * start() bring the broker back where its clients expect it. m_pid is the state they share:
 * positive while there is a child to signal and reap, -1 otherwise. A failure leaves its reason in
 * m_error instead of throwing.
 */
#include "broker_process.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vitrine::testing {

namespace {

using namespace std::chrono_literals;

// How long the broker may take to listen, and to stop on SIGTERM.
constexpr auto start_timeout = 10s;
constexpr auto stop_timeout = 5s;
// Starts that may fail because another program took the port meanwhile.
constexpr int start_attempts = 5;

// Port and address are stored in network byte order, as the socket calls expect. Port 0 lets
// bind() choose a free port.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A port of the loopback interface that nothing listens on now, as the system gives one to
// a socket bound to port 0; 0 when there is none.
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  // bind() does not report the port it chose, so getsockname() reads it back into the same
  // structure.
  if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(probe);
  // The probe is closed by now, so another program may take the port before the broker does; the
  // constructor therefore tries several ports.
  return port;
}

// A completed connect() shows that something listens on the port; no MQTT is spoken, and the
// connection is closed at once.
bool accepts_connections(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return false;
  const sockaddr_in address = loopback(port);
  const bool accepted =
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return accepted;
}

// A file that cannot be opened gives an empty text, so a missing log just shortens the error
// message.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings out write errors still held back by the buffer; a file that did not open
  // also gives false.
  return static_cast<bool>(out.flush());
}

// Runs `argv` to its end; whether it exited with status 0. Says why not in `error`.
bool run_program(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args;
  // GLib takes an array of non-const pointers ended by a null one. They point into the strings of
  // `argv`, which must outlive the call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* standard_error = nullptr;
  gint status = 0;
  GError* spawn_error = nullptr;
  const bool ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                                nullptr, nullptr, nullptr, &standard_error, &status, &spawn_error);
  // The status means something just when the program ran. The check fails for a non-zero exit and
  // for an end by a signal alike.
  bool succeeded = ran && g_spawn_check_wait_status(status, nullptr);
  if (!ran) {
    error = argv.front() + " did not start: " + spawn_error->message;
    g_error_free(spawn_error);
  } else if (!succeeded) {
    error = argv.front() + " failed: " + (standard_error ? standard_error : "");
  }
  g_free(standard_error);
  return succeeded;
}

}  // namespace

bool BrokerProcess::available() {
  return std::string(VITRINE_MOSQUITTO).size() > 0 &&
         std::string(VITRINE_MOSQUITTO_PASSWD).size() > 0;
}

BrokerProcess::BrokerProcess() {
  char* made = g_dir_make_tmp("vitrine-broker-XXXXXX", nullptr);
  if (!made) {
    m_error = "no folder for the broker's files";
    return;
  }
  m_folder = made;
  g_free(made);
  if (!available()) {
    m_error = "mosquitto or mosquitto_passwd was not found when the tests were built";
    return;
  }
  const std::string passwords = m_folder + "/passwords";
  // With -b the password comes from the command line instead of a prompt, and -c creates the file.
  if (!run_program({VITRINE_MOSQUITTO_PASSWD, "-b", "-c", passwords, user, password}, m_error))
    return;
  // Set once the password file exists: start() takes an empty m_config as a sign that there is
  // nothing to start.
  m_config = m_folder + "/mosquitto.conf";
  for (int attempt = 1; attempt <= start_attempts; ++attempt) {
    // Each attempt asks for a new port, as the last one may have been taken. After five failures
    // m_error holds the reason of the fifth.
    m_port = free_port();
    if (m_port == 0) {
      m_error = "no free port on the loopback interface";
      return;
    }
    if (try_start()) return;
  }
}

BrokerProcess::~BrokerProcess() {
  // The broker logs into the folder, so it has to exit before the folder is removed.
  stop();
  if (m_folder.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(m_folder, ignored);
}

bool BrokerProcess::try_start() {
  // Started by the superuser, the broker would become the user "mosquitto", who may not
  // read these files: it stays the user that runs the tests.
  std::ostringstream config;
  if (const passwd* account = ::getpwuid(::geteuid())) config << "user " << account->pw_name << "\n";
  config << "listener " << m_port << " 127.0.0.1\n"
         << "allow_anonymous false\n"
         << "password_file " << m_folder << "/passwords\n"
         << "persistence false\n"
         << "log_dest file " << m_folder << "/broker.log\n"
         << "log_type error\nlog_type warning\nlog_type notice\n";
  const std::string log = m_folder + "/broker.log";
  if (!write_text(m_config, config.str())) {
    m_error = "cannot write " + m_config;
    return false;
  }
  // Emptied at each start, so that an error message quotes this run and not an earlier one.
  write_text(log, "");

  std::vector<std::string> argv = {VITRINE_MOSQUITTO, "-c", m_config};
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GPid pid = 0;
  GError* spawn_error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib would reap the child itself and the waitpid() calls
  // here could not learn of its exit.
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, &spawn_error)) {
    m_error = std::string("mosquitto did not start: ") + spawn_error->message;
    g_error_free(spawn_error);
    return false;
  }
  m_pid = pid;
  const auto deadline = std::chrono::steady_clock::now() + start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The exit is looked for before the connection, because another program that holds the port
    // would accept one too.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The child is reaped and its number may be given to another process, so stop() must not
      // signal it any more.
      m_pid = -1;
      m_error = "mosquitto exited at start on port " + std::to_string(m_port) + ": " +
                read_text(log);
      return false;
    }
    if (accepts_connections(m_port)) {
      m_error.clear();
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Stopped before the log is read, so that the message also has what the broker wrote while
  // ending.
  stop();
  m_error = "mosquitto did not listen on port " + std::to_string(m_port) + ": " + read_text(log);
  return false;
}

bool BrokerProcess::start() {
  if (running()) return true;
  if (m_config.empty()) return false;
  // The port may still be held for a moment by the run just stopped.
  for (int attempt = 1; attempt <= start_attempts; ++attempt) {
    if (try_start()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

void BrokerProcess::stop() {
  // The guard matters beyond saving work: kill() with -1 would signal every process the user may
  // signal, and with 0 the whole process group.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + stop_timeout;
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
    // SIGKILL cannot be caught or ignored, so the wait without WNOHANG that follows it comes to an
    // end.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  m_pid = -1;
}

}  // namespace vitrine::testing
