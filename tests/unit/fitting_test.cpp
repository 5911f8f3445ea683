// Shrinking pictures to their monitor.
#include "picture/fitting.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

// Follows a picture from its size calculation to the view that shows it. The table feeds the bare
// calculation. The later tests drive a FakeShow, whose slots hold the settings and what is
// recorded, while its surfaces note what was presented. Comparing two PictureRefs compares
// pointers, so equality there means the very same object, not a picture that looks alike.
struct FitCase {
  Size picture;
  Size monitor;
  Size shown;
};

class FittedSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedSize, ShrinksKeepingTheAspectRatio) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fitted_size(c.picture, c.monitor, true), c.shown);
}

const Size hd{1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Sizes, FittedSize,
    ::testing::Values(
        FitCase{{4000, 3000}, hd, {1440, 1080}}, FitCase{{3000, 2000}, hd, {1620, 1080}},
        FitCase{{3840, 2160}, hd, {1920, 1080}}, FitCase{{2000, 1000}, hd, {1920, 960}},
        FitCase{{3000, 4000}, hd, {810, 1080}}, FitCase{{2160, 3840}, hd, {607, 1080}},
        FitCase{{1920, 1081}, hd, {1918, 1080}}, FitCase{{1921, 500}, hd, {1920, 499}},
        FitCase{{1500, 1500}, hd, {1080, 1080}}, FitCase{{1001, 1404}, hd, {769, 1080}},
        FitCase{{1920, 1080}, hd, {1920, 1080}}, FitCase{{1000, 800}, hd, {1000, 800}},
        FitCase{{4000, 3000}, {1080, 1920}, {1080, 810}},
        // Too thin to keep a whole pixel: at least one pixel remains.
        FitCase{{4000, 1}, hd, {1920, 1}}, FitCase{{1, 4000}, hd, {1, 1080}}));

TEST(FittedSize, ShrinkToFitOffKeepsTheFullSize) {
  EXPECT_EQ(fitted_size({4000, 3000}, {1920, 1080}, false), (Size{4000, 3000}));
}

TEST(FitPicture, SharesAPictureThatFitsAndScalesOneThatDoesNot) {
  FakeShow fake({{1920, 1080}});
  const PictureRef small = std::make_shared<FakePicture>("small", Size{800, 600});
  EXPECT_EQ(fit_picture(fake.slot(0), small), small);
  const PictureRef big = std::make_shared<FakePicture>("big", Size{4000, 3000});
  const PictureRef fitted = fit_picture(fake.slot(0), big);
  EXPECT_EQ(fitted->size(), (Size{1440, 1080}));
  // With the slot's setting at 0, the same oversized picture must come back as the same object,
  // unscaled.
  fake.slot(0).shrink_to_fit = 0;
  EXPECT_EQ(fit_picture(fake.slot(0), big), big);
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
  reshow_picture(fake.slot(0), "b", fake.show.loader());
  EXPECT_EQ(name_of(fake.surface(0).shown), "b");
  EXPECT_EQ(fake.slot(0).picture, fake.surface(0).shown);
  EXPECT_EQ(fake.slot(0).path, "b");
  // Only slot 0 was reloaded, yet its placement must still have two entries.
  EXPECT_EQ(fake.slot(0).placement.size(), 2u);
  // The next cascade moves on what the view really showed.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(name_of(fake.surface(1).shown), "b");
}

TEST(ReshowPicture, UnloadableFileLeavesTheSlotAsItWas) {
  FakeShow fake({{1920, 1080}});
  // No picture was added under this name, so loading fails. That must be known before anything is
  // presented or recorded.
  reshow_picture(fake.slot(0), "missing", fake.show.loader());
  EXPECT_EQ(fake.surface(0).present_count, 0);
  EXPECT_FALSE(fake.slot(0).path);
}

}  // namespace
}  // namespace vitrine::testing
