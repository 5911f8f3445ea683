// Pictures of the show for its README: the demo pictures on the two-monitor layout, in
// each placement mode after a few steps, with a notice, and with the options windows. The
// test checks that each key changed the screen and leaves the pictures in the build's
// screenshots folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
  void SetUp() override {
    std::filesystem::create_directories(VITRINE_SCREENSHOTS_PATH);
    ASSERT_TRUE(maker::write_demo_set(m_demo.path().string()));
    // The slideshow's clock never strikes: only the keys move the show on.
    m_show = std::make_unique<RunningShow>(
        std::vector<std::string>{"--interval=86400", m_demo.path().string()});
    for (const MonitorRect& monitor : m_show->monitors()) {
      m_area.width = std::max(m_area.width, monitor.x + monitor.width);
      m_area.height = std::max(m_area.height, monitor.y + monitor.height);
    }
  }
  void TearDown() override { maker::release_font_caches(); }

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
  std::unique_ptr<RunningShow> m_show;
  Rect m_area{0, 0, 0, 0};
};

TEST_F(ReadmePictures, OfEachModeANoticeAndTheOptions) {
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

}  // namespace
}  // namespace vitrine::display_test
