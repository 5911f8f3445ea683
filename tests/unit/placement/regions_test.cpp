// Regions: the halves and tiles of a monitor and the spans of monitors side by side, with
// pictures placed on them by best fit and moved on by the cascade, in the three modes.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "placement/best_fit.hpp"
#include "placement/regions.hpp"

namespace vitrine::testing {
namespace {

const Size full_hd{1920, 1080};
const Size portrait_hd{1080, 1920};

// What a window shows: each picture with the area it stands in, oldest first.
std::string screen(const FakeSurface& surface) {
  std::string text;
  for (const FakeSurface::Item& item : surface.items) {
    if (!text.empty()) text += " ";
    text += name_of(item.picture) + "@" + std::to_string(item.area.x) + "," +
            std::to_string(item.area.y) + "," + std::to_string(item.area.width) + "x" +
            std::to_string(item.area.height);
  }
  return text;
}

// What the pixel at the centre of each cell of a columns x rows grid over window
// `position` shows, row by row.
std::vector<std::string> cell_centres(const FakeShow& fake, int position, int columns, int rows) {
  const FakeSurface& surface = fake.surface(position);
  std::vector<std::string> names;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      names.push_back(surface.name_at(surface.window_size.width * (2 * column + 1) / (2 * columns),
                                      surface.window_size.height * (2 * row + 1) / (2 * rows)));
  return names;
}

TEST(Regions, EachLayoutOffersItsPlacesInTableOrder) {
  struct Case {
    const char* what;
    std::vector<FakeMonitor> monitors;
    Layout layout;
    int regions;
  };
  const std::vector<Case> cases = {
      {"nothing split", {{full_hd, {}}, {full_hd, {1920, 0}}}, {}, 2},
      {"pairs", {{full_hd, {}}, {portrait_hd, {1920, 0}}}, pairs(), 6},
      // 3x2: 6 cells, 3 columns of two, 3 rows of ... every rectangle of whole cells.
      {"tiles 3x2", {{full_hd, {}}}, tiles(3, 2), 18},
      {"tiles 4x4", {{full_hd, {}}}, tiles(4, 4), 100},
      // Three in a row: AB, ABC, BC.
      {"span of three", {{full_hd, {}}, {full_hd, {1920, 0}}, {full_hd, {3840, 0}}}, spans(), 6},
      {"stacked", {{full_hd, {}}, {full_hd, {0, 1080}}}, spans(), 3},
      // Another scale, another height, another top edge: no span.
      {"mixed scales",
       {{full_hd, {}}, {{3840, 2160}, {1920, 0, 2}}, {{1920, 1200}, {3840, 0}}, {full_hd, {5760, 10}}},
       spans(),
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeShow fake(c.monitors, c.layout);
    EXPECT_EQ(fake.show.regions().region_count(), c.regions);
    // Each monitor's whole window comes first among its regions.
    EXPECT_TRUE(fake.region(0).is_whole());
  }
}

TEST(Regions, PairsSplitAcrossTheLongerSide) {
  FakeShow fake({{full_hd, {}}, {portrait_hd, {1920, 0}}}, pairs());
  const auto area = [&](int position) {
    const Region& region = fake.region(position);
    return area_on(region, *region.slots.front(), 0);
  };
  EXPECT_EQ(area(1), (Area{0, 0, 960, 1080}));   // left
  EXPECT_EQ(area(2), (Area{960, 0, 960, 1080}));  // right
  EXPECT_EQ(area(4), (Area{0, 0, 1080, 960}));   // top
  EXPECT_EQ(area(5), (Area{0, 960, 1080, 960}));  // bottom
}

// The places a picture may go to: a half only where it shows as large as on the whole
// monitor, a span only where it shows larger than on each of its monitors.
TEST(Regions, APlaceIsOfferedOnlyWhereThePictureShowsAsLarge) {
  struct Case {
    const char* what;
    std::vector<FakeMonitor> monitors;
    Layout layout;
    bool shrink_to_fit;
    Size picture;
    std::vector<int> best;  // sorted as the cascade takes them
  };
  const std::vector<FakeMonitor> row = {{full_hd, {}}, {full_hd, {1920, 0}}, {full_hd, {3840, 0}}};
  const std::vector<Case> cases = {
      // Regions of one landscape monitor with pairs: 0 whole, 1 left, 2 right.
      {"tall picture", {{full_hd, {}}}, pairs(), true, {1080, 1920}, {1, 2, 0}},
      {"landscape photo", {{full_hd, {}}}, pairs(), true, {4000, 3000}, {0}},
      {"small picture", {{full_hd, {}}}, pairs(), true, {400, 300}, {1, 2, 0}},
      {"full size", {{full_hd, {}}}, pairs(), false, {1080, 1920}, {0}},
      // A portrait monitor: 0 whole, 1 top, 2 bottom.
      {"wide picture on a portrait monitor", {{portrait_hd, {}}}, pairs(), true, {4000, 2000}, {1, 2, 0}},
      // Three in a row: 0, 1, 2 the monitors, 3 AB, 4 ABC, 5 BC.
      {"panorama", row, spans(), true, {8000, 2000}, {4}},
      {"ordinary photo", row, spans(), true, {6000, 4000}, {0, 1, 2}},
      {"tall picture beside a span", row, spans(), true, {1000, 3000}, {0, 1, 2}},
      {"panorama at full size", row, spans(), false, {8000, 2000}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeShow fake(c.monitors, c.layout);
    ShowSettings settings;
    settings.layout = c.layout;
    settings.shrink_to_fit = c.shrink_to_fit;
    const Places places = places_of(fake.show.regions(), settings);
    std::vector<std::size_t> best = best_fit_positions(places, c.picture);
    sort_by_area(places, best);
    EXPECT_EQ(std::vector<int>(best.begin(), best.end()), c.best);
  }
}

// One landscape monitor with pairs: each tall picture takes the left half and pushes the
// one there to the right; the one on the right, whose next place is the whole window that
// overlaps both halves just filled, leaves.
TEST(Regions, TallPicturesStandSideBySideAndPushEachOtherAlong) {
  for (const PlacementMode mode : {PlacementMode::MODE_CASCADE, PlacementMode::MODE_BATCH}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FakeShow fake({{full_hd, {}}}, pairs());
    for (const char* name : {"red", "blue", "green"}) fake.pictures.add(name, {1080, 1920});
    fake.set_list({"red", "blue", "green"});
    fake.show.set_mode(mode);
    if (mode == PlacementMode::MODE_CASCADE) {
      const std::vector<std::vector<std::string>> halves = {
          {"red", ""}, {"blue", "red"}, {"green", "blue"}, {"red", "green"}};
      for (const auto& expected : halves) {
        fake.show.advance(Direction::forward);
        EXPECT_EQ(cell_centres(fake, 0, 2, 1), expected);
      }
      // Each is fitted to its half as it would be to the whole window.
      EXPECT_EQ(screen(fake.surface(0)), "red@0,0,960x1080 green@960,0,960x1080");
      EXPECT_EQ(fake.surface(0).items.front().picture->size(), (Size{607, 1080}));
      EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"", "red", "green"}));
    } else {
      // Two pictures a step, one for each half; the cursor's file on the left.
      fake.show.advance(Direction::forward);
      EXPECT_EQ(cell_centres(fake, 0, 2, 1), (std::vector<std::string>{"red", "blue"}));
      fake.show.advance(Direction::forward);
      EXPECT_EQ(cell_centres(fake, 0, 2, 1), (std::vector<std::string>{"blue", "green"}));
      EXPECT_TRUE(fake.show.carry_over().empty());
    }
  }
}

TEST(Regions, APictureOnTheWholeWindowDisplacesBothHalves) {
  FakeShow fake({{full_hd, {}}}, pairs());
  fake.pictures.add("tall-1", {1080, 1920});
  fake.pictures.add("tall-2", {1080, 1920});
  fake.pictures.add("wide", {4000, 3000});
  fake.set_list({"tall-1", "tall-2", "wide", "tall-1"});
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  ASSERT_EQ(cell_centres(fake, 0, 2, 1), (std::vector<std::string>{"tall-2", "tall-1"}));
  // The landscape photo takes the whole window; both tall pictures' further places overlap
  // it, so they leave.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "wide@0,0,1920x1080");
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"wide", "", ""}));
  // A tall one on the left half displaces it; its list held the whole window only.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(cell_centres(fake, 0, 2, 1), (std::vector<std::string>{"tall-1", ""}));
}

