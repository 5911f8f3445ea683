#include "broker.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "x_support.hpp"

namespace vitrine::display_test {

namespace {

using namespace std::chrono_literals;

// A password no other run of the tests shares.
std::string random_password() {
  std::random_device device;
  std::ostringstream text;
  text << "pw-" << std::hex << device() << device();
  return text.str();
}

// Who may do what: the machines use the whole wall, the controller too and its command
// topic above all.
std::string access_list(const std::string& wall_name) {
  std::ostringstream text;
  text << "user wall\n"
       << "topic readwrite " << wall_name << "/#\n"
       << "\n"
       << "user controller\n"
       << "topic write " << wall_name << "/command\n"
       << "topic readwrite " << wall_name << "/#\n";
  return text.str();
}

// Runs one of the broker's client programs to its end; its exit status, nullopt when it had
// to be killed.
std::optional<int> run_client(ProgramRun& run, std::chrono::seconds timeout) {
  const std::optional<int> status = run.wait_exit(timeout);
  if (!status) run.kill();
  return status;
}

}  // namespace

Broker::Broker(std::string wall_name)
    : m_wall_name(std::move(wall_name)),
      m_machine{"wall", random_password()},
      m_controller{"controller", random_password()},
      m_process(testing::BrokerSetup{{m_machine, m_controller}, access_list(m_wall_name)}) {
  if (!m_process.running()) throw std::runtime_error(m_process.error());
  // The machines' password for the program, which refuses a file others may read.
  m_password_file = m_process.folder() / "machine-password";
  std::ofstream out(m_password_file);
  out << m_machine.password << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + m_password_file.string());
  std::filesystem::permissions(
      m_password_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void Broker::start() {
  if (!m_process.start())
    throw std::runtime_error("mosquitto did not start again on port " + std::to_string(port()) +
                             ": " + m_process.error());
}

std::string Broker::wall_address() const {
  return "mqtt://wall@127.0.0.1:" + std::to_string(port()) + "/" + m_wall_name;
}

bool Broker::publish(const std::string& topic, const std::string& message, Retain retain) {
  return publish(topic, message, retain, m_controller);
}

bool Broker::publish(const std::string& topic, const std::string& message, Retain retain,
                     const BrokerLogin& login) {
  std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(port()),
                                   "-u", login.user,  "-P", login.password,
                                   "-t", topic,       "-m", message};
  if (retain == Retain::yes) args.push_back("-r");
  ProgramRun run(VITRINE_MOSQUITTO_PUB, args);
  return run_client(run, 20s) == 0;
}

std::map<std::string, std::string> Broker::retained(const std::string& filter, int count,
                                                    std::chrono::seconds timeout) const {
  std::vector<std::string> args = {"-h", "127.0.0.1",
                                   "-p", std::to_string(port()),
                                   "-u", m_controller.user,
                                   "-P", m_controller.password,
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

}  // namespace vitrine::display_test
