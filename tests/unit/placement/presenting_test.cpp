// Putting pictures on a slot: fitted to its monitor, recorded by mode, and shown again.
#include "placement/presenting.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

TEST(FitForSlot, UsesTheSlotsMonitorAndShrinkSetting) {
  FakeShow fake({{1920, 1080}});
  const PictureRef big = std::make_shared<FakePicture>("big", Size{4000, 3000});
  EXPECT_EQ(fit_for_slot(fake.slot(0), big)->size(), (Size{1440, 1080}));
  // The monitor, not the window: a window out of fullscreen still gets monitor-sized pictures.
  fake.surface(0).window_size = {800, 600};
  EXPECT_EQ(fit_for_slot(fake.slot(0), big)->size(), (Size{1440, 1080}));
  fake.slot(0).shrink_to_fit = 0;
  EXPECT_EQ(fit_for_slot(fake.slot(0), big), big);
}

TEST(PresentPicture, RecordsThePictureOnlyInAllBestMode) {
  FakeShow fake({{1920, 1080}});
  const PictureRef picture = std::make_shared<FakePicture>("p", Size{10, 10});
  present_picture(fake.slot(0), picture);
  EXPECT_EQ(fake.surface(0).shown, picture);
  EXPECT_EQ(fake.slot(0).picture, nullptr);
  fake.slot(0).mode = PlacementMode::MODE_ALL_BEST;
  present_picture(fake.slot(0), picture);
  EXPECT_EQ(fake.slot(0).picture, picture);
}

TEST(ReshowPicture, ShowsTheFileAndRecordsWhatTheViewNowHolds) {
  FakeShow fake({{1920, 1080}, {1920, 1080}});
  fake.pictures.add("a", {4000, 3000});
  fake.pictures.add("b", {800, 600});
  fake.set_list({"a", "b"});
  fake.show.advance(Direction::forward);  // a with the list of both slots
  fake.slot(0).shrink_to_fit = 0;
  reshow_picture(fake.slot(0), "b", fake.pictures.loader()("b"));
  EXPECT_EQ(name_of(fake.surface(0).shown), "b");
  EXPECT_EQ(fake.slot(0).picture, fake.surface(0).shown);
  EXPECT_EQ(fake.slot(0).path, "b");
  EXPECT_EQ(fake.slot(0).placement.size(), 2u);
  // The next cascade moves on what the view really showed.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(name_of(fake.surface(1).shown), "b");
}

TEST(ReshowPicture, UnloadableFileLeavesTheSlotAsItWas) {
  FakeShow fake({{1920, 1080}});
  reshow_picture(fake.slot(0), "missing", fake.pictures.loader()("missing"));
  EXPECT_EQ(fake.surface(0).present_count, 0);
  EXPECT_FALSE(fake.slot(0).path);
}

}  // namespace
}  // namespace vitrine::testing
