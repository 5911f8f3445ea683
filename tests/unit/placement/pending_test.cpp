// Steps whose pictures take a while to arrive: what waits in turn, and what does not.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "controls/drop.hpp"
#include "controls/keyboard.hpp"
#include "fakes.hpp"
#include "picture/codecs/plain_decoding.hpp"
#include "picture/loading/loading_service.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

class Pending : public ::testing::Test {
 protected:
  Pending() : fake({{1920, 1080}, {1920, 1080}}, source) {
    for (const char* name : {"a", "b", "c", "d", "e"}) fake.pictures.add(name, {800, 600});
    fake.pictures.add("big", {4000, 3000});
    fake.set_list({"a", "b", "c", "d", "e"});
  }
  Notice press(int position, std::uint32_t keyval, std::uint32_t state = 0) {
    return handle_key(fake.show, fake.slot(position), {keyval, state});
  }
  LatchedSource* source = nullptr;
  FakeShow fake;
};

TEST_F(Pending, StepsAskedForMeanwhilePlaceInOrderOnceThePicturesCome) {
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::backward);
  // Only the first step has asked for its picture; the others wait their turn.
  ASSERT_EQ(source->waiting.size(), 1u);
  EXPECT_EQ(source->waiting[0].path, "a");
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"", ""}));

  const std::vector<std::vector<std::string>> screens = {
      {"a", ""}, {"b", "a"}, {"c", "b"}, {"b", "c"}};
  for (const auto& screen : screens) {
    ASSERT_TRUE(source->release_one());
    EXPECT_EQ(fake.shown(), screen);
  }
  EXPECT_FALSE(source->release_one());
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "b");
}

TEST_F(Pending, KeysThatPlaceNothingActAtOnce) {
  fake.show.begin();
  ASSERT_TRUE(fake.show.step_pending());
  press(0, keys::f);
  EXPECT_FALSE(fake.slot(0).fullscreen);
  EXPECT_FALSE(fake.surface(0).fullscreen);
  press(0, keys::o);
  EXPECT_TRUE(fake.surface(1).options_visible);
  press(0, keys::s);
  EXPECT_FALSE(fake.show.timer_running());
  press(0, keys::a);
  EXPECT_TRUE(fake.show.settings().pan_mode);
  press(0, keys::three);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_BATCH);
  // The step asked for before the mode key still places as a cascade step.
  source->release_all();
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a", ""}));
}

TEST_F(Pending, ShrinkToFitLeavesTheStepAskedForBeforeIt) {
  fake.set_list({"big", "a"});
  fake.show.advance(Direction::forward);
  EXPECT_EQ(press(0, keys::r), Notice::shrink_to_fit_off);
  EXPECT_FALSE(fake.show.settings().shrink_to_fit);
  ASSERT_TRUE(source->release_one());
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{1440, 1080}))
      << "the step asked for before the key fits as it was asked";
  source->release_all();
  // The step fitted "big" to the monitor; R then showed it again at its full size.
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{4000, 3000}));
  EXPECT_EQ(fake.surface(0).present_count, 2);
}

TEST_F(Pending, ADropWaitsForTheStepsBeforeIt) {
  fake.pictures.add("dropped", {800, 600});
  fake.show.advance(Direction::forward);
  drop_files(fake.show, {"dropped"});
  // The list is still the old one while its step waits.
  EXPECT_EQ(fake.show.catalogue().image_list.size(), 5u);
  source->release_all();
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"dropped", "a"}));
  EXPECT_EQ(fake.show.catalogue().image_list.size(), 1u);
}

TEST_F(Pending, ClosingAWindowWhileItsPicturesLoadIsSafe) {
  fake.show.set_mode(PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);
  ASSERT_EQ(source->waiting.size(), 2u);
  fake.show.on_window_destroy(fake.slot(0));
  source->release_all();
  ASSERT_EQ(fake.show.slots().slot_count(), 1);
  // Both pictures of the step fit the one window left: the earlier file stays on it and
  // the later one, pushed off, waits for the next step.
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a"}));
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  EXPECT_EQ(fake.show.carry_over()[0].path, "b");
}

TEST_F(Pending, AReshowOfAClosedWindowDoesNothing) {
  fake.show.advance(Direction::forward);
  source->release_all();
  press(1, keys::r);
  fake.show.on_window_destroy(fake.slot(1));
  source->release_all();
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a"}));
}

TEST_F(Pending, TicksWhileAStepWaitsAddOneStep) {
  fake.show.begin();
  fake.scheduler.advance_time(std::chrono::milliseconds(9000));  // three ticks
  source->release_all();
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "b");
}

TEST_F(Pending, EachStepPreloadsWhatTheNextOneWillShow) {
  fake.show.advance(Direction::forward);
  source->release_all();
  EXPECT_EQ(source->preloaded, (std::vector<std::string>{"b"}));
  fake.show.advance(Direction::backward);
  source->release_all();
  EXPECT_EQ(source->preloaded.back(), "d");
  fake.show.set_mode(PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);  // from e to a: the run a, b
  source->release_all();
  // Nothing was pushed off, so the next run is two files long again.
  ASSERT_GE(source->preloaded.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(source->preloaded.end() - 2, source->preloaded.end()),
            (std::vector<std::string>{"b", "c"}));
}