TEST(Regions, APortraitMonitorShowsTwoLandscapesOneAboveTheOther) {
  FakeShow fake({{portrait_hd, {}}}, pairs());
  for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {4000, 2000});
  fake.set_list({"a", "b", "c"});
  const std::vector<std::vector<std::string>> halves = {{"a", ""}, {"b", "a"}, {"c", "b"}};
  for (const auto& expected : halves) {
    fake.show.advance(Direction::forward);
    EXPECT_EQ(cell_centres(fake, 0, 1, 2), expected);
  }
  EXPECT_EQ(fake.surface(0).items.back().picture->size(), (Size{1080, 540}));
}

// A living collage: six small pictures fill the six cells of a 3x2 grid, one a step, then
// each new one pushes the others one cell along and the oldest leaves.
TEST(Regions, ATileGridFillsOverSixStepsAndThenMovesAlong) {
  FakeShow fake({{full_hd, {}}}, tiles(3, 2));
  std::vector<std::string> names;
  for (int index = 1; index <= 8; ++index) {
    names.push_back("p" + std::to_string(index));
    fake.pictures.add(names.back(), {400, 300});
  }
  fake.set_list(names);
  const std::vector<std::vector<std::string>> steps = {
      {"p1", "", "", "", "", ""},
      {"p2", "p1", "", "", "", ""},
      {"p3", "p2", "p1", "", "", ""},
      {"p4", "p3", "p2", "p1", "", ""},
      {"p5", "p4", "p3", "p2", "p1", ""},
      {"p6", "p5", "p4", "p3", "p2", "p1"},
      {"p7", "p6", "p5", "p4", "p3", "p2"},
      {"p8", "p7", "p6", "p5", "p4", "p3"},
  };
  for (std::size_t index = 0; index < steps.size(); ++index) {
    SCOPED_TRACE("step " + std::to_string(index + 1));
    fake.show.advance(Direction::forward);
    EXPECT_EQ(cell_centres(fake, 0, 3, 2), steps[index]);
  }
  EXPECT_EQ(fake.surface(0).items.size(), 6u);
}

