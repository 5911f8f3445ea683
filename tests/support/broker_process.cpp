#include "broker_process.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vitrine::testing {

namespace {

using namespace std::chrono_literals;

// How long the broker may take to listen, and to stop on SIGTERM.
constexpr auto start_timeout = 10s;
constexpr auto stop_timeout = 10s;
// Starts that may fail because another program took the port meanwhile, and the pause
// between starts on the port of a run just stopped, which may still hold it for a moment.
constexpr int start_attempts = 5;
constexpr auto restart_pause = 500ms;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A socket descriptor, closed when it goes.
class Socket {
 public:
  Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// A port of the loopback interface that nothing listens on now, as the system gives one to
// a socket bound to port 0; 0 when there is none. Another program may take it before the
// broker does; starting tries again then.
int free_port() {
  Socket probe;
  if (probe.get() < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Runs `argv` to its end; whether it exited with status 0. Says why not in `error`.
bool run_program(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* standard_error = nullptr;
  gint status = 0;
  GError* spawn_error = nullptr;
  const bool ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                nullptr, nullptr, &standard_error, &status, &spawn_error);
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

// What the openssl program is told of the certificates it makes: an authority that signs
// certificates and nothing else, and the broker's certificate, for a server at this
// machine's loopback names.
constexpr const char* certificate_config = R"([req]
distinguished_name = subject
prompt = no
[subject]
CN = Vitrine test
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
)";
// Certificates last long enough for any run of the tests.
constexpr const char* certificate_days = "2";

// Writes the openssl program's settings in `folder`; their path, or empty with why.
std::filesystem::path write_certificate_config(const std::filesystem::path& folder,
                                               std::string& error) {
  const std::filesystem::path config = folder / "certificates.cnf";
  if (!write_text(config, certificate_config)) {
    error = "cannot write " + config.string();
    return {};
  }
  return config;
}

// A new key on the P-256 curve, quick to make.
const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

// In the broker's process before it starts: it dies with the test that started it, even
// when that one crashes.
void die_with_parent(gpointer) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

}  // namespace

bool accepts_connections(int port) {
  Socket client;
  const sockaddr_in address = loopback(port);
  return client.get() >= 0 &&
         ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool BrokerProcess::available() {
  return std::string(VITRINE_MOSQUITTO).size() > 0 &&
         std::string(VITRINE_MOSQUITTO_PASSWD).size() > 0;
}

bool BrokerProcess::tls_available() {
  return std::string(VITRINE_OPENSSL).size() > 0;
}

std::filesystem::path make_certificate_authority(const std::filesystem::path& folder,
                                                 const std::string& name, std::string& error) {
  if (!BrokerProcess::tls_available()) {
    error = "openssl was not found when the tests were built";
    return {};
  }
  const std::filesystem::path config = write_certificate_config(folder, error);
  if (config.empty()) return {};
  const std::filesystem::path certificate = folder / (name + ".crt");
  std::vector<std::string> argv = {VITRINE_OPENSSL, "req",         "-x509",    "-config",
                                   config.string(), "-extensions", "authority"};
  argv.insert(argv.end(), new_key.begin(), new_key.end());
  argv.insert(argv.end(),
              {"-keyout", (folder / (name + ".key")).string(), "-out", certificate.string(),
               "-days", certificate_days, "-subj", "/CN=Vitrine test authority " + name});
  if (!run_program(argv, error)) return {};
  return certificate;
}

BrokerProcess::BrokerProcess() : BrokerProcess(BrokerSetup{{{user, password}}, ""}) {}

BrokerProcess::BrokerProcess(const BrokerSetup& setup) {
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
  const std::string passwords = (m_folder / "passwords").string();
  for (std::size_t index = 0; index < setup.logins.size(); ++index) {
    const BrokerLogin& login = setup.logins[index];
    std::vector<std::string> argv = {VITRINE_MOSQUITTO_PASSWD, "-b"};
    if (index == 0) argv.push_back("-c");
    argv.insert(argv.end(), {passwords, login.user, login.password});
    if (!run_program(argv, m_error)) return;
  }
  if (setup.listener == BrokerListener::tls && !make_certificates()) return;
  m_access_list = !setup.access.empty();
  if (m_access_list && !write_text(m_folder / "acl", setup.access)) {
    m_error = "cannot write " + (m_folder / "acl").string();
    return;
  }
  m_config = m_folder / "mosquitto.conf";
  for (int attempt = 1; attempt <= start_attempts; ++attempt) {
    m_port = free_port();
    if (m_port == 0) {
      m_error = "no free port on the loopback interface";
      return;
    }
    if (try_start()) return;
  }
}

BrokerProcess::~BrokerProcess() {
  stop();
  if (m_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

bool BrokerProcess::make_certificates() {
  m_ca_file = make_certificate_authority(m_folder, "authority", m_error);
  if (m_ca_file.empty()) return false;
  const std::filesystem::path config = write_certificate_config(m_folder, m_error);
  if (config.empty()) return false;
  const std::filesystem::path request = m_folder / "broker.csr";
  m_key_file = m_folder / "broker.key";
  m_certificate_file = m_folder / "broker.crt";
  std::vector<std::string> ask = {VITRINE_OPENSSL, "req", "-new", "-config", config.string()};
  ask.insert(ask.end(), new_key.begin(), new_key.end());
  ask.insert(ask.end(),
             {"-keyout", m_key_file.string(), "-out", request.string(), "-subj", "/CN=localhost"});
  std::vector<std::string> sign = {VITRINE_OPENSSL, "x509", "-req", "-in", request.string()};
  sign.insert(sign.end(),
              {"-CA", m_ca_file.string(), "-CAkey", (m_folder / "authority.key").string(),
               "-set_serial", std::to_string(g_random_int_range(1, G_MAXINT32))});
  sign.insert(sign.end(), {"-days", certificate_days, "-extfile", config.string(), "-extensions",
                           "server", "-out", m_certificate_file.string()});
  if (run_program(ask, m_error) && run_program(sign, m_error)) return true;
  m_ca_file.clear();
  return false;
}

bool BrokerProcess::try_start() {
  // Started by the superuser, the broker would become the user "mosquitto", who may not
  // read these files: it stays the user that runs the tests.
  const std::filesystem::path log_file = m_folder / "broker.log";
  std::ostringstream config;
  if (const passwd* account = ::getpwuid(::geteuid()))
    config << "user " << account->pw_name << "\n";
  config << "listener " << m_port << " 127.0.0.1\n";
  if (!m_ca_file.empty())
    config << "cafile " << m_ca_file.string() << "\n"
           << "certfile " << m_certificate_file.string() << "\n"
           << "keyfile " << m_key_file.string() << "\n";
  config << "allow_anonymous false\n"
         << "password_file " << (m_folder / "passwords").string() << "\n";
  if (m_access_list) config << "acl_file " << (m_folder / "acl").string() << "\n";
  config << "persistence false\n"
         << "log_dest file " << log_file.string() << "\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
  if (!write_text(m_config, config.str())) {
    m_error = "cannot write " + m_config.string();
    return false;
  }
  // The broker adds to its log; what this run logs starts here.
  const std::size_t logged_before = log().size();
  const auto logged_since = [&] {
    const std::string logged = log();
    return logged.substr(std::min(logged_before, logged.size()));
  };

  const std::string program = VITRINE_MOSQUITTO;
  const std::string config_path = m_config.string();
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                  const_cast<char*>(config_path.c_str()), nullptr};
  GPid pid = 0;
  GError* spawn_error = nullptr;
  if (!g_spawn_async(
          nullptr, args, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          die_with_parent, nullptr, &pid, &spawn_error)) {
    m_error = std::string("mosquitto did not start: ") + spawn_error->message;
    g_error_free(spawn_error);
    return false;
  }
  m_pid = pid;
  const auto deadline = std::chrono::steady_clock::now() + start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_error =
          "mosquitto exited at start on port " + std::to_string(m_port) + ": " + logged_since();
      return false;
    }
    if (accepts_connections(m_port)) {
      m_error.clear();
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  stop();
  m_error = "mosquitto did not listen on port " + std::to_string(m_port) + ": " + logged_since();
  return false;
}

bool BrokerProcess::start() {
  if (running()) return true;
  if (m_config.empty()) return false;
  for (int attempt = 1; attempt <= start_attempts; ++attempt) {
    if (try_start()) return true;
    std::this_thread::sleep_for(restart_pause);
  }
  return false;
}

void BrokerProcess::stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + stop_timeout;
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  m_pid = -1;
}

std::string BrokerProcess::log() const {
  return m_folder.empty() ? std::string() : read_text(m_folder / "broker.log");
}

}  // namespace vitrine::testing