// A loading service of one worker, which the test owns so that it may outlive the show:
// "slow.jpg" is decoded only once the test opens the gate.
class GatedService {
 public:
  GatedService() : m_service(decode(m_gate), reuse_when_covered, one_worker()) {}
  void open() {
    {
      std::lock_guard lock(m_gate->mutex);
      m_gate->opened = true;
    }
    m_gate->changed.notify_all();
  }
  // Whether the worker is decoding "slow.jpg".
  bool decoding_slow() {
    std::lock_guard lock(m_gate->mutex);
    return m_gate->waiting;
  }
  LoadingService& service() { return m_service; }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool opened = false;
  };
  static LoadingService::Settings one_worker() {
    LoadingService::Settings settings;
    settings.threads = 1;
    return settings;
  }
  static LoadingService::Decode decode(const std::shared_ptr<Gate>& gate) {
    return decode_here([gate](const std::string& path, const ShownSizes&) -> LoadResult {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (name == "slow.jpg") {
        std::unique_lock lock(gate->mutex);
        gate->waiting = true;
        gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->opened; });
      }
      return LoadResult::of(std::make_shared<FakePicture>(name, Size{800, 600}));
    });
  }

  std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
  LoadingService m_service;
};

// The show's source: hands every fetch to the test's service, and notes, by file name, each
// delivery that reaches the show.
class NotingSource final : public PictureSource {
 public:
  NotingSource(LoadingService& service, std::vector<std::string>& arrived)
      : m_service(service), m_arrived(arrived) {}
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override {
    return m_service.fetch(path, std::move(shown_sizes),
                           [arrived = &m_arrived, name = path.substr(path.rfind('/') + 1),
                            deliver = std::move(deliver)](LoadResult loaded) {
                             arrived->push_back(name);
                             deliver(std::move(loaded));
                           });
  }
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return m_service.reads_as_picture(path, formats);
  }

 private:
  LoadingService& m_service;
  std::vector<std::string>& m_arrived;
};

// What drops a step while its picture is being decoded, and what the show has then.
struct Dropping {
  const char* name;
  // Drops the step waiting for "slow.jpg"; "next.jpg" is in `folder`.
  std::function<void(std::unique_ptr<Show>& show, const TempFolder& folder)> drop;
  std::vector<std::string> arrived;  // every delivery that reached the show, by file name
};

void PrintTo(const Dropping& dropping, std::ostream* out) {
  *out << dropping.name;
}

class DroppedStep : public ::testing::TestWithParam<Dropping> {};

TEST_P(DroppedStep, NeverGetsItsPicture) {
  GatedService gated;
  std::vector<std::string> arrived;
  FakeScheduler scheduler;
  auto show =
      std::make_unique<Show>(std::make_unique<NotingSource>(gated.service(), arrived), scheduler);
  show->add_monitor(std::make_unique<FakeSurface>(Size{1920, 1080}), {1920, 1080});
  TempFolder slow_folder, next_folder;
  show->set_list({slow_folder.touch("slow.jpg")});
  next_folder.touch("next.jpg");
  show->advance(Direction::forward);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gated.decoding_slow() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(gated.decoding_slow());

  GetParam().drop(show, next_folder);
  gated.open();
  // Asked for last of the one worker's files: once it is here, every delivery for the
  // files before it has run.
  bool synced = false;
  const PendingFetch sync =
      gated.service().fetch(next_folder.touch("sync.jpg"), {}, [&](LoadResult) { synced = true; });
  while (!synced && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(synced);

  EXPECT_EQ(arrived, GetParam().arrived);
  if (show) {
    const auto& surface = static_cast<const FakeSurface&>(*show->slots().at(0).surface);
    EXPECT_EQ(name_of(surface.shown), "next.jpg");
    EXPECT_EQ(surface.present_count, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pending, DroppedStep,
    ::testing::Values(Dropping{"ByTheListEmptied",
                               [](std::unique_ptr<Show>& show, const TempFolder& folder) {
                                 show->clear_image_list();
                                 show->set_list({folder.file("next.jpg")});
                                 show->advance(Direction::forward);
                               },
                               {"next.jpg"}},
                      Dropping{"ByAStartPathResolved",
                               [](std::unique_ptr<Show>& show, const TempFolder& folder) {
                                 ASSERT_TRUE(show->resolve_start_path(folder.path()));
                                 show->begin();
                               },
                               {"next.jpg"}},
                      Dropping{"WithTheShow",
                               [](std::unique_ptr<Show>& show, const TempFolder&) { show.reset(); },
                               {}}),
    [](const ::testing::TestParamInfo<Dropping>& info) { return std::string(info.param.name); });

TEST(ReadStartPath, ReadsTheFolderAwayFromTheCallerWhileTheShowGoesOn) {
  FakeShow fake({{1920, 1080}});
  fake.pictures.add("old", {800, 600});
  fake.set_list({"old"});
  TempFolder folder;
  const std::string only = folder.touch("only.jpg");
  fake.pictures.add(only, {800, 600});
  fake.show.read_start_path(folder.path());
  fake.show.advance(Direction::forward);
  // The folder is read away from the caller, and the step asked for meanwhile places from
  // the list of now; then the show begins on the folder's pictures.
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"old"}));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fake.surface(0).present_count < 2 && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(fake.surface(0).present_count, 2);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{only}));
  EXPECT_TRUE(fake.show.timer_running());
}

}  // namespace
}  // namespace vitrine::testing