TEST(Regions, FourSmallPicturesFillTheQuartersInEveryMode) {
  for (const PlacementMode mode :
       {PlacementMode::MODE_CASCADE, PlacementMode::MODE_BATCH}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FakeShow fake({{full_hd, {}}}, tiles(2, 2));
    std::vector<std::string> names = {"q1", "q2", "q3", "q4"};
    for (const std::string& name : names) fake.pictures.add(name, {400, 300});
    fake.set_list(names);
    fake.show.set_mode(mode);
    const int steps = mode == PlacementMode::MODE_BATCH ? 1 : 4;
    for (int step = 0; step < steps; ++step) fake.show.advance(Direction::forward);
    std::vector<std::string> shown = cell_centres(fake, 0, 2, 2);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, names);
  }
}

// In the all-best mode a picture shows once on each monitor, on the first of its best
// places there; nothing moves, and what stood under it leaves.
TEST(Regions, AllBestShowsAPictureOncePerMonitor) {
  FakeShow fake({{full_hd, {}}, {full_hd, {1920, 0}}}, pairs());
  fake.pictures.add("tall", {1080, 1920});
  fake.pictures.add("wide", {4000, 3000});
  fake.set_list({"wide", "tall"});
  fake.show.set_mode(PlacementMode::MODE_ALL_BEST);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "wide@0,0,1920x1080");
  EXPECT_EQ(screen(fake.surface(1)), "wide@0,0,1920x1080");
  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "tall@0,0,960x1080");
  EXPECT_EQ(screen(fake.surface(1)), "tall@0,0,960x1080");
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"", "tall", "", "", "tall", ""}));
}

