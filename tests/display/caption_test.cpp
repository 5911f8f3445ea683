// The caption over the foot of each picture: there with --caption, moving with its picture
// from monitor to monitor, and gone without the option and in pan mode.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

constexpr int picture_width = 800;
constexpr int picture_height = 600;

// The lowest 100 rows of the picture centred on `monitor`, where its caption stands.
Rect picture_foot(const MonitorRect& monitor) {
  const int left = monitor.x + (monitor.width - picture_width) / 2;
  const int bottom = monitor.y + (monitor.height + picture_height) / 2;
  return {left, bottom - 100, picture_width, 100};
}

// The share of the foot's pixels that are not the picture's own colour: 0 without a
// caption.
double covered(RunningShow& show, int monitor, Rgb picture) {
  const Image foot = show.x().grab(picture_foot(show.monitors().at(monitor)));
  return 1.0 - foot.fraction_near(picture, 12);
}

// What a caption is: light letters on a plate darker than the picture.
::testing::AssertionResult has_caption(RunningShow& show, int monitor, Rgb picture) {
  const Image foot = show.x().grab(picture_foot(show.monitors().at(monitor)));
  const double light = foot.fraction_near({255, 255, 255}, 40);
  // The notices' plate, 85% opaque dark grey, over the picture's colour.
  const auto plate_over = [](std::uint8_t channel) {
    return static_cast<std::uint8_t>(27 + channel * 15 / 100);
  };
  const double plate =
      foot.fraction_near({plate_over(picture.r), plate_over(picture.g), plate_over(picture.b)}, 12);
  if (light > 0.0005 && plate > 0.01) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no caption on monitor " << monitor << ": " << light << " light, " << plate << " plate";
}

TEST(Caption, StandsOverThePictureAndMovesWithIt) {
  PictureFolder folder;
  folder.add("a.jpg", picture_width, picture_height);
  folder.add("b.jpg", picture_width, picture_height);
  folder.add("c.jpg", picture_width, picture_height);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", "--caption=name", folder.path().string()});
  // Both monitors take the pictures; the narrower one first, and the picture it showed moves
  // on to the wide one.
  ASSERT_TRUE(show.wait_for_shown(folder, {"", order[0]}));
  const Rgb first = folder.colour_of(order[0]);
  ASSERT_TRUE(wait_until([&] { return has_caption(show, 1, first); }, 5s))
      << has_caption(show, 1, first).message();
  const Image caption_before = show.x().grab(picture_foot(show.monitors().at(1)));

  show.key_on(1, "space");
  ASSERT_TRUE(show.wait_for_shown(folder, {order[0], order[1]}));
  const Rgb second = folder.colour_of(order[1]);
  ASSERT_TRUE(
      wait_until([&] { return has_caption(show, 0, first) && has_caption(show, 1, second); }, 5s));
  // The caption that moved is the one the picture had: the same letters on the same colour.
  EXPECT_TRUE(show.x().grab(picture_foot(show.monitors().at(0))) == caption_before);

  // Pan mode takes every caption away, and gives them back when it ends.
  show.key_on(1, "a");
  EXPECT_TRUE(wait_until(
      [&] { return covered(show, 0, first) < 0.001 && covered(show, 1, second) < 0.001; }, 5s))
      << covered(show, 0, first) << " " << covered(show, 1, second);
  show.key_on(1, "a");
  EXPECT_TRUE(
      wait_until([&] { return has_caption(show, 0, first) && has_caption(show, 1, second); }, 5s));
}

TEST(Caption, NoneWithoutTheOption) {
  PictureFolder folder;
  folder.add("a.jpg", picture_width, picture_height);
  folder.add("b.jpg", picture_width, picture_height);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"", order[0]}));
  show.key_on(1, "space");
  ASSERT_TRUE(show.wait_for_shown(folder, {order[0], order[1]}));
  EXPECT_LT(covered(show, 0, folder.colour_of(order[0])), 0.001);
  EXPECT_LT(covered(show, 1, folder.colour_of(order[1])), 0.001);
}

}  // namespace
}  // namespace vitrine::display_test
