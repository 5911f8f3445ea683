// Places inside and across monitors: the halves of a monitor with --pairs and the key P,
// the quarters with --tiles=2x2, monitors side by side taken together with --span (and the
// width hidden between them with --bezel), and the blurred backdrop beside a picture with
// --background=blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// A run of pixels along a row of the screen that a namer calls the same: from `start` to
// the next run's start.
struct Run {
  int start = 0;
  std::string name;
  bool operator==(const Run&) const = default;
};

std::ostream& operator<<(std::ostream& out, const std::vector<Run>& runs) {
  out << "[";
  for (const Run& run : runs) out << " " << run.start << ":'" << run.name << "'";
  return out << " ]";
}

// The runs along `row`, a one-pixel-high grab, by the names `name_of` gives its colours.
std::vector<Run> runs_along(const Image& row, const std::function<std::string(Rgb)>& name_of) {
  std::vector<Run> runs;
  for (int x = 0; x < row.width(); ++x) {
    std::string name = name_of(row.pixel(x, 0));
    if (runs.empty() || runs.back().name != name) runs.push_back({x, std::move(name)});
  }
  return runs;
}

// Waits until the middle row of `monitor` reads as `expected`; on a timeout the last
// reading is in the failure message. Pictures shown at their own size have sharp edges,
// so the columns are exact.
::testing::AssertionResult wait_for_runs(RunningShow& show, int monitor,
                                         const std::function<std::string(Rgb)>& name_of,
                                         const std::vector<Run>& expected) {
  const MonitorRect& area = show.monitors().at(monitor);
  std::vector<Run> last;
  const bool seen = wait_until([&] {
    last = runs_along(show.x().grab({area.x, area.y + area.height / 2, area.width, 1}), name_of);
    return last == expected;
  });
  if (seen) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the middle row of monitor " << monitor << " reads " << last << ", expected "
         << expected;
}

// A band of a picture from the end of the one before it (or the left edge) up to the
// column `end`, in one colour.
struct Band {
  int end = 0;
  Rgb colour;
};

// Writes a PNG of `width` × `height` in upright `bands`, the last one ending at `width`, and
// returns its path.
std::string write_bands(const std::filesystem::path& path, int width, int height,
                        const std::vector<Band>& bands) {
  std::vector<Rgb> row;
  for (const Band& band : bands) row.resize(band.end, band.colour);
  std::vector<Rgb> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
  Image(width, height, std::move(pixels)).save_png(path);
  return path.string();
}

// The names of the pictures of `folder` at `points` of the screen, "" for the background.
std::vector<std::string> shown_at(RunningShow& show, const PictureFolder& folder,
                                  const std::vector<std::pair<int, int>>& points) {
  std::vector<std::string> names;
  for (const auto& [x, y] : points) names.push_back(folder.name_of(show.x().pixel(x, y)));
  return names;
}

// Waits until `look` gives `expected`, whatever it gives meanwhile: for the start, when
// new windows may show anything until they are first drawn.
::testing::AssertionResult wait_for_look(const std::function<std::vector<std::string>()>& look,
                                         const std::vector<std::string>& expected) {
  std::vector<std::string> last;
  if (wait_until([&] { return (last = look()) == expected; })) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure() << "the screen shows [";
  for (const std::string& name : last) result << " '" << name << "'";
  result << " ], expected [";
  for (const std::string& name : expected) result << " '" << name << "'";
  return result << " ]";
}

// One 1920x1080 monitor, or two side by side; the default layout comes back afterwards.
class Regions : public ::testing::Test {
 protected:
  static constexpr int width = 1920;
  static constexpr int height = 1080;
  void use_monitors(int count) { set_layout(row_of_monitors(count, width, height)); }

 private:
  LayoutRestorer m_restore;
};

