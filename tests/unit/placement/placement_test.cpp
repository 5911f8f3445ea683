// Best fit, the cascade and the advance step, run on fake windows.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_picture.hpp"
#include "placement/best_fit.hpp"
#include "placement/cascade.hpp"

namespace vitrine::testing {
namespace {

// Exercises the choice of best windows, the cascade that pushes pictures along, and the advance
// step that drives both, and compares which picture ends up at which position. The narrower tests
// build a FakeSlots and call the placement functions through best_of and place. The wider ones
// build a FakeShow, give its loader pictures and its catalogue a list, and then call advance. A
// step starts from the cursor, the placement lists and the carried pictures that the step before
// left, so the order of calls within a test matters. Expected names are in slot order, with an
// empty string for a slot that shows nothing.
const Size landscape{2560, 1440};
const Size portrait{1080, 1920};
const Size full_hd{1920, 1080};

void set_mode(Show& show, PlacementMode mode) {
  show.set_mode(mode);
}

// Turns region pointers into their indices in the table as it is now. After a window closes, the
// same region can therefore have a lower number than before.
std::vector<int> positions(const RegionTable& table, const RegionList& list) {
  std::vector<int> result;
  for (const Region* region : list) result.push_back(table.position_of(region));
  return result;
}

std::vector<int> positions(const Show& show, const RegionList& list) {
  return positions(show.regions(), list);
}

// The braces pick the iterator-range constructor, because the iterators do not convert to int; the
// indices are converted one by one.
std::vector<int> positions(const std::vector<std::size_t>& list) {
  return {list.begin(), list.end()};
}

// The best regions for a picture of `size`, in table order and sorted by area.
std::pair<std::vector<int>, std::vector<int>> best_of(FakeSlots& fake, Size size) {
  const Places places = places_of(fake.regions, {});
  std::vector<std::size_t> best = best_fit_positions(places, size);
  // Copied before the sort, which reorders best in place.
  const std::vector<int> in_table_order = positions(best);
  sort_by_area(places, best);
  return {in_table_order, positions(best)};
}

// Places a fake picture named `name` with the cascade on the regions at `list`.
void place(FakeSlots& fake, const std::vector<int>& list, const std::string& name,
           PictureRef picture = nullptr) {
  // Shared by every call in the process, so a later placement has a higher number than an earlier
  // one, whatever test made it. Only the order may be relied on, not the value.
  static std::uint64_t placed = 0;
  RegionList regions;
  for (int position : list) regions.push_back(&fake.region(position));
  // A picture passed in by the caller is kept, and name then serves only as its path.
  if (!picture) picture = std::make_shared<FakePicture>(name, Size{10, 10});
  cascade_place(fake.regions, regions, std::move(picture), nullptr, name, ++placed);
}

std::vector<std::string> carried(const Show& show) {
  std::vector<std::string> names;
  for (const Candidate& candidate : show.carry_over()) names.push_back(candidate.path);
  return names;
}

// --- best fit -------------------------------------------------------------------------

struct BestFitCase {
  Size picture;
  std::vector<int> best;         // in table order
  // Holds the same positions as best, in the order in which the cascade would take them.
  std::vector<int> sorted_best;  // by window area
};

class BestFitOnTwoWindows : public ::testing::TestWithParam<BestFitCase> {};

// The overflow is the larger of the excess in width and the excess in height, not their sum. A
// 4000x3000 picture exceeds the landscape window by 1440 and 1560, which counts as 1560, and the
// portrait one by 2920 and 1080, which counts as 2920.
TEST_P(BestFitOnTwoWindows, ChoosesTheWindowsItExceedsLeast) {
  FakeSlots fake({landscape, portrait});
  const BestFitCase& c = GetParam();
  const auto [best, sorted] = best_of(fake, c.picture);
  EXPECT_EQ(best, c.best);
  EXPECT_EQ(sorted, c.sorted_best);
}

// The last two cases stand on either side of an exact fit. One pixel more in width still chooses
// the landscape window, with an overflow of 1 against 1481 on the portrait one.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BestFitOnTwoWindows,
    ::testing::Values(BestFitCase{{4000, 3000}, {0}, {0}},      // overflow 1560 against 2920
                      BestFitCase{{3000, 4000}, {1}, {1}},      // overflow 2560 against 2080
                      BestFitCase{{800, 600}, {0, 1}, {1, 0}},  // fits both; smaller area first
                      BestFitCase{{2560, 1440}, {0}, {0}},      // the window's own size fits
                      BestFitCase{{2561, 1440}, {0}, {0}}));

// 1920x1080 and 1080x1920 both cover 2073600 pixels, so the area cannot separate the three windows
// and only their table position does.
TEST(BestFit, EqualAreasKeepTableOrder) {
  FakeSlots fake({full_hd, {1080, 1920}, full_hd});
  EXPECT_EQ(best_of(fake, {100, 100}).second, (std::vector<int>{0, 1, 2}));
  const Places places = places_of(fake.regions, {});
  // Two different regions of equal area must not compare as equal. The position breaks the tie, so
  // the sorted order does not depend on whether the sort is stable.
  EXPECT_LT(compare_regions_by_area(places, 0, 2), 0);
  EXPECT_EQ(compare_regions_by_area(places, 1, 1), 0);
}

TEST(BestFit, UsesTheWindowsCurrentSizeNotTheMonitor) {
  FakeSlots fake({full_hd, full_hd});
  fake.surface(0).window_size = {1280, 720};  // left fullscreen
  // 320 over the small window, 0 over the fullscreen one.
  EXPECT_EQ(best_of(fake, {1600, 900}).first, (std::vector<int>{1}));
  // Now both windows are exceeded by 320. Windows that tie for the least overflow are all chosen,
  // even though the picture fits none of them.
  fake.surface(1).window_size = {1280, 720};
  EXPECT_EQ(best_of(fake, {1600, 900}).first, (std::vector<int>{0, 1}));
}

TEST(BestFit, EmptyTableGivesNoSlot) {
  FakeSlots fake({});
  EXPECT_TRUE(best_of(fake, {10, 10}).first.empty());
}

TEST(Candidates, UnloadableOrMissingFileAddsNothing) {
  FakeSlots fake({full_hd});
  FakeLoader pictures;
  pictures.add("good.jpg", {100, 100});
  // A height of zero leaves no area to show, so this file must be dropped like one that cannot be
  // loaded.
  pictures.add("flat.jpg", {100, 0});
  ImageList list;
  for (const char* path : {"good.jpg", "broken.jpg", "flat.jpg"}) list.append(path);
  CandidateList made;
  const DecodeFile load = pictures.loader();
  // The loader is called only when there is a file. Without one, the picture is null, as it is for
  // a file that fails to load.
  const auto make = [&](std::optional<Position> file) {
    make_candidate(made, fake.regions, places_of(fake.regions, {}), list, file,
                   file ? load(list.path(*file), {}).picture : nullptr);
  };
  make(std::nullopt);
  make(1);
  make(2);
  EXPECT_TRUE(made.empty());
  // The same file twice gives two candidates. Each call loads it anew, so the two hold separate
  // picture objects, which the pointer comparison below checks.
  make(0);
  make(0);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0].picture, made[1].picture);
  EXPECT_EQ(made[0].path, "good.jpg");
  EXPECT_EQ(made[0].width, 100);
}

