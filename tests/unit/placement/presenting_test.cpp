// Putting pictures on a slot: fitted to its monitor, and shown again.
#include "placement/presenting.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

TEST(FitForRegion, UsesTheRegionsMonitorAndTheShrinkSetting) {
  FakeShow fake({{1920, 1080}});
  const PictureRef big = std::make_shared<FakePicture>("big", Size{4000, 3000});
  ShowSettings shrink;
  ShowSettings full_size;
  full_size.shrink_to_fit = false;
  EXPECT_EQ(fit_for_region(fake.region(0), big, shrink)->size(), (Size{1440, 1080}));
  // The monitor, not the window: a window out of fullscreen still gets monitor-sized pictures.
  fake.surface(0).window_size = {800, 600};
  EXPECT_EQ(fit_for_region(fake.region(0), big, shrink)->size(), (Size{1440, 1080}));
  EXPECT_EQ(fit_for_region(fake.region(0), big, full_size), big);
}

TEST(FitForRegion, FitsToTheRegionsPartOfTheMonitor) {
  FakeSlots fake({{1920, 1080}}, Layout{std::nullopt, true, false, 0});
  ASSERT_EQ(fake.regions.region_count(), 3);  // the whole window, its left and right halves
  const PictureRef wide = std::make_shared<FakePicture>("wide", Size{4000, 3000});
  EXPECT_EQ(fit_for_region(fake.region(1), wide, {})->size(), (Size{960, 720}));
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
  EXPECT_EQ(fake.region(0).picture, fake.surface(0).shown);
  EXPECT_EQ(fake.region(0).path, "a");
  EXPECT_EQ(fake.region(0).placement.size(), 2u);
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
  EXPECT_FALSE(fake.region(0).path);
}

TEST(Caption, SaysTheNameTheDateOrBoth) {
  struct Case {
    Caption caption;
    std::optional<std::string> path;
    std::optional<std::string> taken;
    std::string expected;
  };
  const std::optional<std::string> none;
  const std::string when = "2024:05:17 14:03:22";
  const Case cases[] = {
      {Caption::none, "/p/a.jpg", when, ""},
      {Caption::name, "/p/a.jpg", when, "a.jpg"},
      {Caption::date, "/p/a.jpg", when, "2024-05-17 14:03"},
      {Caption::both, "/p/a.jpg", when, "a.jpg \u00b7 2024-05-17 14:03"},
      // No date, or none that is a real one: the date is left out.
      {Caption::date, "/p/a.jpg", none, ""},
      {Caption::both, "/p/a.jpg", none, "a.jpg"},
      {Caption::both, "/p/a.jpg", "0000:00:00 00:00:00", "a.jpg"},
      {Caption::date, "/p/a.jpg", "    :  :     :  :  ", ""},
      {Caption::date, "/p/a.jpg", "2024:13:01 10:00:00", ""},
      {Caption::date, "/p/a.jpg", "2024:02:00 10:00:00", ""},
      {Caption::date, "/p/a.jpg", "2024:02:01 24:00:00", ""},
      {Caption::date, "/p/a.jpg", "2024-02-01 10:00:00", ""},
      {Caption::date, "/p/a.jpg", "2024:02:01 10:00", ""},
      {Caption::date, "/p/a.jpg", "1999:12:31 23:59:59", "1999-12-31 23:59"},
      // Odd names are written as the program's messages write them; the folder never shows.
      {Caption::name, "/p/line\nfeed.jpg", none, "line\\nfeed.jpg"},
      {Caption::name, "/p/tab\there.png", none, "tab\\there.png"},
      {Caption::name, "/p/caf\xe9.jpg", none, "caf\\xe9.jpg"},
      {Caption::name, "/p/\xc3\xa9t\xc3\xa9 \xe2\x80\x94 1.jpg", none,
       "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 1.jpg"},
      {Caption::name, "/p/a b/-x.jpeg", none, "-x.jpeg"},
      {Caption::name, "relative.jpg", none, "relative.jpg"},
      {Caption::name, none, when, ""},
      {Caption::both, none, when, "2024-05-17 14:03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caption_text(c.caption, c.path, c.taken), c.expected)
        << static_cast<int>(c.caption) << " " << c.path.value_or("(no path)") << " "
        << c.taken.value_or("(no date)");
  }
}

TEST(Caption, TravelsWithItsPictureAndHidesAtFullSizeAndInPanMode) {
  FakeShow fake({{1920, 1080}, {1920, 1080}});
  fake.pictures.add("/p/a.jpg", {800, 600});
  fake.pictures.add("/p/b.jpg", {800, 600});
  fake.set_list({"/p/a.jpg", "/p/b.jpg"});
  fake.show.set_caption(Caption::name);
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  // b took a's place, and a moved on with its caption.
  EXPECT_EQ(fake.surface(0).shown_as.caption, "b.jpg");
  EXPECT_EQ(fake.surface(1).shown_as.caption, "a.jpg");
  EXPECT_TRUE(fake.surface(0).captions_shown && fake.surface(1).captions_shown);

  const struct {
    void (*toggle)(FakeShow&);
    const char* what;
  } toggles[] = {
      {[](FakeShow& f) { f.show.toggle_pan_mode(f.slot(0)); }, "pan mode"},
      {[](FakeShow& f) { f.show.toggle_shrink_to_fit(f.slot(1)); }, "full size"},
  };
  for (const auto& each : toggles) {
    each.toggle(fake);
    EXPECT_FALSE(fake.surface(0).captions_shown) << each.what;
    EXPECT_FALSE(fake.surface(1).captions_shown) << each.what;
    each.toggle(fake);
    EXPECT_TRUE(fake.surface(0).captions_shown) << each.what;
    EXPECT_TRUE(fake.surface(1).captions_shown) << each.what;
  }
  // Without the option there is nothing to say.
  fake.show.set_caption(Caption::none);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown_as.caption, "");
}

// A fade never outlives the next step, full size or pan mode; a re-show and pictures placed
// in pan mode are cut in.
TEST(Fade, EndsWithTheNextStepAndNeverPansOrReshows) {
  FakeShow fake({{1920, 1080}, {1920, 1080}});
  for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"a", "b", "c"});
  fake.show.set_fade(std::chrono::milliseconds(800));
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown_as.fade, std::chrono::milliseconds(800));
  const int before = fake.surface(1).fades_finished;
  fake.show.advance(Direction::forward);
  // Every monitor's fade ended before the step placed its pictures, which fade in again.
  EXPECT_EQ(fake.surface(1).fades_finished, before + 1);
  EXPECT_EQ(fake.surface(0).shown_as.fade, std::chrono::milliseconds(800));
  EXPECT_EQ(fake.surface(1).shown_as.fade, std::chrono::milliseconds(800));

  fake.show.toggle_shrink_to_fit(fake.slot(0));  // and the re-show of R
  EXPECT_EQ(fake.surface(1).fades_finished, before + 2);
  EXPECT_EQ(fake.surface(0).shown_as.fade, std::chrono::milliseconds(0));
  fake.show.toggle_shrink_to_fit(fake.slot(0));

  fake.show.toggle_pan_mode(fake.slot(1));
  EXPECT_EQ(fake.surface(0).fades_finished, before + 4);
  EXPECT_EQ(fake.surface(1).shown_as.fade, std::chrono::milliseconds(0));
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown_as.fade, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace vitrine::testing
