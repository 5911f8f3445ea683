// A private Mosquitto broker for tests and benchmarks: a process of its own on a free port
// of the loopback interface, with the logins it is given (by default one, "wall" with
// "secret"), an access list when asked, TLS when asked (with a certificate authority of its
// own, made for it), and nothing persisting from one start to the next, that a test may stop
// and start again on the same port. It needs GLib and the system alone, so that the unit
// tests and the display tests share it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vitrine::testing {

// A user of the broker.
struct BrokerLogin {
  std::string user;
  std::string password;
};

// How clients reach a broker: in the clear, or over TLS only.
enum class BrokerListener { plain, tls };

// What a broker lets in.
struct BrokerSetup {
  // The users it knows; a client without one of their logins is refused.
  std::vector<BrokerLogin> logins;
  // Its access list, in the form of mosquitto's acl_file; empty for none, which lets every
  // user read and write every topic.
  std::string access;
  // With tls, the broker's port speaks TLS alone, with a certificate for "localhost" and
  // 127.0.0.1 signed by an authority made for this broker (BrokerProcess::ca_file()).
  BrokerListener listener = BrokerListener::plain;
};

class BrokerProcess {
 public:
  static constexpr const char* user = "wall";
  static constexpr const char* password = "secret";

  // Whether the broker and mosquitto_passwd were found when the tests were built.
  static bool available();
  // Whether the openssl program, which makes the certificates of a TLS broker, was found
  // when the tests were built.
  static bool tls_available();

  // Writes the broker's files in a folder of its own and starts it: with `setup`, or with
  // the one login `user`, `password` alone. When it does not start, running() is false and
  // error() says why.
  BrokerProcess();
  explicit BrokerProcess(const BrokerSetup& setup);
  // Stops the broker and removes its files.
  ~BrokerProcess();
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;

  // Stops the broker (SIGTERM, then SIGKILL after a while) and waits until it has exited;
  // nothing when it is stopped.
  void stop();
  // Starts it again on the same port and waits until it accepts connections; nothing when
  // it runs. Returns whether it runs.
  bool start();
  bool running() const { return m_pid > 0; }

  int port() const { return m_port; }
  // Why the broker did not start, with what it logged.
  const std::string& error() const { return m_error; }
  // What the broker has logged over all its runs: errors, warnings, notices and its
  // clients' comings and goings.
  std::string log() const;
  // The broker's own folder, removed with it; a test may keep files of its own there.
  const std::filesystem::path& folder() const { return m_folder; }
  // With a TLS listener, the certificate of the authority that signed the broker's, for the
  // clients to trust (in folder()); empty otherwise.
  const std::filesystem::path& ca_file() const { return m_ca_file; }

 private:
  // One attempt on m_port; false when the broker exits or does not listen in time.
  bool try_start();
  // Makes the authority and the broker's certificate and key in m_folder.
  bool make_certificates();

  std::filesystem::path m_folder;
  std::filesystem::path m_config;
  std::filesystem::path m_ca_file;
  std::filesystem::path m_certificate_file;
  std::filesystem::path m_key_file;
  bool m_access_list = false;
  int m_port = 0;
  pid_t m_pid = -1;
  std::string m_error;
};

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool accepts_connections(int port);

// A certificate authority of its own, made with the openssl program in `folder`: its
// certificate `name`.crt, whose path it returns, and its key `name`.key beside it. Each one
// made is unrelated to every other. Empty when it cannot be made, with why in `error`.
std::filesystem::path make_certificate_authority(const std::filesystem::path& folder,
                                                 const std::string& name, std::string& error);

}  // namespace vitrine::testing