// --- cascade --------------------------------------------------------------------------

TEST(Cascade, PicturesMoveAlongTheirListsAcrossThreeMonitors) {
  FakeShow fake({full_hd, full_hd, full_hd});
  for (const char* name : {"p1", "p2", "p3", "p4"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"p1", "p2", "p3", "p4"});

  struct Step {
    std::vector<std::string> shown;
    std::vector<std::vector<int>> placement;
  };
  // The pictures fit every monitor, so a new one starts on slot 0 with the list 0, 1, 2. A list
  // begins with the slot the picture stands on, and a push drops that entry: p1 goes from 0, 1, 2
  // to 1, 2 and then to 2. At the fourth step p1 has no entry left and leaves the screen.
  const std::vector<Step> steps = {
      {{"p1", "", ""}, {{0, 1, 2}, {}, {}}},
      {{"p2", "p1", ""}, {{0, 1, 2}, {1, 2}, {}}},
      {{"p3", "p2", "p1"}, {{0, 1, 2}, {1, 2}, {2}}},
      {{"p4", "p3", "p2"}, {{0, 1, 2}, {1, 2}, {2}}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("placing p" + std::to_string(i + 1));
    fake.show.advance(Direction::forward);
    EXPECT_EQ(fake.shown(), steps[i].shown);
    for (int position = 0; position < 3; ++position) {
      EXPECT_EQ(positions(fake.show, fake.region(position).placement), steps[i].placement[position]);
      // The region's own record must agree with what the window shows, since the next step moves
      // on the recorded picture.
      EXPECT_EQ(name_of(fake.region(position).picture), steps[i].shown[position]);
      const std::string expected_path = steps[i].shown[position];
      EXPECT_EQ(fake.region(position).path.value_or(""), expected_path);
    }
  }
}

TEST(Cascade, DisplacedPictureKeepsTheScaleItWasFittedWith) {
  FakeShow fake({landscape, landscape});
  fake.pictures.add("big", {4000, 3000});
  fake.set_list({"big", "big"});
  fake.show.advance(Direction::forward);
  // A smaller monitor gets the picture as it is.
  fake.show.resize_monitor(fake.slot(1), {800, 600});
  fake.show.advance(Direction::forward);
  ASSERT_TRUE(fake.surface(1).shown);
  // 4000x3000 was scaled by 0.48 to the height of the first monitor, giving 1920x1440. Fitting it
  // again on the move would have given 800x600.
  EXPECT_EQ(fake.surface(1).shown->size(), (Size{1920, 1440}));
}

TEST(Cascade, CrossingListsEnd) {
  FakeSlots fake({full_hd, full_hd});
  place(fake, {0, 1}, "Y");
  place(fake, {1, 0}, "X");
  ASSERT_EQ(fake.shown(), (std::vector<std::string>{"Y", "X"}));

  // Z takes slot 0 and pushes Y to 1, Y pushes X to 0, X pushes Z to 1, and Z pushes out Y, whose
  // list is used up. The chain has to end because every push shortens a list, even when two lists
  // run in opposite directions.
  place(fake, {0, 1}, "Z");
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"X", "Z"}));
  EXPECT_EQ(positions(fake.regions, fake.region(0).placement), (std::vector<int>{0}));
  EXPECT_EQ(positions(fake.regions, fake.region(1).placement), (std::vector<int>{1}));
  EXPECT_EQ(fake.region(0).path, "X");
  EXPECT_EQ(fake.region(1).path, "Z");
}

