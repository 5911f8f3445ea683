// Monitors that join the display while the show runs, change their size, or go: the
// slot table and the placement lists follow them.
#include <gtest/gtest.h>

#include "controls/keyboard.hpp"
#include "fakes.hpp"

namespace vitrine::testing {
namespace {

const Size landscape{2560, 1440};
const Size portrait{1080, 1920};
const Size full_hd{1920, 1080};

std::vector<int> positions(const Show& show, const RegionList& list) {
  std::vector<int> result;
  for (const Region* region : list) result.push_back(show.regions().position_of(region));
  return result;
}

FakeSurface& surface_of(const MonitorSlot& slot) {
  return static_cast<FakeSurface&>(*slot.surface);
}

TEST(AddedMonitor, GetsTheStartValuesOnAnEmptyTable) {
  FakeShow fake({});
  const MonitorSlot& added = fake.show.add_monitor(std::make_unique<FakeSurface>(full_hd), full_hd);
  ASSERT_EQ(fake.show.slots().slot_count(), 1);
  EXPECT_EQ(&fake.show.slots().at(0), &added);
  EXPECT_TRUE(added.fullscreen);
  EXPECT_FALSE(added.options_visible);
  EXPECT_EQ(added.monitor_size(), full_hd);
  ASSERT_EQ(fake.show.regions().region_count(), 1);
  const Region& region = fake.region(0);
  ASSERT_EQ(region.slots.size(), 1u);
  EXPECT_EQ(region.slots.front(), &fake.show.slots().at(0));
  EXPECT_FALSE(region.picture);
  EXPECT_FALSE(region.path);
  EXPECT_TRUE(region.placement.empty());
}

// The keys change the settings the whole show shares, which a slot that joins later
// follows at once; its own window starts fullscreen and with its options hidden.
TEST(AddedMonitor, FollowsTheSharedSettingsAndGoesLast) {
  FakeShow fake({landscape, portrait});
  fake.pictures.add("big", {4000, 3000});
  fake.set_list({"big"});
  const KeyEvent pressed[] = {{keys::r, 0},     {keys::s, 0}, {keys::a, 0},
                              {keys::three, 0}, {keys::o, 0}, {keys::f, 0}};
  for (const KeyEvent& key : pressed) handle_key(fake.show, fake.slot(0), key);
  ASSERT_FALSE(fake.slot(0).fullscreen);

  const unsigned first_id = fake.slot(0).id;
  const unsigned second_id = fake.slot(1).id;
  const MonitorSlot& added = fake.show.add_monitor(std::make_unique<FakeSurface>(full_hd), full_hd);
  ASSERT_EQ(fake.show.slots().slot_count(), 3);
  EXPECT_EQ(fake.show.slots().position_of(&added), 2);
  EXPECT_EQ(fake.slot(0).id, first_id);
  EXPECT_EQ(fake.slot(1).id, second_id);
  EXPECT_NE(added.id, first_id);
  EXPECT_NE(added.id, second_id);
  EXPECT_TRUE(added.fullscreen);
  EXPECT_FALSE(added.options_visible);
  EXPECT_EQ(added.monitor_size(), full_hd);
  const ShowSettings& settings = fake.show.settings();
  EXPECT_FALSE(settings.shrink_to_fit);
  EXPECT_FALSE(settings.slideshow_on);
  EXPECT_TRUE(settings.pan_mode);
  EXPECT_EQ(settings.mode, PlacementMode::MODE_BATCH);
  // Shown again on the new window, the picture keeps its full size there too.
  fake.show.advance(Direction::forward);
  fake.show.reshow_current(added);
  EXPECT_EQ(surface_of(added).shown->size(), (Size{4000, 3000}));
}

TEST(AddedMonitor, TheNextStepPlacesPicturesOnIt) {
  FakeShow fake({landscape});
  fake.pictures.add("wide", {4000, 2000});
  fake.pictures.add("tall", {1000, 3000});
  fake.set_list({"wide", "tall"});
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"wide"}));

  fake.show.add_monitor(std::make_unique<FakeSurface>(portrait), portrait);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"wide", ""}));
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"wide", "tall"}));
  EXPECT_EQ(surface_of(fake.slot(1)).shown->size(), (Size{640, 1920}));
}

