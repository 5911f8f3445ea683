// Fading a new picture in over the one it replaces with --fade: seen on screen through its
// intermediate colours, ending exactly on the new picture, and cut short by the next step so
// that the screen ends as a show without fades ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// A PNG of one colour, whose pixels the screen shows exactly, in `folder`.
void add_png(const PictureFolder& folder, const std::string& name, int width, int height,
             Rgb colour) {
  maker::PictureSpec spec = maker::plain_spec(width, height, maker::Format::png);
  spec.background = {colour.r, colour.g, colour.b};
  ASSERT_TRUE(maker::write_picture(folder.file(name), spec));
}

Rgb centre(RunningShow& show, int monitor) {
  const MonitorRect& m = show.monitors().at(monitor);
  return show.x().pixel(m.x + m.width / 2, m.y + m.height / 2);
}

// Whether `colour` lies on the way from `from` to `to`, at neither end.
bool is_mix_of(Rgb colour, Rgb from, Rgb to) {
  if (colour == from || colour == to) return false;
  const auto within = [](int channel, int a, int b) {
    return channel >= std::min(a, b) - 2 && channel <= std::max(a, b) + 2;
  };
  return within(colour.r, from.r, to.r) && within(colour.g, from.g, to.g) &&
         within(colour.b, from.b, to.b);
}

// The colours the centre of `monitor` passes through until it is exactly `until`, each
// once for as long as it stands.
struct Passage {
  std::vector<Rgb> colours;
  bool arrived = false;
};
Passage watch_centre(RunningShow& show, int monitor, Rgb until, std::chrono::milliseconds limit) {
  Passage passage;
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const Rgb colour = centre(show, monitor);
    if (passage.colours.empty() || !(passage.colours.back() == colour))
      passage.colours.push_back(colour);
    if (colour == until) {
      passage.arrived = true;
      break;
    }
  }
  return passage;
}

// The colours strictly between red and green that a mix of the two gives: red and green
// adding up to about 255.
std::set<std::tuple<int, int, int>> between_red_and_green(const std::vector<Rgb>& colours) {
  std::set<std::tuple<int, int, int>> between;
  for (const Rgb colour : colours) {
    if (is_mix_of(colour, red, green) && colour.r + colour.g >= 250 && colour.r + colour.g <= 260)
      between.insert({colour.r, colour.g, colour.b});
  }
  return between;
}

// Red on the narrow monitor (1), then Space: green takes its place and red moves to the
// wide monitor (0), which showed nothing and so takes it with a cut.
TEST(Fade, RedFadesIntoGreenThroughIntermediateColours) {
  PictureFolder folder;
  add_png(folder, "1-red.png", 800, 600, red);
  add_png(folder, "2-green.png", 800, 600, green);
  RunningShow show({"--interval=600", "--order=name", "--fade=2", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return centre(show, 1) == red; }));
  show.key_on(1, "space");
  const Passage passage = watch_centre(show, 1, green, 20s);
  ASSERT_TRUE(passage.arrived) << "last colour " << passage.colours.back();
  const auto between = between_red_and_green(passage.colours);
  EXPECT_GE(between.size(), 5u) << passage.colours.size() << " colours seen";
  RecordProperty("colours_between", static_cast<int>(between.size()));
  for (const Rgb colour : passage.colours)
    EXPECT_TRUE(colour == red || colour == green || between.count({colour.r, colour.g, colour.b}))
        << "off the way from red to green: " << colour;
  EXPECT_TRUE(wait_until([&] { return centre(show, 0) == red; }, 5s)) << centre(show, 0);
  // And it stays exactly green.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(centre(show, 1), green);
}

TEST(Fade, NoneWithoutTheOption) {
  PictureFolder folder;
  add_png(folder, "1-red.png", 800, 600, red);
  add_png(folder, "2-green.png", 800, 600, green);
  RunningShow show({"--interval=600", "--order=name", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return centre(show, 1) == red; }));
  show.key_on(1, "space");
  const Passage passage = watch_centre(show, 1, green, 20s);
  ASSERT_TRUE(passage.arrived);
  // Red, then green at once; the step may be done before the first look.
  std::vector<Rgb> seen = passage.colours;
  if (!(seen.front() == red)) seen.insert(seen.begin(), red);
  EXPECT_EQ(seen, (std::vector<Rgb>{red, green}));
}

// Red and green as above, then a blue picture too wide for the narrow monitor, placed on the
// wide one alone. The narrow monitor's fade ends as that step places, so that monitor is
// exactly green while blue still fades in over red; and once all is still, the screen is
// the one a show without fades ends on.
TEST(Fade, ANewStepFinishesItAndTheScreenEndsAsWithACut) {
  PictureFolder folder;
  add_png(folder, "1-red.png", 800, 600, red);
  add_png(folder, "2-green.png", 800, 600, green);
  add_png(folder, "3-blue.png", 2400, 1000, blue);
  const auto last_screen = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--interval=600", "--order=name"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.path().string());
    RunningShow show(args);
    EXPECT_TRUE(wait_until([&] { return centre(show, 1) == red; }));
    show.key_on(1, "space");
    if (!options.empty()) {
      // The fade of green over red is under way.
      EXPECT_TRUE(wait_until([&] { return is_mix_of(centre(show, 1), red, green); }));
    }
    show.key_on(1, "space");
    if (!options.empty()) {
      const bool mixing = wait_until([&] {
        const Rgb wide = centre(show, 0);
        return is_mix_of(wide, red, blue) && wide.b > 60 && wide.b < 200;
      });
      EXPECT_TRUE(mixing) << centre(show, 0);
      if (mixing) {
        EXPECT_EQ(centre(show, 1), green);
      }
    }
    EXPECT_TRUE(
        wait_until([&] { return centre(show, 0) == blue && centre(show, 1) == green; }, 20s));
    // A moment more for anything still to come.
    std::this_thread::sleep_for(500ms);
    std::vector<Image> screens;
    for (const MonitorRect& monitor : show.monitors()) screens.push_back(show.x().grab(monitor));
    return screens;
  };
  const std::vector<Image> faded = last_screen({"--fade=4"});
  const std::vector<Image> cut = last_screen({});
  ASSERT_EQ(faded.size(), cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_TRUE(faded[i] == cut[i]) << "monitor " << i;
}

}  // namespace
}  // namespace vitrine::display_test
