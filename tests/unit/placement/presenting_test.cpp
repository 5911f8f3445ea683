// Putting pictures on a slot: fitted to its monitor, and shown again.
#include "placement/presenting.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

TEST(FitForSlot, UsesTheSlotsMonitorAndTheShrinkSetting) {
  FakeShow fake({{1920, 1080}});
  const PictureRef big = std::make_shared<FakePicture>("big", Size{4000, 3000});
  EXPECT_EQ(fit_for_slot(fake.slot(0), big, true)->size(), (Size{1440, 1080}));
  // The monitor, not the window: a window out of fullscreen still gets monitor-sized pictures.
  fake.surface(0).window_size = {800, 600};
  EXPECT_EQ(fit_for_slot(fake.slot(0), big, true)->size(), (Size{1440, 1080}));
  EXPECT_EQ(fit_for_slot(fake.slot(0), big, false), big);
}

TEST(PresentPicture, ShowsThePictureWithoutRecordingIt) {
  MonitorSlot slot;
  slot.surface = std::make_unique<FakeSurface>(Size{1920, 1080});
  const PictureRef picture = std::make_shared<FakePicture>("p", Size{10, 10});
  present_picture(slot, picture);
  EXPECT_EQ(static_cast<FakeSurface&>(*slot.surface).shown, picture);
  EXPECT_EQ(slot.picture, nullptr);
}

TEST(ReshowPicture, ShowsTheFileAndRecordsWhatTheViewNowHolds) {
  FakeShow fake({{1920, 1080}, {1920, 1080}});
  fake.pictures.add("a", {4000, 3000});
  fake.pictures.add("b", {800, 600});
  fake.set_list({"a", "b"});
  fake.show.advance(Direction::forward);  // a with the list of both slots
  fake.show.toggle_shrink_to_fit(fake.slot(0));
  EXPECT_EQ(name_of(fake.surface(0).shown), "a");
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{4000, 3000}));
  EXPECT_EQ(fake.slot(0).picture, fake.surface(0).shown);
  EXPECT_EQ(fake.slot(0).path, "a");
  EXPECT_EQ(fake.slot(0).placement.size(), 2u);
  // The next cascade moves on what the view really showed.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(name_of(fake.surface(1).shown), "a");
  EXPECT_EQ(fake.surface(1).shown->size(), (Size{4000, 3000}));
}

TEST(ReshowPicture, UnloadableFileLeavesTheSlotAsItWas) {
  FakeShow fake({{1920, 1080}});
  fake.set_list({"missing"});
  fake.show.advance(Direction::forward);
  fake.show.toggle_pan_mode(fake.slot(0));
  EXPECT_EQ(fake.surface(0).present_count, 0);
  EXPECT_FALSE(fake.slot(0).path);
}

}  // namespace
}  // namespace vitrine::testing
