// The show while its folder changes: pictures joining and leaving between steps, the
// folder going and coming back, and new pictures shown at once when asked.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.hpp"
#include "picture_maker.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

class LiveShow : public ::testing::Test {
 protected:
  LiveShow() : fake({{1920, 1080}, {1920, 1080}}) {
    for (const char* name : {"/f/a.jpg", "/f/b.jpg", "/f/c.jpg", "/f/new.jpg", "/f/0.jpg"})
      fake.pictures.add(name, {800, 600});
    fake.set_list({"/f/a.jpg", "/f/b.jpg", "/f/c.jpg"});
  }
  // The picture on the first window after each of `count` forward steps.
  std::vector<std::string> steps(int count) {
    std::vector<std::string> seen;
    for (int step = 0; step < count; ++step) {
      fake.show.advance(Direction::forward);
      seen.push_back(fake.shown()[0]);
    }
    return seen;
  }
  FakeShow fake;
};

TEST_F(LiveShow, AnArrivalJoinsAtTheEndAndComesInItsTurn) {
  fake.show.begin();
  fake.show.join_pictures({"/f/new.jpg", "/f/a.jpg"});
  // Already in the list: not added twice.
  EXPECT_EQ(fake.show.catalogue().image_list.size(), 4u);
  EXPECT_EQ(steps(4), (std::vector<std::string>{"/f/b.jpg", "/f/c.jpg", "/f/new.jpg", "/f/a.jpg"}));
}

TEST_F(LiveShow, InASortedOrderAnArrivalJoinsInPlace) {
  fake.show.set_folder_reading(Order::name, false);
  fake.show.begin();
  fake.show.join_pictures({"/f/0.jpg"});
  EXPECT_EQ(steps(3), (std::vector<std::string>{"/f/b.jpg", "/f/c.jpg", "/f/0.jpg"}));
}

TEST_F(LiveShow, WithShowNewAnArrivalComesNextAndTheShowGoesOnFromWhereItWas) {
  fake.show.set_show_new(true);
  fake.show.begin();
  fake.show.advance(Direction::forward);
  ASSERT_EQ(fake.shown()[0], "/f/b.jpg");
  fake.show.join_pictures({"/f/new.jpg"});
  EXPECT_EQ(steps(4),
            (std::vector<std::string>{"/f/new.jpg", "/f/c.jpg", "/f/new.jpg", "/f/a.jpg"}));
}

TEST_F(LiveShow, TheCursorsFileLeavingSendsTheNextStepToTheFileAfterIt) {
  fake.show.begin();
  fake.show.advance(Direction::forward);
  fake.show.leave_pictures("/f/b.jpg", false);
  // The screens keep what they show.
  EXPECT_EQ(fake.shown()[0], "/f/b.jpg");
  EXPECT_EQ(steps(3), (std::vector<std::string>{"/f/c.jpg", "/f/a.jpg", "/f/c.jpg"}));
}

TEST_F(LiveShow, APictureLeavingWhileAStepWaitsForItIsPlacedAndThenNeverAgain) {
  LatchedSource* source = nullptr;
  FakeShow latched({{1920, 1080}}, source);
  for (const char* name : {"a", "b", "c"}) latched.pictures.add(name, {800, 600});
  latched.set_list({"a", "b", "c"});
  latched.show.begin();
  ASSERT_TRUE(latched.show.step_pending());
  latched.show.leave_pictures("a", false);
  // The step holds its position: it still reads, and the removal waits its turn.
  EXPECT_FALSE(latched.show.catalogue().image_list.removed(0));
  source->release_all();
  EXPECT_EQ(latched.shown(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(latched.show.catalogue().image_list.removed(0));
  std::vector<std::string> seen;
  for (int step = 0; step < 4; ++step) {
    latched.show.advance(Direction::forward);
    source->release_all();
    seen.push_back(latched.shown()[0]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "b", "c"}));
}

class LiveBatch : public ::testing::Test {
 protected:
  LiveBatch() : fake({{2560, 1440}, {1080, 1920}}) {
    fake.pictures.add("beach.jpg", {4000, 3000});
    fake.pictures.add("field.jpg", {4000, 2000});
    fake.pictures.add("tower.jpg", {3000, 4000});
    fake.pictures.add("badge.png", {800, 600});
    fake.set_list({"beach.jpg", "field.jpg", "tower.jpg", "badge.png"});
    fake.show.set_mode(PlacementMode::MODE_BATCH);
  }
  FakeShow fake;
};

TEST_F(LiveBatch, ACarriedPictureOfAFileThatLeftIsDropped) {
  fake.show.advance(Direction::forward);
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  ASSERT_EQ(fake.show.carry_over()[0].path, "field.jpg");
  fake.show.leave_pictures("field.jpg", false);
  EXPECT_TRUE(fake.show.carry_over().empty());
  // The next step walks two new files, skipping the one that left.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "tower.jpg");
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"badge.png", "tower.jpg"}));
}

