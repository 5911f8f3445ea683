// Steps whose pictures take a while to arrive: what waits in turn, and what does not.
#include <glib.h>
#include <gtest/gtest.h>

#include "controls/drop.hpp"
#include "controls/keyboard.hpp"
#include "fakes.hpp"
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
