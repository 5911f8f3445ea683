// A private Mosquitto broker for one wall test, on a port of its own on the loopback
// interface, with logins for the machines and for a controller, and the broker's own
// clients to talk to it as a controller would.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "x_support.hpp"

namespace vitrine::display_test {

// A user of the broker.
struct BrokerLogin {
  std::string user;
  std::string password;
};

class Broker {
 public:
  // Writes the broker's files for the wall `wall_name` and starts it. User "wall" (the
  // machines) may read and write `wall_name`/#; user "controller" may too, as a controller
  // on the wall's command topic does. Nothing persists from one start to the next. Throws
  // std::runtime_error when the broker does not start.
  explicit Broker(std::string wall_name = "lobby");
  // Stops the broker and removes its files.
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Stops the broker (SIGTERM) and waits until it has exited; nothing when it is stopped.
  void stop();
  // Starts it again on the same port; nothing when it runs. Throws std::runtime_error
  // when it does not accept connections in time.
  void start();
  bool running() const;

  int port() const { return m_port; }
  const std::string& wall_name() const { return m_wall_name; }
  // The wall's topic `leaf` ("leader", "machines/+"): "NAME/leaf".
  std::string topic(const std::string& leaf) const { return m_wall_name + "/" + leaf; }
  // The program's --wall address: mqtt://wall@127.0.0.1:PORT/NAME.
  std::string wall_address() const;
  // A file holding the machines' password, readable by its owner alone, for
  // --wall-password-file.
  const std::filesystem::path& password_file() const { return m_password_file; }

  BrokerLogin machine_login() const { return {"wall", m_machine_password}; }
  BrokerLogin controller_login() const { return {"controller", m_controller_password}; }

  // Publishes `message` on `topic` as the controller, or as `login`, retained when asked;
  // whether the broker took it (mosquitto_pub ended with status 0).
  enum class Retain { no, yes };
  bool publish(const std::string& topic, const std::string& message, Retain retain = Retain::no);
  bool publish(const std::string& topic, const std::string& message, Retain retain,
               const BrokerLogin& login);

  // The retained messages on the topics that `filter` matches, by topic, read as the
  // controller: at most `count` (0 for all) of them, within `timeout` (whole seconds, at
  // least one). With a count, the read ends as soon as that many have come.
  std::map<std::string, std::string> retained(
      const std::string& filter, int count = 0,
      std::chrono::seconds timeout = std::chrono::seconds(1)) const;

  // What the broker has logged so far, for failure messages.
  std::string log() const;

 private:
  void write_files();
  // One attempt to start on m_port; false when the broker exits or does not listen.
  bool try_start();

  std::string m_wall_name;
  std::filesystem::path m_folder;  // the broker's files, removed by the destructor
  std::filesystem::path m_config;
  std::filesystem::path m_password_file;
  std::string m_machine_password;
  std::string m_controller_password;
  int m_port = 0;
  std::string m_earlier_logs;  // what stopped runs logged
  std::unique_ptr<ProgramRun> m_daemon;
};

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool accepts_connections(int port);

}  // namespace vitrine::display_test
