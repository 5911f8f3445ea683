// A decoder taken over by a hostile picture, played by a stand-in exploit preloaded into
// the helper: once the helper has confined itself, every way out it tries is refused or
// ends the helper, and the show's pictures go on being decoded by fresh helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "picture/decoder_pool.hpp"
#include "picture/decoder_protocol.hpp"
#include "picture_maker.hpp"
#include "support/helper_process.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t report_kind = 0xee;

// A script in the helper's place that preloads the stand-in into it, armed with `attempt`.
std::string stand_in_helper(TempFolder& folder, const std::string& attempt,
                            const std::string& once = "") {
  const std::string secret = folder.file("secret.txt");
  {
    std::ofstream out(secret);
    out << "the user's own\n";
  }
  ::chmod(secret.c_str(), 0600);
  const std::string script = folder.file("helper-" + attempt + ".sh");
  std::ofstream out(script);
  out << "#!/bin/sh\n"
      << "LD_PRELOAD='" << VITRINE_STAND_IN_PATH << "' VITRINE_STAND_IN='" << attempt
      << "' VITRINE_STAND_IN_SECRET='" << secret << "'";
  if (!once.empty()) out << " VITRINE_STAND_IN_ONCE='" << once << "'";
  out << " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" exec '" << VITRINE_DECODER_PATH
      << "' \"$@\"\n";
  out.close();
  ::chmod(script.c_str(), 0700);
  return script;
}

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

TEST(CompromisedHelper, EveryWayOutIsRefusedOrEndsTheHelper) {
  const struct {
    const char* attempt;
    bool opener;  // tried from the opening helper rather than the decoding one
  } attempts[] = {
      {"read-passwd", false},
      {"read-secret", false},
      {"read-environ", false},
      {"list-home", false},
      {"write-file", false},
      {"write-file", true},
      {"signal-program", false},
      {"signal-init", false},
      {"signal-everyone", false},
      {"signal-group", false},
      {"signal-thread", false},
      {"signal-by-pidfd", false},
      {"signal-program", true},
      {"signal-everyone", true},
      {"fork", false},
      {"fork", true},
      {"clone-process", false},
      {"execute", false},
      {"execute", true},
      {"socket", false},
      {"local-socket", false},
      {"socket", true},
      {"terminal", false},
      {"terminal", true},
      {"open-tty", false},
      {"trace-program", false},
      {"read-program-memory", false},
      {"outlive-program", false},
      {"new-namespace", false},
      {"new-session", false},
      {"memfd", false},
  };
  TempFolder folder;
  for (const auto& each : attempts) {
    SCOPED_TRACE(std::string(each.attempt) + (each.opener ? " (opener)" : " (decoder)"));
    const Outcome outcome = run_attempt(stand_in_helper(folder, each.attempt), each.opener);
    const bool refused = outcome.report.starts_with("refused ");
    // A confinement that ends the helper ends it with SIGSYS.
    const bool fatal =
        outcome.report.empty() && outcome.ended && outcome.signalled && outcome.code == SIGSYS;
    EXPECT_TRUE(refused || fatal) << describe(outcome);
  }
  // The control: what is allowed still works, so that the refusals above are the
  // confinement's and not a broken stand-in's.
  const Outcome itself = run_attempt(stand_in_helper(folder, "signal-itself"), false);
  EXPECT_TRUE(itself.report.starts_with("succeeded ")) << describe(itself);
  EXPECT_FALSE(std::ifstream("/tmp/vitrine-stand-in-was-here").good());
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

// What a helper has of the program's, seen from outside: no terminal, no environment, no
// standard streams but /dev/null and the channel.
TEST(CompromisedHelper, AHelperHasNothingOfTheUsers) {
  HelperStart start;
  start.path = VITRINE_DECODER_PATH;
  std::optional<HelperProcess> helper = spawn_helper(start);
  ASSERT_TRUE(helper);
  ASSERT_TRUE(helper->channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 20s));
  const std::vector<std::string> fields = stat_fields(helper->pid);
  ASSERT_GT(fields.size(), 5u);
  // Fields after the state: parent, group, session, terminal.
  EXPECT_EQ(fields[3], std::to_string(helper->pid)) << "leads a session of its own";
  EXPECT_EQ(fields[4], "0") << "has no controlling terminal";
  for (int stream = 0; stream < 2; ++stream) {
    char target[256] = {};
    const std::string link =
        "/proc/" + std::to_string(helper->pid) + "/fd/" + std::to_string(stream);
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null") << stream;
  }
  std::ifstream environ("/proc/" + std::to_string(helper->pid) + "/environ");
  std::string environment((std::istreambuf_iterator<char>(environ)), {});
  for (const char* variable : {"HOME=", "PATH=", "USER=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="})
    EXPECT_EQ(environment.find(variable), std::string::npos) << variable;
  kill_helper(helper->pid);
  while (!reap_helper(helper->pid)) std::this_thread::sleep_for(5ms);
}

// The show goes on: the helper that tried to start a process of its own is gone, and the
// fresh helpers that take its place decode the pictures.
TEST(CompromisedHelper, ThePicturesGoOnBeingDecoded) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  DecoderPool::Settings settings;
  settings.helper = stand_in_helper(folder, "fork", folder.file("armed-once"));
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