// Tall pictures are shown as large on a half of a landscape monitor as on all of it, so
// with pairs they go side by side: each new one takes the left half and pushes the one
// there to the right half, and the one on the right half leaves. Each stands centred in
// its half, at its own size, with the monitor's middle between them dark.
TEST_F(Regions, PairsShowTallPicturesSideBySide) {
  use_monitors(1);
  PictureFolder folder;
  for (const char* name : {"a.png", "b.png", "c.png"}) folder.add(name, 600, 1000);
  const std::vector<std::string> order = folder.listing_order();
  // The slideshow's clock never strikes within the test: only the keys move it on.
  RunningShow show({"--interval=600", "--pairs", folder.path().string()});
  // The left half's centre, the monitor's centre and the right half's centre.
  const auto look = [&] { return shown_at(show, folder, {{480, 540}, {960, 540}, {1440, 540}}); };
  ASSERT_TRUE(wait_for_look(look, {order[0], "", ""}));

  show.key_on(0, "space");
  ASSERT_TRUE(wait_for_change(look, {order[0], "", ""}, {order[1], "", order[0]}));
  show.key_on(0, "space");
  ASSERT_TRUE(wait_for_change(look, {order[1], "", order[0]}, {order[2], "", order[1]}));
  EXPECT_TRUE(wait_for_runs(
      show, 0, [&](Rgb colour) { return folder.name_of(colour); },
      {{0, ""}, {180, order[2]}, {780, ""}, {1140, order[1]}, {1740, ""}}));
}

// P on a show started without pairs turns them on, says so in a notice, and the next tall
// pictures go side by side; the picture shown on the whole monitor before leaves when the
// first of them comes. P once more turns them off: the next picture takes the whole
// monitor again.
TEST_F(Regions, KeyPTurnsPairsOnAndOff) {
  use_monitors(1);
  PictureFolder folder;
  for (const char* name : {"a.png", "b.png", "c.png"}) folder.add(name, 600, 1000);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", folder.path().string()});
  const auto look = [&] { return shown_at(show, folder, {{480, 540}, {960, 540}, {1440, 540}}); };
  ASSERT_TRUE(wait_for_look(look, {"", order[0], ""}));
  ASSERT_EQ(show.notice_light(0), 0.0);

  show.key_on(0, "p");
  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) > 0.002; }, 5s)) << "no notice";
  show.key_on(0, "space");
  ASSERT_TRUE(wait_for_change(look, {"", order[0], ""}, {order[1], "", ""}));
  show.key_on(0, "space");
  ASSERT_TRUE(wait_for_change(look, {order[1], "", ""}, {order[2], "", order[1]}));

  show.key_on(0, "p");
  show.key_on(0, "space");
  EXPECT_TRUE(wait_for_look(look, {"", order[0], ""}));
}

// Four small pictures are shown as large on a quarter as on the whole monitor, so with
// tiles of 2x2 each new one takes the top left quarter and the others move on one quarter
// in reading order: after four steps the four quarters show the four pictures, the newest
// first.
TEST_F(Regions, TilesFillTheQuartersOnePerStep) {
  use_monitors(1);
  PictureFolder folder;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) folder.add(name, 400, 300);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", "--tiles=2x2", folder.path().string()});
  const auto look = [&] {
    return shown_at(show, folder, {{480, 270}, {1440, 270}, {480, 810}, {1440, 810}});
  };
  ASSERT_TRUE(wait_for_look(look, {order[0], "", "", ""}));
  std::vector<std::string> before = {order[0], "", "", ""};
  for (int step = 1; step < 4; ++step) {
    const std::vector<std::string> after = {order[step], before[0], before[1], before[2]};
    show.key_on(0, "space");
    ASSERT_TRUE(wait_for_change(look, before, after)) << "at step " << step;
    before = after;
  }
}

