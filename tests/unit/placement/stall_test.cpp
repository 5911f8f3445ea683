// A picture whose file does not answer: the show's keys are taken in and act at once
// meanwhile, the step gives up on that picture in time, and the steps asked for after it
// go on.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "picture/codecs/plain_decoding.hpp"
#include "controls/keyboard.hpp"
#include "fakes.hpp"
#include "picture/loading/loading_service.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds every decode of "stuck.jpg" until opened, as a read from a stalled share would.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_changed;
  bool opened = false;
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    opened_changed.notify_all();
  }
};

LoadingService::Decode stalling_decode(std::shared_ptr<Gate> gate) {
  return decode_here([gate](const std::string& path, const ShownSizes&) -> LoadResult {
    if (path.ends_with("/stuck.jpg")) {
      std::unique_lock lock(gate->mutex);
      gate->opened_changed.wait_for(lock, 30s, [&] { return gate->opened; });
      return LoadResult::failed(LoadFailure::decoder_error);
    }
    return LoadResult::of(
        std::make_shared<FakePicture>(path.substr(path.rfind('/') + 1), Size{800, 600}));
  });
}

void add_window(Show& show, Size size) {
  show.add_monitor(std::make_unique<FakeSurface>(size), size);
}

// Runs the default main context until `done` or `timeout`.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done() && Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

TEST(Stall, KeysActAtOnceWhileAPictureDoesNotAnswerAndTheShowGoesOnAfter) {
  auto gate = std::make_shared<Gate>();
  LoadingService::Settings settings;
  settings.give_up_after = 1500ms;
  FakeScheduler scheduler;
  Show show(std::make_unique<LoadingService>(stalling_decode(gate), reuse_when_covered, settings),
            scheduler);
  add_window(show, {1920, 1080});
  // The decoder stands in for reading; the files are there for the service to look at.
  TempFolder folder;
  std::vector<std::string> files;
  for (const char* name : {"a.jpg", "stuck.jpg", "b.jpg"}) files.push_back(folder.touch(name));
  show.set_list(files);
  auto& surface = static_cast<FakeSurface&>(*show.slots().at(0).surface);
  const auto shown = [&] { return name_of(surface.shown); };

  show.advance(Direction::forward);
  ASSERT_TRUE(iterate_until([&] { return shown() == "a.jpg"; }, 5s));
  show.advance(Direction::forward);  // "stuck.jpg": its decode does not return
  ASSERT_TRUE(show.step_pending());
  handle_key(show, show.slots().at(0), {keys::space, 0});  // waits its turn

  // Keys come in on the event loop every 100 ms while the picture stalls; each is
  // taken in when it is due and has its effect at once.
  struct Press {
    std::uint32_t key;
    std::function<bool()> acted;
  };
  const std::vector<Press> presses = {
      {keys::o, [&] { return surface.options_visible; }},
      {keys::f, [&] { return !surface.fullscreen; }},
      {keys::o, [&] { return !surface.options_visible; }},
      {keys::f, [&] { return surface.fullscreen; }},
      {keys::a, [&] { return show.settings().pan_mode; }},
      {keys::a, [&] { return !show.settings().pan_mode; }},
  };
  std::size_t next = 0;
  auto due = Clock::now() + 100ms;
  while (next < presses.size()) {
    ASSERT_TRUE(iterate_until([&] { return Clock::now() >= due; }, 1s));
    const auto late = Clock::now() - due;
    handle_key(show, show.slots().at(0), {presses[next].key, 0});
    EXPECT_TRUE(presses[next].acted()) << "key " << next << " did nothing";
    EXPECT_LT(late, 100ms) << "key " << next << " waited";
    ++next;
    due += 100ms;
  }
  EXPECT_EQ(shown(), "a.jpg") << "nothing is placed while the picture stalls";

  // Given up on, "stuck.jpg" gives nothing, and the Space pressed meanwhile shows "b.jpg".
  EXPECT_TRUE(iterate_until([&] { return shown() == "b.jpg"; }, 5s));
  EXPECT_EQ(*show.catalogue().cursor_path(), folder.file("b.jpg"));
  gate->open();
}

}  // namespace
}  // namespace vitrine::testing