// Three monitors in a row: a panorama goes across all three, each showing its part; an
// ordinary photo and a tall picture take one monitor each, and the panorama, which
// overlaps them, leaves.
TEST(Regions, APanoramaSpansTheRowAndEachMonitorShowsItsPart) {
  FakeShow fake({{full_hd, {}}, {full_hd, {1920, 0}}, {full_hd, {3840, 0}}}, spans(40));
  fake.pictures.add("panorama", {8000, 2000});
  fake.pictures.add("photo", {6000, 4000});
  fake.pictures.add("tall", {1000, 3000});
  fake.set_list({"panorama", "photo", "tall"});
  fake.show.advance(Direction::forward);
  // 5760 + 2 x 40 pixels wide together, the picture fitted to 4320 x 1080.
  EXPECT_EQ(screen(fake.surface(0)), "panorama@0,0,5840x1080");
  EXPECT_EQ(screen(fake.surface(1)), "panorama@-1960,0,5840x1080");
  EXPECT_EQ(screen(fake.surface(2)), "panorama@-3920,0,5840x1080");
  EXPECT_EQ(fake.surface(0).items.front().picture->size(), (Size{4320, 1080}));
  // Its parts fade in step.
  EXPECT_EQ(fake.surface(0).shown_as.fade_start_us, fake.surface(2).shown_as.fade_start_us);

  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "photo@0,0,1920x1080");
  EXPECT_EQ(screen(fake.surface(1)), "");
  EXPECT_EQ(screen(fake.surface(2)), "");
  fake.show.advance(Direction::forward);
  EXPECT_EQ((std::vector<std::string>{screen(fake.surface(0)), screen(fake.surface(1))}),
            (std::vector<std::string>{"tall@0,0,1920x1080", "photo@0,0,1920x1080"}));
}

TEST(Regions, AClosedWindowTakesItsRegionsAndItsSpansAlong) {
  FakeShow fake({{full_hd, {}}, {full_hd, {1920, 0}}}, spans());
  fake.pictures.add("panorama", {8000, 2000});
  fake.set_list({"panorama"});
  fake.show.advance(Direction::forward);
  ASSERT_EQ(screen(fake.surface(1)), "panorama@-1920,0,3840x1080");
  fake.show.on_window_destroy(fake.slot(0));
  EXPECT_EQ(fake.show.regions().region_count(), 1);
  EXPECT_EQ(screen(fake.surface(0)), "");
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{""}));
}

// With pairs turned off, the newest picture of a monitor's halves takes its whole window,
// where it shows as large; the other leaves.
TEST(Regions, TurningPairsOffLeavesTheNewestHalfOnTheWholeWindow) {
  FakeShow fake({{full_hd, {}}, {full_hd, {1920, 0}}}, pairs());
  fake.pictures.add("tall-1", {1080, 1920});
  fake.pictures.add("tall-2", {1080, 1920});
  fake.pictures.add("wide", {4000, 3000});
  fake.set_list({"wide", "tall-1", "tall-2"});
  for (int step = 0; step < 3; ++step) fake.show.advance(Direction::forward);
  ASSERT_EQ(screen(fake.surface(0)), "tall-2@0,0,960x1080 tall-1@960,0,960x1080");
  EXPECT_FALSE(fake.show.toggle_split());
  EXPECT_EQ(fake.show.regions().region_count(), 2);
  EXPECT_EQ(screen(fake.surface(0)), "tall-2@0,0,1920x1080");
  EXPECT_EQ(fake.surface(0).items.front().picture->size(), (Size{607, 1080}));
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"tall-2", "wide"}));
  // The whole windows keep theirs.
  EXPECT_EQ(screen(fake.surface(1)), "wide@0,0,1920x1080");
  EXPECT_TRUE(fake.show.toggle_split());
  EXPECT_EQ(fake.show.regions().region_count(), 6);
  EXPECT_EQ(fake.regions_shown(),
            (std::vector<std::string>{"tall-2", "", "", "wide", "", ""}));
}