// A batch step asks for one picture per slot: an added slot makes the run one longer.
TEST(AddedMonitor, LengthensTheBatchRun) {
  FakeShow fake({full_hd, full_hd});
  for (const char* name : {"f1", "f2", "f3", "f4"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"f1", "f2", "f3", "f4"});
  fake.show.set_mode(PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"f1", "f2"}));
  fake.show.add_monitor(std::make_unique<FakeSurface>(full_hd), full_hd);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"f2", "f3", "f4"}));
}

TEST(ResizedMonitor, KeepsItsPicturesAndFitsTheNextOneToTheNewSize) {
  FakeShow fake({portrait});
  fake.pictures.add("big", {4000, 3000});
  fake.pictures.add("bigger", {4000, 3000});
  fake.set_list({"big", "bigger"});
  fake.show.advance(Direction::forward);
  const PictureRef before = surface_of(fake.slot(0)).shown;
  ASSERT_EQ(before->size(), (Size{1080, 810}));

  // Turned a quarter: the monitor is now landscape, and so is its window.
  const unsigned id = fake.slot(0).id;
  fake.show.resize_monitor(fake.slot(0), {1920, 1080});
  surface_of(fake.slot(0)).window_size = {1920, 1080};
  EXPECT_EQ(fake.slot(0).id, id);
  EXPECT_EQ(surface_of(fake.slot(0)).shown, before);
  EXPECT_EQ(surface_of(fake.slot(0)).present_count, 1);

  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"bigger"}));
  EXPECT_EQ(surface_of(fake.slot(0)).shown->size(), (Size{1440, 1080}));
}

// A monitor that goes takes its slot out of every list: the placement lists of the other
// slots and the lists of the pictures carried to the next step.
TEST(RemovedMonitor, LeavesEveryListAndTheShowGoesOnOnTheOthers) {
  FakeShow fake({full_hd, full_hd, full_hd});
  for (const char* name : {"p1", "p2", "p3", "p4", "p5"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"p1", "p2", "p3", "p4", "p5"});
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);  // p2 (S0, S1, S2), p1 (S1, S2)
  const MonitorSlot* middle = &fake.slot(1);
  fake.show.on_window_destroy(*middle);
  ASSERT_EQ(fake.show.slots().slot_count(), 2);
  ASSERT_EQ(fake.show.regions().region_count(), 2);
  for (const auto& region : fake.show.regions()) {
    EXPECT_NE(region->slots.front(), middle);
    for (const Region* entry : region->placement) EXPECT_NE(entry->slots.front(), middle);
  }
  EXPECT_EQ(positions(fake.show, fake.region(0).placement), (std::vector<int>{0, 1}));

  // Added again, the monitor's new slot is a slot of its own at the end of the table.
  const MonitorSlot& back = fake.show.add_monitor(std::make_unique<FakeSurface>(full_hd), full_hd);
  EXPECT_EQ(fake.show.slots().position_of(&back), 2);
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"p4", "p3", ""}));
  EXPECT_EQ(fake.scheduler.running(), 0u);  // no timer was started in this test
}

TEST(RemovedMonitor, TheLastOneStopsTheTimer) {
  FakeShow fake({full_hd});
  fake.pictures.add("a", {10, 10});
  fake.set_list({"a"});
  fake.show.begin();
  ASSERT_EQ(fake.scheduler.running(), 1u);
  fake.show.on_window_destroy(fake.slot(0));
  EXPECT_EQ(fake.show.slots().slot_count(), 0);
  EXPECT_EQ(fake.scheduler.running(), 0u);
  EXPECT_FALSE(fake.show.timer_running());
}

}  // namespace
}  // namespace vitrine::testing
