// Pictures of the show for its README: the demo pictures on the two-monitor layout, in
// each placement mode after a few steps, with a notice, and with the options windows; and
// pictures like them in pairs, in tiles and across a span of monitors. The test checks
// that each key changed the screen and leaves the pictures in the build's screenshots
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "picture_maker.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

class ReadmePictures : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(VITRINE_SCREENSHOTS_PATH); }
  void TearDown() override { maker::release_font_caches(); }

  // Starts the show of `args` on `monitors`, or on the default layout.
  void start(std::vector<std::string> args,
             const std::optional<std::vector<MonitorRect>>& monitors = std::nullopt) {
    if (monitors) {
      m_restore.emplace();
      set_layout(*monitors);
    }
    // The slideshow's clock never strikes: only the keys move the show on.
    args.insert(args.begin(), "--interval=86400");
    m_show = std::make_unique<RunningShow>(args);
    for (const MonitorRect& monitor : m_show->monitors()) {
      m_area.width = std::max(m_area.width, monitor.x + monitor.width);
      m_area.height = std::max(m_area.height, monitor.y + monitor.height);
    }
  }
  // Writes a picture in the demo set's labelled style into the demo folder, a PNG or a JPEG
  // by the ending of `name`.
  std::string labelled(const std::string& name, int width, int height, maker::Rgb background,
                       const std::string& label) {
    maker::PictureSpec spec = maker::plain_spec(
        width, height, name.ends_with(".png") ? maker::Format::png : maker::Format::jpeg);
    spec.style = maker::Style::labelled;
    spec.background = background;
    spec.label = label;
    const std::string path = m_demo.file(name);
    EXPECT_TRUE(maker::write_picture(path, spec)) << path;
    return path;
  }

  // A few lines across the whole layout: enough to tell one screen from another, and
  // quick to read.
  std::vector<Image> sample() {
    std::vector<Image> lines;
    for (int percent : {20, 50, 80, 95})
      lines.push_back(m_show->x().grab({0, m_area.height * percent / 100, m_area.width, 1}));
    return lines;
  }
  // The screen once it has stayed the same for two seconds: longer than a large demo
  // picture takes to decode in a sanitizer build, and than a notice takes to fade.
  Image settled() {
    std::vector<Image> last = sample();
    for (int tries = 0; tries < 15; ++tries) {
      std::this_thread::sleep_for(2s);
      std::vector<Image> now = sample();
      if (now == last) return m_show->x().grab(m_area);
      last = std::move(now);
    }
    ADD_FAILURE() << "the screen never settled";
    return m_show->x().grab(m_area);
  }
  // Presses `key` on monitor 0 and returns the screen once it differs from `before`. These
  // are pictures, not a test of the keys: a key that seems lost is pressed once more.
  Image after_key(const char* key, const Image& before) {
    Image now;
    const auto changed = [&] {
      now = m_show->x().grab(m_area);
      return !(now == before);
    };
    m_show->key_on(0, key);
    if (wait_until(changed, 10s, 200ms)) return now;
    m_show->key_on(0, key);
    EXPECT_TRUE(wait_until(changed, 20s, 200ms)) << "pressing " << key << " changed nothing";
    return now;
  }
  void save(const Image& image, const char* name) {
    image.save_png(std::filesystem::path(VITRINE_SCREENSHOTS_PATH) / name);
  }

  PictureFolder m_demo;
  // The layout comes back after the show has ended.
  std::optional<LayoutRestorer> m_restore;
  std::unique_ptr<RunningShow> m_show;
  Rect m_area{0, 0, 0, 0};
};

TEST_F(ReadmePictures, OfEachModeANoticeAndTheOptions) {
  ASSERT_TRUE(maker::write_demo_set(m_demo.path().string()));
  start({m_demo.path().string()});
  Image screen = settled();
  for (int step = 0; step < 2; ++step) {
    after_key("space", screen);
    screen = settled();
  }
  save(screen, "mode1.png");

  // The notice shows at once: the key places nothing.
  save(after_key("2", screen), "notice.png");
  screen = settled();
  for (int step = 0; step < 2; ++step) {
    after_key("space", screen);
    screen = settled();
  }
  save(screen, "mode2.png");

  after_key("3", screen);
  screen = settled();
  for (int step = 0; step < 2; ++step) {
    after_key("space", screen);
    screen = settled();
  }
  save(screen, "mode3.png");

  after_key("o", screen);
  save(settled(), "options.png");
}

// Pairs on the two-monitor layout: two portrait pictures side by side on the wide monitor,
// two landscape ones one above the other on the portrait monitor. Each new one takes the
// first half that suits it and pushes the one there on to the other half.
TEST_F(ReadmePictures, OfPairs) {
  start({"--pairs", labelled("portrait-1.jpg", 1000, 1400, {190, 110, 80}, "Portrait 1"),
         labelled("landscape-1.jpg", 1000, 700, {70, 110, 160}, "Landscape 1"),
         labelled("portrait-2.jpg", 1000, 1400, {200, 130, 150}, "Portrait 2"),
         labelled("landscape-2.jpg", 1000, 700, {118, 160, 120}, "Landscape 2")});
  Image screen = settled();
  for (int step = 0; step < 3; ++step) {
    after_key("space", screen);
    screen = settled();
  }
  save(screen, "pairs.png");
}

// Tiles of 3x2 on the two-monitor layout: six small pictures on the six tiles of the wide
// monitor, the newest at the top left, and a tall one that suits only the portrait
// monitor. The small ones are given last first, so that "Small 1" is the newest.
TEST_F(ReadmePictures, OfTiles) {
  start({"--tiles=3x2", labelled("tall.jpg", 900, 1600, {110, 125, 60}, "Tall"),
         labelled("small-6.jpg", 720, 540, {130, 80, 130}, "Small 6"),
         labelled("small-5.jpg", 800, 450, {60, 140, 140}, "Small 5"),
         labelled("small-4.png", 500, 700, {240, 190, 150}, "Small 4"),
         labelled("small-3.jpg", 700, 700, {215, 180, 80}, "Small 3"),
         labelled("small-2.png", 640, 480, {170, 160, 210}, "Small 2"),
         labelled("small-1.jpg", 800, 600, {70, 110, 160}, "Small 1")});
  Image screen = settled();
  for (int step = 0; step < 6; ++step) {
    after_key("space", screen);
    screen = settled();
  }
  save(screen, "tiles.png");
}

// A span of three monitors side by side: a panorama across all three, larger than any one
// of them could show it.
TEST_F(ReadmePictures, OfASpan) {
  start({"--span", labelled("panorama.jpg", 6000, 1500, {120, 170, 210}, "Panorama")},
        row_of_monitors(3, 1920, 1080));
  save(settled(), "span.png");
}

}  // namespace
}  // namespace vitrine::display_test