// Batch mode counts one picture for each cell of every monitor; what a step's later
// pictures push off the screen is carried over to the next step.
TEST(Regions, BatchCarriesOverWhatDidNotFindAPlace) {
  FakeShow fake({{full_hd, {}}}, pairs());
  fake.pictures.add("wide-1", {4000, 3000});
  fake.pictures.add("wide-2", {4000, 3000});
  fake.pictures.add("tall", {1080, 1920});
  fake.set_list({"wide-1", "wide-2", "tall"});
  fake.show.set_mode(PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);  // wide-1 and wide-2, both for the whole window
  EXPECT_EQ(screen(fake.surface(0)), "wide-1@0,0,1920x1080");
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  EXPECT_EQ(fake.show.carry_over()[0].path, "wide-2");
  // One new file beside the carried one: the cursor's, wide-2 again.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "wide-2@0,0,1920x1080");
  EXPECT_TRUE(fake.show.carry_over().empty());
  // Onto tall: wide-1 takes the whole window, then tall the left half, which displaces
  // wide-1, whose one place overlaps it: wide-1 waits for the next step.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(screen(fake.surface(0)), "tall@0,0,960x1080");
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  EXPECT_EQ(fake.show.carry_over()[0].path, "wide-1");
}

// R and A show the cursor's file again where the window shows it; at full size, which no
// half is offered for, on the whole window.
TEST(Regions, KeysShowTheFileAgainInItsHalfOrOnTheWholeWindow) {
  FakeShow fake({{full_hd, {}}}, pairs());
  fake.pictures.add("tall-1", {1080, 1920});
  fake.pictures.add("tall-2", {1080, 1920});
  fake.set_list({"tall-1", "tall-2"});
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  ASSERT_EQ(cell_centres(fake, 0, 2, 1), (std::vector<std::string>{"tall-2", "tall-1"}));
  fake.show.toggle_pan_mode(fake.slot(0));
  EXPECT_EQ(screen(fake.surface(0)), "tall-1@960,0,960x1080 tall-2@0,0,960x1080");
  fake.show.toggle_pan_mode(fake.slot(0));
  fake.show.toggle_shrink_to_fit(fake.slot(0));
  EXPECT_EQ(screen(fake.surface(0)), "tall-2@0,0,1920x1080");
  EXPECT_EQ(fake.surface(0).items.front().picture->size(), (Size{1080, 1920}));
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"tall-2", "", ""}));
}

// Monitors that move one after the other, as when the display is laid out anew, keep the
// span they form before and after.
TEST(Regions, MonitorsMovingTogetherKeepTheirSpan) {
  FakeShow fake({{full_hd, {}}, {full_hd, {1920, 0}}}, spans());
  fake.pictures.add("panorama", {8000, 2000});
  fake.set_list({"panorama", "panorama"});
  fake.show.advance(Direction::forward);
  ASSERT_EQ(screen(fake.surface(1)), "panorama@-1920,0,3840x1080");
  // A monitor joins on the left: the two move right, one at a time.
  fake.show.move_monitor(fake.slot(0), {1920, 0, 1});
  fake.show.move_monitor(fake.slot(1), {3840, 0, 1});
  EXPECT_EQ(screen(fake.surface(0)), "panorama@0,0,3840x1080");
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.show.regions().region_count(), 3);
  EXPECT_EQ(screen(fake.surface(1)), "panorama@-1920,0,3840x1080");
}