TEST(Cascade, PictureWithOneSlotLeftLeavesEvenWhileOthersAreEmpty) {
  FakeSlots fake({landscape, portrait});
  place(fake, {0}, "first");
  // The list of the first picture held slot 0 only. A displaced picture follows its own list and
  // does not look for an empty slot, so the portrait window stays bare.
  place(fake, {0}, "second");
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"second", ""}));
}

TEST(Cascade, APictureMovingToAMonitorWithOtherColoursTakesThem) {
  FakeSlots fake({full_hd, full_hd});
  // The first monitor shows linear light; the second is sRGB.
  const ProfileRef linear =
      ColourProfile::from_gamma(1.0, {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
  ASSERT_TRUE(linear);
  // Set before anything is placed, so that slot 0 already has its linear profile when the second
  // picture pushes the first one off it.
  fake.slot(0).profile = linear;
  const auto grey = [](std::uint32_t level, const ProfileRef& profile) {
    DisplayImage image = new_display_image({8, 8}, Opacity::opaque);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        image_row(image, y)[x] = premultiplied_pixel(level, level, level, 255);
    // The pixels were written directly into memory, and cairo must be told so before the surface
    // is used as a source.
    cairo_surface_mark_dirty(image.get());
    return std::make_shared<ImagePicture>(std::move(image), profile);
  };
  // sRGB's 188 as the first monitor shows it: 128 in linear light.
  place(fake, {0, 1}, "a", grey(128, linear));
  place(fake, {0}, "b", grey(128, linear));
  const PictureRef moved = fake.surface(1).shown;
  ASSERT_TRUE(moved);
  // A null profile stands for sRGB here, so the moved picture must now count as having the second
  // monitor's colours.
  EXPECT_TRUE(same_profile(moved->profile(), nullptr));
  EXPECT_EQ(moved->size(), (Size{8, 8}));
  // Taken from the middle of the even grey. The three channels are equal, so reading the green
  // byte is enough; the tolerance leaves room for rounding in the conversion.
  const std::uint32_t pixel = image_row(moved->display_image(), 4)[4];
  EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xff), 188, 4);
}

// --- advance: batch mode worked example ------------------------------------------------

