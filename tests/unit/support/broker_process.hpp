// A private Mosquitto broker for tests and benchmarks: a process of its own on a free port
// of the loopback interface, with one login ("wall", "secret") and nothing persisting from
// one start to the next, that a test may stop and start again on the same port.
#pragma once

#include <sys/types.h>

#include <string>

namespace vitrine::testing {

class BrokerProcess {
 public:
  static constexpr const char* user = "wall";
  static constexpr const char* password = "secret";

  // Whether the broker and mosquitto_passwd were found when the tests were built.
  static bool available();

  // Writes the broker's files in a folder of its own and starts it. When it does not
  // start, running() is false and error() says why.
  BrokerProcess();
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

 private:
  // One attempt on m_port; false when the broker exits or does not listen in time.
  bool try_start();

  std::string m_folder;
  std::string m_config;
  int m_port = 0;
  pid_t m_pid = -1;
  std::string m_error;
};

}  // namespace vitrine::testing
