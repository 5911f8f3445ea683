// A private Mosquitto broker for one wall test (the tests' BrokerProcess), with logins for
// the machines and for a controller, and the broker's own clients to talk to it as a
// controller would.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "broker_process.hpp"

namespace vitrine::display_test {

using vitrine::testing::accepts_connections;
using vitrine::testing::BrokerLogin;

class Broker {
 public:
  // Writes the broker's files for the wall `wall_name` and starts it. User "wall" (the
  // machines) may read and write `wall_name`/#; user "controller" may too, as a controller
  // on the wall's command topic does. Nothing persists from one start to the next. Throws
  // std::runtime_error when the broker does not start.
  explicit Broker(std::string wall_name = "lobby");
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Stops the broker (SIGTERM) and waits until it has exited; nothing when it is stopped.
  void stop() { m_process.stop(); }
  // Starts it again on the same port; nothing when it runs. Throws std::runtime_error
  // when it does not accept connections in time.
  void start();
  bool running() const { return m_process.running(); }

  int port() const { return m_process.port(); }
  const std::string& wall_name() const { return m_wall_name; }
  // The wall's topic `leaf` ("leader", "machines/+"): "NAME/leaf".
  std::string topic(const std::string& leaf) const { return m_wall_name + "/" + leaf; }
  // The program's --wall address: mqtt://wall@127.0.0.1:PORT/NAME.
  std::string wall_address() const;
  // A file holding the machines' password, readable by its owner alone, for
  // --wall-password-file.
  const std::filesystem::path& password_file() const { return m_password_file; }

  const BrokerLogin& machine_login() const { return m_machine; }
  const BrokerLogin& controller_login() const { return m_controller; }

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
  std::string log() const { return m_process.log(); }

 private:
  std::string m_wall_name;
  BrokerLogin m_machine;
  BrokerLogin m_controller;
  testing::BrokerProcess m_process;       // stops the broker and removes its files when it goes
  std::filesystem::path m_password_file;  // in the broker's folder
};

}  // namespace vitrine::display_test