class BatchExample : public ::testing::Test {
 protected:
  // Slot 0 is the landscape window, L, and slot 1 the portrait one, P. Beach and field overflow L
  // least, tower overflows P least, and badge fits both, with P first because its area is smaller.
  BatchExample() : fake({landscape, portrait}) {
    fake.pictures.add("beach.jpg", {4000, 3000});
    fake.pictures.add("field.jpg", {4000, 2000});
    fake.pictures.add("tower.jpg", {3000, 4000});
    fake.pictures.add("badge.png", {800, 600});
    fake.set_list({"beach.jpg", "field.jpg", "tower.jpg", "badge.png"});
    set_mode(fake.show, PlacementMode::MODE_BATCH);
  }
  FakeShow fake;
};

TEST_F(BatchExample, FiveStepsShowAndCarryAsPrescribed) {
  struct Step {
    Direction direction;
    std::string cursor;
    std::string on_l;
    std::string on_p;
    std::vector<std::string> carried;
  };
  // Two slots give two turns a step. The rows come out when a step's pictures are placed in
  // reverse list order. In step 1 field goes to L first and beach then pushes it out, so field is
  // carried. In step 3 badge goes to P first and tower pushes it on to L. In step 5 tower pushes
  // the old badge from P to L before field takes L. Pictures of earlier steps that are pushed out,
  // such as tower in step 4, are not carried.
  const std::vector<Step> steps = {
      {Direction::forward, "beach.jpg", "beach.jpg", "", {"field.jpg"}},
      {Direction::forward, "field.jpg", "field.jpg", "", {}},
      {Direction::forward, "tower.jpg", "badge.png", "tower.jpg", {}},
      {Direction::forward, "badge.png", "beach.jpg", "badge.png", {}},
      {Direction::backward, "tower.jpg", "field.jpg", "tower.jpg", {}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    fake.show.advance(steps[i].direction);
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(fake.show.catalogue().cursor_path(), nullptr);
    EXPECT_EQ(*fake.show.catalogue().cursor_path(), steps[i].cursor);
    EXPECT_EQ(fake.shown(), (std::vector<std::string>{steps[i].on_l, steps[i].on_p}));
    EXPECT_EQ(carried(fake.show), steps[i].carried);
  }
}

// The displaced field had used up its list when it left the screen. The carried entry must
// therefore have a newly computed list, or it could not be placed in the next step.
TEST_F(BatchExample, CarriedPictureIsLoadedAgainWithItsListComputedAfresh) {
  fake.show.advance(Direction::forward);
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  EXPECT_EQ(positions(fake.show, fake.show.carry_over()[0].best), (std::vector<int>{0}));
  EXPECT_EQ(fake.pictures.loads, 3);  // beach, field, and field again
}

TEST_F(BatchExample, ChangingModeDropsTheCarriedPictures) {
  fake.show.advance(Direction::forward);
  ASSERT_EQ(carried(fake.show), (std::vector<std::string>{"field.jpg"}));
  set_mode(fake.show, PlacementMode::MODE_CASCADE);
  fake.show.advance(Direction::forward);
  EXPECT_TRUE(fake.show.carry_over().empty());
  // Field shows because the cursor moved from beach to it, not because it had been carried.
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"field.jpg", ""}));
}

TEST_F(BatchExample, ClosedWindowLeavesEveryCarriedList) {
  fake.show.advance(Direction::forward);
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  fake.show.on_window_destroy(fake.slot(0));  // L, the carried field's only slot
  ASSERT_EQ(fake.show.slots().slot_count(), 1);
  // The entry itself stays with an empty list; only the closed window is taken out of it.
  EXPECT_TRUE(fake.show.carry_over()[0].best.empty());
  // The carried picture fills the one remaining slot's turn and, having no slot, is
  // not placed; made again, it now fits the portrait window.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{""}));
  ASSERT_EQ(fake.show.carry_over().size(), 1u);
  // Position 0 now means the portrait window, which moved up when L was closed.
  EXPECT_EQ(positions(fake.show, fake.show.carry_over()[0].best), (std::vector<int>{0}));
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"field.jpg"}));
}

TEST_F(BatchExample, ClearingTheListDropsTheCarriedPictures) {
  fake.show.advance(Direction::forward);
  ASSERT_FALSE(fake.show.carry_over().empty());
  fake.show.clear_image_list();
  EXPECT_TRUE(fake.show.carry_over().empty());
  // The cursor is unset too, so it cannot point into a list that no longer exists.
  EXPECT_FALSE(fake.show.catalogue().cursor);
}

