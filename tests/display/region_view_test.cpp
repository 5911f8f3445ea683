// Pictures in the halves of a monitor as the window draws them: each on its own backdrop
// (its colours blurred and darkened, or the colour given) within its half, and a step that
// changes both halves fading both in one fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "picture_maker.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb black{0, 0, 0};

// Tall pictures, narrower than a half of either monitor.
constexpr int picture_width = 300;
constexpr int picture_height = 600;

void add_png(const PictureFolder& folder, const std::string& name, Rgb colour) {
  maker::PictureSpec spec = maker::plain_spec(picture_width, picture_height, maker::Format::png);
  spec.background = {colour.r, colour.g, colour.b};
  ASSERT_TRUE(maker::write_picture(folder.file(name), spec));
}

// The wide monitor's halves: the picture's centre and a point of the band beside it.
struct Half {
  int centre_x;
  int centre_y;
  int band_x;
};
std::vector<Half> halves_of(const MonitorRect& monitor) {
  const int half = monitor.width / 2;
  const int y = monitor.y + monitor.height / 2;
  return {{monitor.x + half / 2, y, monitor.x + 40},
          {monitor.x + half + half / 2, y, monitor.x + monitor.width - 40}};
}

// A picture's colour as its backdrop shows it: blurred (one colour stays itself) and
// darkened to about 57 %.
Rgb darkened(Rgb colour) {
  const auto channel = [](int value) { return static_cast<std::uint8_t>(value * 146 / 256); };
  return {channel(colour.r), channel(colour.g), channel(colour.b)};
}

// The colours at the centres of the wide monitor's halves once each shows a picture of one
// of `colours` or nothing, with the show stepped on until both show a picture; empty when
// they never do.
std::vector<Rgb> step_until_both_halves_show(RunningShow& show, const std::vector<Rgb>& colours) {
  const std::vector<Half> halves = halves_of(show.monitors().at(0));
  const auto settled = [&](Rgb colour) {
    return colour == black || std::find(colours.begin(), colours.end(), colour) != colours.end();
  };
  for (int step = 0; step < 6; ++step) {
    std::vector<Rgb> seen(2);
    const bool still = wait_until(
        [&] {
          for (std::size_t i = 0; i < 2; ++i)
            seen[i] = show.x().pixel(halves[i].centre_x, halves[i].centre_y);
          return settled(seen[0]) && settled(seen[1]);
        },
        10s);
    if (!still) return {};
    if (!(seen[0] == black) && !(seen[1] == black)) return seen;
    show.key_on(0, "space");
    // Time for the step to reach the screen, which may then fade.
    std::this_thread::sleep_for(1s);
  }
  return {};
}

// A show of tall pictures of alternating colours in pairs, once the first stands on the
// narrow monitor.
struct PairsShow {
  explicit PairsShow(const std::vector<std::string>& options) {
    const Rgb colours[] = {red, green, blue, red, green, blue};
    for (int i = 0; i < 6; ++i) add_png(folder, std::to_string(i + 1) + ".png", colours[i]);
    std::vector<std::string> args = {"--interval=600", "--order=name", "--pairs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.path().string());
    show.emplace(args);
    const MonitorRect& narrow = show->monitors().at(1);
    EXPECT_TRUE(wait_until([&] {
      return show->x().pixel(narrow.x + narrow.width / 2, narrow.y + narrow.height / 4) == red;
    }));
  }
  PictureFolder folder;
  std::optional<RunningShow> show;
};

TEST(RegionView, EachPictureStandsOnItsOwnBlurWithinItsHalf) {
  PairsShow pairs({"--background=blur"});
  RunningShow& show = *pairs.show;
  const std::vector<Rgb> shown = step_until_both_halves_show(show, {red, green, blue});
  ASSERT_EQ(shown.size(), 2u) << "the wide monitor's halves do not both show a picture";
  const MonitorRect& wide = show.monitors().at(0);
  const std::vector<Half> halves = halves_of(wide);
  for (std::size_t i = 0; i < halves.size(); ++i) {
    const Rgb band = show.x().pixel(halves[i].band_x, halves[i].centre_y);
    EXPECT_TRUE(near(band, darkened(shown[i]), 3))
        << "half " << i << " shows " << shown[i] << " on " << band;
    // Up to the half's edge, and the other half's picture's beyond it.
    const int edge = wide.x + wide.width / 2 + (i == 0 ? -1 : 0);
    const Rgb at_edge = show.x().pixel(edge, halves[i].centre_y);
    EXPECT_TRUE(near(at_edge, darkened(shown[i]), 3)) << "half " << i << ": " << at_edge;
  }
}

TEST(RegionView, AColourFillsAroundEachPictureAndBlackIsTheDefault) {
  for (const bool coloured : {true, false}) {
    PairsShow pairs(coloured ? std::vector<std::string>{"--background=#204060"}
                             : std::vector<std::string>{});
    RunningShow& show = *pairs.show;
    ASSERT_EQ(step_until_both_halves_show(show, {red, green, blue}).size(), 2u);
    const Rgb expected = coloured ? Rgb{0x20, 0x40, 0x60} : black;
    for (const Half& half : halves_of(show.monitors().at(0)))
      EXPECT_EQ(show.x().pixel(half.band_x, half.centre_y), expected);
  }
}

// A step that places a picture on one half and moves the one there to the other fades both
// halves at once: one fade over both, not the first cut short by the second.
TEST(RegionView, BothHalvesOfAStepFadeTogether) {
  PairsShow pairs({"--fade=3"});
  RunningShow& show = *pairs.show;
  const std::vector<Rgb> before = step_until_both_halves_show(show, {red, green, blue});
  ASSERT_EQ(before.size(), 2u);
  ASSERT_FALSE(before[0] == before[1]);
  show.key_on(0, "space");
  const std::vector<Half> halves = halves_of(show.monitors().at(0));
  // Mid-way on a half: neither the colour before nor any picture's.
  const auto mixing = [&](Rgb colour) {
    return !(colour == red) && !(colour == green) && !(colour == blue) && !(colour == black);
  };
  bool together = false;
  std::vector<Rgb> last(2);
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end && !together) {
    for (std::size_t i = 0; i < 2; ++i)
      last[i] = show.x().pixel(halves[i].centre_x, halves[i].centre_y);
    together = mixing(last[0]) && mixing(last[1]);
  }
  EXPECT_TRUE(together) << "before " << before[0] << " " << before[1] << ", last " << last[0] << " "
                        << last[1];
  const std::vector<Rgb> after = step_until_both_halves_show(show, {red, green, blue});
  ASSERT_EQ(after.size(), 2u);
  EXPECT_FALSE(after[0] == before[0]);
  EXPECT_FALSE(after[1] == before[1]);
}

}  // namespace
}  // namespace vitrine::display_test