// A window too small for some of its parts to hold a pixel offers those to nothing: a
// column of 4 over 3 pixels has none, the others one each.
TEST(Regions, PartsWithoutAPixelAreNotOffered) {
  FakeShow fake({{{3, 3}, {}}}, tiles(4, 4));
  fake.pictures.add("thin", {1, 100});
  fake.set_list({"thin", "thin", "thin", "thin"});
  for (int step = 0; step < 4; ++step) fake.show.advance(Direction::forward);
  // Three columns of a pixel each, the fourth picture pushing the oldest off.
  ASSERT_EQ(fake.surface(0).items.size(), 3u);
  for (const FakeSurface::Item& item : fake.surface(0).items)
    EXPECT_EQ((Size{item.area.width, item.area.height}), (Size{1, 3}));
}

// A picture of the all-best mode keeps naming its own file when it is shown again, also
// though its region keeps the path of its last cascade.
TEST(Regions, AllBestPicturesKeepTheirCaptionWhenLaidOutAgain) {
  FakeShow fake({{full_hd, {}}}, pairs());
  fake.pictures.add("old-tall", {1080, 1920});
  fake.pictures.add("new-tall", {1080, 1920});
  fake.set_list({"old-tall", "new-tall"});
  fake.show.set_caption(Caption::name);
  fake.show.advance(Direction::forward);
  fake.show.set_mode(PlacementMode::MODE_ALL_BEST);
  fake.show.advance(Direction::forward);
  ASSERT_EQ(fake.surface(0).shown_as.caption, "new-tall");
  fake.surface(0).window_size = {960, 540};
  fake.show.advance(Direction::forward);  // old-tall, laid out and placed anew
  fake.show.set_mode(PlacementMode::MODE_CASCADE);
  fake.show.toggle_split();  // the newest part's picture takes the whole window
  EXPECT_EQ(fake.surface(0).shown_as.caption, "old-tall");
}

TEST(Regions, BackgroundGoesWithEachPlacedPicture) {
  FakeShow fake({{full_hd, {}}}, pairs());
  fake.pictures.add("tall", {1080, 1920});
  fake.set_list({"tall"});
  Background colour;
  colour.kind = Background::Kind::colour;
  colour.colour = {0x20, 0x40, 0x60};
  fake.show.set_background(colour);
  fake.show.advance(Direction::forward);
  ASSERT_TRUE(fake.surface(0).shown_as.backdrop.colour);
  EXPECT_EQ(*fake.surface(0).shown_as.backdrop.colour, (Colour{0x20, 0x40, 0x60}));
}

// The colour is given in sRGB and shown in each monitor's colours, as pictures are.
TEST(Regions, BackgroundColourTakesTheMonitorsColours) {
  FakeShow fake({{full_hd, {}}}, pairs());
  const ProfileRef linear =
      ColourProfile::from_gamma(1.0, {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
  ASSERT_TRUE(linear);
  fake.show.on_window_destroy(fake.slot(0));
  fake.show.add_monitor(std::make_unique<FakeSurface>(full_hd), full_hd, linear);
  fake.pictures.add("tall", {1080, 1920});
  fake.set_list({"tall"});
  Background grey;
  grey.kind = Background::Kind::colour;
  grey.colour = {188, 188, 188};
  fake.show.set_background(grey);
  fake.show.advance(Direction::forward);
  const std::optional<Colour> shown = fake.surface(0).shown_as.backdrop.colour;
  ASSERT_TRUE(shown);
  // sRGB's 188 is about half the light: 128 in linear light.
  EXPECT_NEAR(shown->red, 128, 4);
  EXPECT_NEAR(shown->blue, 128, 4);
}

}  // namespace
}  // namespace vitrine::testing