TEST(BatchMode, ThreeEqualMonitorsShowARunFromTheCursor) {
  struct Case {
    Position cursor_before;
    Direction direction;
    std::vector<std::string> shown;
  };
  // Cursor positions count from zero, so 0 is f1. A run wraps at either end of the list, and the
  // slots show it in list order in both directions: going back from f3 visits f2, f1 and f6, and
  // the screen reads f6, f1, f2.
  const std::vector<Case> cases = {
      {0, Direction::forward, {"f2", "f3", "f4"}},
      {2, Direction::backward, {"f6", "f1", "f2"}},
      {4, Direction::forward, {"f6", "f1", "f2"}},
      {1, Direction::backward, {"f5", "f6", "f1"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no picture or placement list of the case before takes part.
    FakeShow fake({full_hd, full_hd, full_hd});
    const std::vector<std::string> files = {"f1", "f2", "f3", "f4", "f5", "f6"};
    for (const std::string& file : files) fake.pictures.add(file, {800, 600});
    fake.set_list(files, c.cursor_before);
    set_mode(fake.show, PlacementMode::MODE_BATCH);
    fake.show.advance(c.direction);
    EXPECT_EQ(fake.shown(), c.shown);
    EXPECT_TRUE(fake.show.carry_over().empty());
  }
}

TEST(BatchMode, OneFileFillsEverySlot) {
  FakeShow fake({full_hd, full_hd});
  fake.pictures.add("only", {800, 600});
  fake.set_list({"only"});
  set_mode(fake.show, PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"only", "only"}));
  // The walk comes round to the same file for the second turn and loads it again, so the slots do
  // not share one picture object.
  EXPECT_NE(fake.surface(0).shown, fake.surface(1).shown);
}

TEST(BatchMode, UnloadableFileCountsAsVisitedAndIsNotCarried) {
  FakeShow fake({full_hd, full_hd});
  fake.pictures.add("a", {800, 600});
  fake.set_list({"a", "broken", "c"});
  set_mode(fake.show, PlacementMode::MODE_BATCH);
  fake.show.advance(Direction::forward);  // walks a and broken
  // The broken file spends the second of the two turns, so slot 1 stays empty. Nothing is carried,
  // because no picture was made from it.
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(fake.show.carry_over().empty());
}

// --- advance: cascade and all-best modes -------------------------------------------------

TEST(AllBestMode, ShowsThePictureOnEveryBestSlotFittedForEach) {
  FakeShow fake({landscape, portrait});
  fake.pictures.add("small", {800, 600});
  fake.pictures.add("wide", {4000, 3000});
  fake.set_list({"wide", "small"});
  set_mode(fake.show, PlacementMode::MODE_ALL_BEST);

  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"wide", ""}));
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{1920, 1440}));

  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"small", "small"}));
  // The regions must record the picture fitted for their own slot, since a later cascade starts
  // from that record.
  EXPECT_EQ(fake.region(0).picture, fake.surface(0).shown);
  EXPECT_EQ(fake.region(1).picture, fake.surface(1).shown);
  // This mode writes neither the list nor the path. They belong to the cascade and stay as they
  // were, here unset.
  EXPECT_TRUE(fake.region(0).placement.empty());
  EXPECT_FALSE(fake.region(0).path);
}

TEST(AllBestMode, LargePictureIsFittedPerMonitor) {
  FakeShow fake({full_hd, full_hd});
  // Fitted to the monitor, not to the window.
  fake.show.resize_monitor(fake.slot(1), {1080, 1920});
  // Choosing the slots goes by window size, and the picture exceeds both windows by 2080, so it
  // goes to both. The fitting then goes by monitor: scale 0.36 gives 1440x1080, and scale 0.27
  // gives 1080x810.
  fake.pictures.add("huge", {4000, 3000});
  fake.set_list({"huge"});
  set_mode(fake.show, PlacementMode::MODE_ALL_BEST);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{1440, 1080}));
  EXPECT_EQ(fake.surface(1).shown->size(), (Size{1080, 810}));
}