// A panorama of 3000x1000, green on its left half and magenta on its right, with a blue
// line 20 pixels wide from its column 1600: shown at its own size across two monitors,
// centred on their width together with the bezel's hidden width between them. The left
// monitor shows the green half, the right one the magenta half and the line; the bezel
// hides as many of the picture's columns as it is wide, so the right monitor's part starts
// that much further into the picture than where the left monitor's part ends.
// Then an ordinary photo of 6000x4000, which shows no larger across the two than on one,
// goes on the first monitor alone and pushes the panorama off the screen.
TEST_F(Regions, SpanShowsAPanoramaAcrossMonitorsWithTheBezelHidden) {
  use_monitors(2);
  const Rgb green{40, 170, 60};
  const Rgb magenta{220, 40, 200};
  const Rgb blue{30, 90, 200};
  constexpr int picture_width = 3000;
  constexpr int picture_height = 1000;
  constexpr int line = 1600;
  constexpr int line_width = 20;

  // The photo's colour is none of the panorama's.
  PictureFolder folder(3);
  const std::string panorama =
      write_bands(folder.file("panorama.png"), picture_width, picture_height,
                  {{picture_width / 2, green},
                   {line, magenta},
                   {line + line_width, blue},
                   {picture_width, magenta}});
  const std::string photo = folder.add("photo.jpg", 6000, 4000);
  const Rgb photo_colour = folder.colour_of("photo.jpg");

  const auto name_of = [&](Rgb colour) -> std::string {
    if (is_window_background(colour)) return "";
    if (near(colour, green, 12)) return "green";
    if (near(colour, magenta, 12)) return "magenta";
    if (near(colour, blue, 12)) return "line";
    return "?";
  };

  for (const int bezel : {0, 100}) {
    SCOPED_TRACE("bezel " + std::to_string(bezel));
    // Where the picture starts on the left monitor, and its column at the right monitor's
    // first column.
    const int left = (2 * width + bezel - picture_width) / 2;
    const int right_from = width + bezel - left;
    const int right_end = picture_width - right_from;  // its last column on the right monitor

    RunningShow show({"--interval=600", "--span", "--bezel=" + std::to_string(bezel), panorama,
                      photo});
    EXPECT_TRUE(wait_for_runs(show, 0, name_of, {{0, ""}, {left, "green"}}));
    EXPECT_TRUE(wait_for_runs(show, 1, name_of,
                              {{0, "magenta"},
                               {line - right_from, "line"},
                               {line + line_width - right_from, "magenta"},
                               {right_end, ""}}));

    show.key_on(0, "space");
    EXPECT_TRUE(show.wait_for_size(0, photo_colour, 1620, 1080));
    double dark = 0;
    EXPECT_TRUE(wait_until([&] {
      dark = show.x().grab(show.monitors().at(1)).fraction_near({0, 0, 0}, 19);
      return dark == 1.0;
    })) << "the right monitor is dark on " << dark << " of its pixels";
  }
}

// The bands beside a tall picture on a landscape monitor are black by default; with
// --background=blur they show the picture blurred and darkened, scaled to cover the
// monitor. The picture's left half is orange and its right half blue, so the band on its
// left is dark orange and the one on its right dark blue.
TEST_F(Regions, BlurredBackdropBesideALetterboxedPicture) {
  use_monitors(1);
  const Rgb orange{240, 130, 30};
  const Rgb blue{30, 90, 200};
  PictureFolder folder;
  const std::string tall =
      write_bands(folder.file("tall.png"), 600, 1000, {{300, orange}, {600, blue}});
  // Beside the picture, which stands from column 660 to 1260.
  const Rect left_band{100, 240, 400, 600};
  const Rect right_band{1420, 240, 400, 600};
  const auto picture_shown = [&](RunningShow& show) {
    return wait_until([&] {
      return near(show.x().pixel(800, 540), orange, 12) && near(show.x().pixel(1100, 540), blue, 12);
    });
  };

  {
    RunningShow show({"--interval=600", tall});
    ASSERT_TRUE(picture_shown(show));
    EXPECT_EQ(show.x().grab(left_band).fraction_near({0, 0, 0}, 19), 1.0);
    EXPECT_EQ(show.x().grab(right_band).fraction_near({0, 0, 0}, 19), 1.0);
  }

  RunningShow show({"--interval=600", "--background=blur", tall});
  ASSERT_TRUE(picture_shown(show));
  // Whether `band` shows `colour`, darker: not black, less bright, and of the colour once
  // brought up to its brightness.
  Rgb seen;
  const auto darker = [&](const Rect& band, Rgb colour) {
    seen = show.x().grab(band).mean();
    const int brightness = seen.r + seen.g + seen.b;
    const int full = colour.r + colour.g + colour.b;
    if (brightness < 60 || brightness * 10 > full * 9) return false;
    const auto lifted = [&](std::uint8_t channel) {
      return static_cast<std::uint8_t>(std::min(255, channel * full / brightness));
    };
    return near({lifted(seen.r), lifted(seen.g), lifted(seen.b)}, colour, 20);
  };
  EXPECT_TRUE(wait_until([&] { return darker(left_band, orange); }, 5s))
      << "the left band shows " << seen << " beside the picture's " << orange;
  EXPECT_TRUE(wait_until([&] { return darker(right_band, blue); }, 5s))
      << "the right band shows " << seen << " beside the picture's " << blue;
}

}  // namespace
}  // namespace vitrine::display_test