TEST_F(LiveShow, TheFolderGoingEmptiesTheListAndItsReturnBringsThePicturesBack) {
  fake.show.begin();
  ASSERT_TRUE(fake.show.timer_running());
  fake.show.lose_folder();
  EXPECT_TRUE(fake.show.catalogue().image_list.empty());
  const int loads = fake.pictures.loads;
  fake.scheduler.advance_time(std::chrono::seconds(10));
  // The timer keeps running, its ticks do nothing and the screens keep their pictures.
  EXPECT_TRUE(fake.show.timer_running());
  EXPECT_EQ(fake.pictures.loads, loads);
  EXPECT_EQ(fake.shown()[0], "/f/a.jpg");

  fake.show.join_pictures({"/f/c.jpg", "/f/a.jpg"});
  fake.scheduler.advance_time(slideshow_interval);
  EXPECT_EQ(fake.shown()[0], "/f/c.jpg");
  fake.scheduler.advance_time(slideshow_interval);
  EXPECT_EQ(fake.shown()[0], "/f/a.jpg");
}

TEST_F(LiveShow, PicturesArrivingInAnEmptyShowStartItUnlessItIsPaused) {
  fake.set_list({});
  fake.show.begin();
  EXPECT_FALSE(fake.show.timer_running());
  fake.show.join_pictures({"/f/new.jpg"});
  EXPECT_TRUE(fake.show.timer_running());
  EXPECT_EQ(fake.shown()[0], "/f/new.jpg");

  fake.set_list({});
  fake.show.toggle_slideshow();
  ASSERT_FALSE(fake.show.timer_running());
  fake.show.join_pictures({"/f/a.jpg"});
  EXPECT_FALSE(fake.show.timer_running());
  EXPECT_EQ(fake.shown()[0], "/f/new.jpg");
}

// A followed folder is watched before it is read: a picture that arrives while a large
// tree is being read is either read or reported by the watch, and joins the list once.
TEST(LiveRead, APictureArrivingDuringTheReadJoinsTheListExactlyOnce) {
  TempFolder tree;
  for (int folder = 0; folder < 30; ++folder) {
    const std::string sub = "sub" + std::to_string(folder);
    std::filesystem::create_directories(tree.file(sub + "/deeper"));
    for (int file = 0; file < 40; ++file) {
      tree.touch(sub + "/" + std::to_string(file) + ".jpg");
      tree.touch(sub + "/deeper/" + std::to_string(file) + ".jpg");
    }
  }
  TempFolder elsewhere;
  const std::string made = elsewhere.file("made.jpg");
  ASSERT_TRUE(maker::write_picture(made, maker::plain_spec(40, 30)));

  // The arrivals come at different moments of the read: at its start, and a little later.
  std::size_t pictures = 30 * 80;
  for (const int iterations_first : {0, 20, 200}) {
    SCOPED_TRACE("arrivals after " + std::to_string(iterations_first) + " loop iterations");
    FakeShow fake({});
    fake.show.set_follow_folders(true);
    fake.show.set_folder_reading(std::nullopt, true);
    fake.show.read_start_path(tree.path());
    for (int i = 0; i < iterations_first; ++i) g_main_context_iteration(nullptr, FALSE);
    const std::string name = "new" + std::to_string(iterations_first) + ".jpg";
    const std::vector<std::string> arrivals = {tree.file(name), tree.file("sub29/deeper/" + name),
                                               tree.file("sub0/" + name)};
    for (const std::string& arrival : arrivals)
      std::filesystem::copy_file(made, arrival);  // written whole at once

    const auto count = [&fake](const std::string& path) {
      const ImageList& list = fake.show.catalogue().image_list;
      int found = 0;
      for (Position position = 0; position < list.positions(); ++position)
        if (!list.removed(position) && list.path(position) == path) ++found;
      return found;
    };
    const auto all_there = [&] {
      for (const std::string& arrival : arrivals)
        if (count(arrival) == 0) return false;
      return true;
    };
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!all_there() && g_get_monotonic_time() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    // Long enough for the watch to settle and report anything it saw.
    const gint64 settled = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < settled)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    for (const std::string& arrival : arrivals) EXPECT_EQ(count(arrival), 1) << arrival;
    pictures += arrivals.size();
    EXPECT_EQ(fake.show.catalogue().image_list.size(), pictures);
  }
}

}  // namespace
}  // namespace vitrine::testing