TEST(AllBestMode, ThenCascadeSendsTheShownPictureAlongTheRememberedList) {
  FakeShow fake({full_hd, full_hd, full_hd});
  for (const char* name : {"p", "q", "r"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"p", "q", "r"});
  fake.show.advance(Direction::forward);  // p on the first slot with all three listed
  set_mode(fake.show, PlacementMode::MODE_ALL_BEST);
  fake.show.advance(Direction::forward);  // q on every slot
  ASSERT_EQ(fake.shown(), (std::vector<std::string>{"q", "q", "q"}));
  // The picture is now q, while the path and the list are still those of p.
  EXPECT_EQ(fake.region(0).path, "p");
  const PictureRef first_q = fake.surface(0).shown;
  set_mode(fake.show, PlacementMode::MODE_CASCADE);
  fake.show.advance(Direction::forward);  // r pushes the first q on to the second slot
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"r", "q", "q"}));
  // The very same picture object moved on, along the list that p left on slot 0. The q that stood
  // on slot 1 had no list and left, and the one on slot 2 was not touched.
  EXPECT_EQ(fake.surface(1).shown, first_q);
  // The path travels with the list, so it still names p although the picture is q.
  EXPECT_EQ(fake.region(1).path, "p");
  EXPECT_EQ(positions(fake.show, fake.region(1).placement), (std::vector<int>{1, 2}));
}

// Without a cursor, a step back must not wrap to the last file; it starts at the first, as a step
// forward does.
TEST(Advance, FirstStepLandsOnTheFirstFileInEitherDirection) {
  for (Direction direction : {Direction::forward, Direction::backward}) {
    FakeShow fake({full_hd});
    fake.pictures.add("a", {10, 10});
    fake.pictures.add("b", {10, 10});
    fake.set_list({"a", "b"});
    fake.show.advance(direction);
    EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a"}));
  }
}

TEST(Advance, UnloadableFileKeepsTheScreenAndTheCursorMovesOn) {
  FakeShow fake({full_hd});
  fake.pictures.add("a", {10, 10});
  fake.pictures.add("c", {10, 10});
  fake.set_list({"a", "broken", "c"});
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a"}));
  // The cursor has to pass the broken file, or each further step would try it again and the show
  // would never reach c.
  EXPECT_EQ(fake.show.catalogue().cursor, Position{1});
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"c"}));
}

TEST(Advance, NothingHappensWithoutPicturesOrWindows) {
  FakeShow no_windows({});
  no_windows.pictures.add("a", {10, 10});
  no_windows.set_list({"a"});
  no_windows.show.advance(Direction::forward);
  // With no window the step ends before the cursor moves, so the first file is not skipped once a
  // window exists.
  EXPECT_FALSE(no_windows.show.catalogue().cursor);

  FakeShow no_pictures({full_hd});
  no_pictures.show.advance(Direction::forward);
  EXPECT_EQ(no_pictures.surface(0).present_count, 0);
}

TEST(Advance, ClosedWindowIsNeverReachedThroughAPlacementList) {
  FakeShow fake({full_hd, full_hd, full_hd});
  for (const char* name : {"p1", "p2", "p3"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"p1", "p2", "p3"});
  fake.show.advance(Direction::forward);
  fake.show.advance(Direction::forward);  // p2 (S0, S1, S2), p1 (S1, S2)
  // Placement lists hold pointers to regions, so the closed window's region must be taken out of
  // every list, or a later push would follow a dangling pointer.
  fake.show.on_window_destroy(fake.slot(2));
  EXPECT_EQ(positions(fake.show, fake.region(0).placement), (std::vector<int>{0, 1}));
  EXPECT_EQ(positions(fake.show, fake.region(1).placement), (std::vector<int>{1}));
  fake.show.advance(Direction::forward);
  // The list of p1 was cut from 1, 2 to 1, so p2 pushes it off the screen instead of on to the
  // closed window.
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"p3", "p2"}));
}

// A show that takes over windows another show filled records what they show, and moves it
// on with the cascade, without drawing it again.
TEST(Cascade, ATakenPictureMovesOnLikeAPlacedOne) {
  FakeShow fake({full_hd, full_hd, full_hd});
  for (const char* name : {"p1", "p2", "p3"}) fake.pictures.add(name, {800, 600});
  // The cursor starts on p1, the picture already on screen, so the next step goes on to p2.
  fake.set_list({"p1", "p2", "p3"}, 0);
  fake.show.take_shown(fake.slot(0), "p1");
  fake.show.take_shown(fake.slot(1), "absent");  // not in the list: nothing recorded
  EXPECT_EQ(fake.regions_shown(), (std::vector<std::string>{"p1", "", ""}));
  EXPECT_EQ(positions(fake.show, fake.region(0).placement), (std::vector<int>{0, 1, 2}));
  // Taking over only fills in the record, with the list p1 would have had if it had been placed
  // here. That list is what lets the next step push it to slot 1.
  EXPECT_EQ(fake.surface(0).present_count, 0);

  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"p2", "p1", ""}));
  EXPECT_EQ(positions(fake.show, fake.region(1).placement), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace vitrine::testing
