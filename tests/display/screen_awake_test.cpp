// The X server's screen saver while the show plays and while it is paused, where no desktop
// session keeps the screen awake: the program suspends the screen saver itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "show_fixture.hpp"

// After the test headers: Xlib's macros must not reach them.
#include "screen_saver.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Watches the screen saver for `span` without any input; returns when it came on, if it did.
std::optional<std::chrono::milliseconds> saver_comes_on_within(XConnection& x,
                                                               std::chrono::milliseconds span) {
  const auto start = Clock::now();
  while (Clock::now() - start < span) {
    if (screen_saver_on(x))
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

struct SessionCase {
  const char* name;
  bool session_bus;  // a bus on which nothing answers for the session, or none at all
};

void PrintTo(const SessionCase& session, std::ostream* out) {
  *out << session.name;
}

class ScreenSaver : public ::testing::TestWithParam<SessionCase> {};

// With the screen saver set to come on after 2 s, it stays off for twice that while the
// show plays, comes on within that time once S pauses the show, and stays off again once
// S resumes it.
TEST_P(ScreenSaver, StaysOffWhileTheShowPlaysAndComesOnWhenItIsPaused) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg"}) folder.add(name, 300, 200);
  std::unique_ptr<SessionBus> bus;
  ProgramOptions options;
  if (GetParam().session_bus) {
    bus = std::make_unique<SessionBus>();
    options = bus->on_bus();
  }
  RunningShow show({folder.path().string()}, options);
  XConnection& x = show.x();
  ASSERT_TRUE(wait_until([&] { return show.shown_on(1, folder) != ""; })) << "no picture shown";
  ScreenSaverTimeout timeout(x, 2);
  const auto watched = 4500ms;

  const auto playing = saver_comes_on_within(x, watched);
  EXPECT_FALSE(playing) << "the screen saver came on after " << playing->count()
                        << " ms of a playing show";

  show.key_on(0, "s");
  const auto paused = saver_comes_on_within(x, watched);
  EXPECT_TRUE(paused) << "the screen saver stayed off in a paused show";

  show.key_on(0, "s");
  const auto resumed = saver_comes_on_within(x, watched);
  EXPECT_FALSE(resumed) << "the screen saver came on after " << resumed->count()
                        << " ms of a resumed show";
  EXPECT_TRUE(show.program().running());
}

INSTANTIATE_TEST_SUITE_P(ScreenAwake, ScreenSaver,
                         ::testing::Values(SessionCase{"WithoutASessionBus", false},
                                           SessionCase{"OnABusWithoutASession", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vitrine::display_test
