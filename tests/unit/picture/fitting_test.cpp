// Shrinking pictures to the box they are shown in.
#include "picture/fitting.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

// Checks the size arithmetic through a table of picture, monitor and expected sizes, then checks
// with fake pictures that fitting hands back the same object when nothing needs shrinking.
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

// Fractions are cut, not rounded: 1921x500 scales by 1920/1921 to a height of 499.74, expected as
// 499. For 1001x1404 the exact width is 1001 * 1080 / 1404 = 770, yet 769 is expected, so
// multiplying before dividing in whole numbers would fail here.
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
  // The parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(fitted_size({4000, 3000}, {1920, 1080}, false), (Size{4000, 3000}));
}

TEST(FitPicture, SharesAPictureThatFitsAndScalesOneThatDoesNot) {
  const PictureRef small = std::make_shared<FakePicture>("small", Size{800, 600});
  // Comparing shared pointers compares addresses, so an equal-sized copy would fail.
  EXPECT_EQ(fit_picture(small, hd, true), small);
  const PictureRef big = std::make_shared<FakePicture>("big", Size{4000, 3000});
  const PictureRef fitted = fit_picture(big, hd, true);
  EXPECT_EQ(fitted->size(), (Size{1440, 1080}));
  EXPECT_EQ(fit_picture(big, hd, false), big);
}

}  // namespace
}  // namespace vitrine::testing
