// The show held against a plain second reading of the placement rules (placement_model)
// on random screens, layouts, pictures and steps; and that reading itself checked on
// cases worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "fakes.hpp"
#include "picture/fitting.hpp"
#include "placement_model.hpp"

namespace vitrine::testing {
namespace {

using Monitor = PlacementModel::Monitor;

const Size full_hd{1920, 1080};

// The picture recorded on each region, "" for none, by region name.
std::map<std::string, std::string> model_pictures(const PlacementModel& model) {
  std::map<std::string, std::string> pictures;
  for (int r = 0; r < static_cast<int>(model.regions().size()); ++r)
    if (!model.regions()[r].picture.empty())
      pictures[model.region_key(r)] = model.regions()[r].picture;
  return pictures;
}

std::vector<std::string> keys_of(const PlacementModel& model) {
  std::vector<std::string> keys;
  for (int r = 0; r < static_cast<int>(model.regions().size()); ++r)
    keys.push_back(model.region_key(r));
  return keys;
}

// ---- The model on cases worked by hand ----------------------------------------------------

TEST(PlacementModel, FitsAsFittedSizeDoes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> side(1, 12000);
  for (int i = 0; i < 2000; ++i) {
    const Size picture{side(random), side(random)};
    const Size box{side(random), side(random)};
    for (bool shrink : {true, false})
      ASSERT_EQ(PlacementModel::fit(picture, box, shrink), fitted_size(picture, box, shrink))
          << picture.width << "x" << picture.height << " in " << box.width << "x" << box.height;
  }
}

TEST(PlacementModel, RegionTablesOfTheLayouts) {
  struct Case {
    std::vector<Monitor> monitors;
    Layout layout;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{{full_hd, {}}}, Layout{}, {"m0 whole"}},
      {{{full_hd, {}}, {{1080, 1920}, {1920, 0, 1}}},
       pairs(),
       {"m0 whole", "m0 cells 0,0 1x1 of 2x1", "m0 cells 1,0 1x1 of 2x1", "m1 whole",
        "m1 cells 0,0 1x1 of 1x2", "m1 cells 0,1 1x1 of 1x2"}},
      {{{full_hd, {}}},
       tiles(2, 2),
       {"m0 whole", "m0 cells 0,0 1x2 of 2x2", "m0 cells 0,0 2x1 of 2x2", "m0 cells 0,0 1x1 of 2x2",
        "m0 cells 1,0 1x2 of 2x2", "m0 cells 1,0 1x1 of 2x2", "m0 cells 0,1 2x1 of 2x2",
        "m0 cells 0,1 1x1 of 2x2", "m0 cells 1,1 1x1 of 2x2"}},
      // Three in a row, the middle one first in the table.
      {{{full_hd, {1920, 0, 1}}, {full_hd, {0, 0, 1}}, {full_hd, {3840, 0, 1}}},
       spans(),
       {"m0 whole", "m1 whole", "m2 whole", "m0+m2 across", "m1+m0 across", "m1+m0+m2 across"}},
      // Stacked, one beside them of a scale of its own with the same logical size.
      {{{full_hd, {0, 0, 1}}, {full_hd, {0, 1080, 1}}, {{3840, 2160}, {1920, 0, 2}}},
       spans(),
       {"m0 whole", "m1 whole", "m2 whole", "m0+m1 down"}},
      // Scaled alike: logical sizes decide who stands beside whom.
      {{{{3840, 2160}, {0, 0, 2}}, {{3840, 2160}, {1920, 0, 2}}},
       spans(),
       {"m0 whole", "m1 whole", "m0+m1 across"}},
      // Not the same height, or a gap: no span.
      {{{full_hd, {0, 0, 1}}, {{2560, 1440}, {1920, 0, 1}}, {full_hd, {4500, 0, 1}}},
       spans(),
       {"m0 whole", "m1 whole", "m2 whole"}},
  };
  for (const Case& c : cases) {
    const PlacementModel model(c.monitors, c.layout);
    EXPECT_EQ(keys_of(model), c.keys);
  }
  // Three columns and two rows: every rectangle of whole cells, 6 × 3 of them.
  const PlacementModel six({{full_hd, {}}}, tiles(3, 2));
  ASSERT_EQ(six.regions().size(), 18u);
  EXPECT_EQ(six.region_key(0), "m0 whole");
  EXPECT_EQ(six.area_on(1, 0), (Area{0, 0, 1280, 1080}));  // the 2x2 block at the left
  EXPECT_EQ(six.area_on(17, 0), (Area{1280, 540, 640, 540}));
}

TEST(PlacementModel, CellsAndSpansAreOfferedToPicturesTheyShowAsLarge) {
  struct Case {
    Size picture;
    bool shrink;
    std::vector<std::string> best;  // sorted by area
  };
  // Two full HD monitors side by side, in pairs and spans.
  Layout layout = pairs();
  layout.span = true;
  const std::vector<Monitor> monitors = {{full_hd, {0, 0, 1}}, {full_hd, {1920, 0, 1}}};
  const std::vector<Case> cases = {
      // Small enough for a half: every half and whole window, halves first.
      {{400, 300},
       true,
       {"m0 cells 0,0 1x1 of 2x1", "m0 cells 1,0 1x1 of 2x1", "m1 cells 0,0 1x1 of 2x1",
        "m1 cells 1,0 1x1 of 2x1", "m0 whole", "m1 whole"}},
      // Shown smaller in a half than on the whole monitor: only the whole windows.
      {{1900, 500}, true, {"m0 whole", "m1 whole"}},
      // Tall: as large in a half as on the whole monitor, and as much too tall for each.
      {{1000, 2000},
       true,
       {"m0 cells 0,0 1x1 of 2x1", "m0 cells 1,0 1x1 of 2x1", "m1 cells 0,0 1x1 of 2x1",
        "m1 cells 1,0 1x1 of 2x1", "m0 whole", "m1 whole"}},
      // Too wide for a half: overflows the halves more.
      {{1500, 1080}, true, {"m0 whole", "m1 whole"}},
      {{1000, 2000}, false, {"m0 whole", "m1 whole"}},
      // A panorama shows larger across both.
      {{8000, 2000}, true, {"m0+m1 across"}},
      {{8000, 2000}, false, {"m0 whole", "m1 whole"}},
  };
  for (const Case& c : cases) {
    PlacementModel model(monitors, layout);
    if (!c.shrink) model.toggle_shrink_to_fit(0);
    std::vector<std::string> best;
    for (int r : model.sorted_by_area(model.best_regions(c.picture)))
      best.push_back(model.region_key(r));
    EXPECT_EQ(best, c.best) << c.picture.width << "x" << c.picture.height;
  }
}

TEST(PlacementModel, TallPicturesFillTheHalvesOfAMonitorInPairs) {
  PlacementModel model({{full_hd, {}}}, pairs());
  for (const char* name : {"red", "blue", "green"}) model.add_picture(name, {500, 1000});
  model.set_list({"red", "blue", "green"});
  const std::string left = "m0 cells 0,0 1x1 of 2x1";
  const std::string right = "m0 cells 1,0 1x1 of 2x1";
  const std::vector<std::map<std::string, std::string>> steps = {
      {{left, "red"}},
      {{left, "blue"}, {right, "red"}},
      {{left, "green"}, {right, "blue"}},  // red has nowhere left: the whole overlaps both
  };
  for (const auto& expected : steps) {
    model.advance(Direction::forward);
    EXPECT_EQ(model_pictures(model), expected);
  }
  EXPECT_EQ(model.shown_on(0),
            (std::vector<PlacementModel::Shown>{{{0, 0, 960, 1080}, "green", {500, 1000}},
                                                {{960, 0, 960, 1080}, "blue", {500, 1000}}}));
}

// The wide picture displaces the pictures of both halves. The older, red, has the whole
// window left on its list: filled in this cascade, but overlapping no other filled region,
// so red takes it and displaces the wide picture, which has nowhere else to go. Blue then
// takes the whole window from red in turn, and red has nothing left.
TEST(PlacementModel, APictureForTheWholeWindowOverTwoHalves) {
  PlacementModel model({{full_hd, {}}}, pairs());
  model.add_picture("red", {500, 1000});
  model.add_picture("blue", {500, 1000});
  model.add_picture("wide", {1900, 500});
  model.set_list({"red", "blue", "wide"});
  for (int i = 0; i < 3; ++i) model.advance(Direction::forward);
  // Both tall pictures' further places overlap the whole window just filled: they leave.
  EXPECT_EQ(model_pictures(model), (std::map<std::string, std::string>{{"m0 whole", "wide"}}));
  EXPECT_EQ(model.regions()[0].placement, (std::vector<int>{0}));
}

TEST(PlacementModel, APanoramaSpansTheMonitorsAcrossTheBezel) {
  for (int bezel : {0, 40}) {
    PlacementModel model({{full_hd, {0, 0, 1}}, {full_hd, {1920, 0, 1}}}, spans(bezel));
    model.add_picture("pano", {8000, 2000});
    model.add_picture("small", {400, 300});
    model.set_list({"pano", "small"});
    model.advance(Direction::forward);
    const int total = 3840 + bezel;
    const Size fitted = PlacementModel::fit({8000, 2000}, {total, 1080}, true);
    EXPECT_EQ(model.shown_on(0),
              (std::vector<PlacementModel::Shown>{{{0, 0, total, 1080}, "pano", fitted}}));
    EXPECT_EQ(
        model.shown_on(1),
        (std::vector<PlacementModel::Shown>{{{-1920 - bezel, 0, total, 1080}, "pano", fitted}}));
    // A small picture goes to the first monitor and the panorama, displaced, has no
    // other place on its list.
    model.advance(Direction::forward);
    EXPECT_EQ(model_pictures(model), (std::map<std::string, std::string>{{"m0 whole", "small"}}));
  }
}

TEST(PlacementModel, AllBestTakesTheFirstBestRegionOfEachMonitor) {
  Layout layout = pairs();
  PlacementModel model({{full_hd, {0, 0, 1}}, {full_hd, {1920, 0, 1}}}, layout);
  model.add_picture("small", {400, 300});
  model.add_picture("wide", {1900, 500});
  model.set_list({"wide", "small"});
  model.set_mode(PlacementMode::MODE_ALL_BEST);
  model.advance(Direction::forward);
  EXPECT_EQ(model_pictures(model),
            (std::map<std::string, std::string>{{"m0 whole", "wide"}, {"m1 whole", "wide"}}));
  model.advance(Direction::forward);  // the left halves; the whole windows are cleared
  EXPECT_EQ(model_pictures(model),
            (std::map<std::string, std::string>{{"m0 cells 0,0 1x1 of 2x1", "small"},
                                                {"m1 cells 0,0 1x1 of 2x1", "small"}}));
}

TEST(PlacementModel, BatchModeOnALandscapeAndAPortraitMonitor) {
  PlacementModel model({{{2560, 1440}, {0, 0, 1}}, {{1080, 1920}, {2560, 0, 1}}}, Layout{});
  model.add_picture("beach.jpg", {4000, 3000});
  model.add_picture("field.jpg", {4000, 2000});
  model.add_picture("tower.jpg", {3000, 4000});
  model.add_picture("badge.png", {800, 600});
  model.set_list({"beach.jpg", "field.jpg", "tower.jpg", "badge.png"});
  model.set_mode(PlacementMode::MODE_BATCH);
  struct Step {
    Direction direction;
    std::string on_landscape;
    std::string on_portrait;
    std::vector<std::string> carried;
  };
  const std::vector<Step> steps = {
      {Direction::forward, "beach.jpg", "", {"field.jpg"}},
      {Direction::forward, "field.jpg", "", {}},
      {Direction::forward, "badge.png", "tower.jpg", {}},
      {Direction::forward, "beach.jpg", "badge.png", {}},
      {Direction::backward, "field.jpg", "tower.jpg", {}},
  };
  for (const Step& step : steps) {
    model.advance(step.direction);
    EXPECT_EQ(model.regions()[0].picture, step.on_landscape);
    EXPECT_EQ(model.regions()[1].picture, step.on_portrait);
    std::vector<std::string> carried;
    for (const auto& candidate : model.carried()) carried.push_back(candidate.path);
    EXPECT_EQ(carried, step.carried);
  }
}

// ---- The show against the model -----------------------------------------------------------

// The layouts the runs draw from, with their names.
const std::pair<std::string, Layout>& random_layout(std::mt19937& random) {
  static const std::vector<std::pair<std::string, Layout>> layouts = {
      {"none", Layout{}},
      {"pairs", pairs()},
      {"tiles 3x2", tiles(3, 2)},
      {"tiles 2x2", tiles(2, 2)},
      {"span", spans()},
      {"span bezel 40", spans(40)},
      {"pairs and span",
       [] {
         Layout layout = pairs();
         layout.span = true;
         return layout;
       }()},
  };
  return layouts[random() % layouts.size()];
}

struct Screen {
  std::vector<FakeMonitor> monitors;
  Layout layout;
  std::string text;
};

Screen random_screen(std::mt19937& random) {
  struct Kind {
    Size size;
    int scale;
  };
  const std::vector<Kind> kinds = {{{1920, 1080}, 1}, {{1080, 1920}, 1}, {{2560, 1440}, 1},
                                   {{1280, 1024}, 1}, {{3840, 2160}, 2}, {{3840, 2160}, 1}};
  const auto pick = [&random](int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random);
  };
  Screen screen;
  const int count = 1 + pick(4);
  // Often all of one kind, so that runs of monitors form.
  const bool alike = pick(2) == 0;
  const int first_kind = pick(static_cast<int>(kinds.size()));
  std::vector<Kind> chosen;
  for (int i = 0; i < count; ++i)
    chosen.push_back(alike ? kinds[first_kind] : kinds[pick(static_cast<int>(kinds.size()))]);
  const int arrangement = pick(4);  // a row, a column, two rows, scattered
  // Where scattered monitors stand: places of a 3x3 grid, each taken once, some a little
  // lower than the grid so that they line up with nothing.
  std::vector<int> places = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::shuffle(places.begin(), places.end(), random);
  int x = 0;
  int y = 0;
  for (int i = 0; i < count; ++i) {
    const Kind& kind = chosen[i];
    MonitorPlace place{x, y, kind.scale};
    const int width = kind.size.width / kind.scale;
    const int height = kind.size.height / kind.scale;
    switch (arrangement) {
      case 0:
        x += width;
        break;
      case 1:
        y += height;
        break;
      case 2:
        // Two side by side, the next two below them.
        if (i == 1) {
          x = 0;
          y += height;
        } else {
          x += width;
        }
        break;
      default:
        place = {places[i] % 3 * 1920, places[i] / 3 * 1080 + pick(2) * 7, kind.scale};
        break;
    }
    screen.monitors.push_back({kind.size, place});
  }
  // Some of the tables put the monitors in another order than they stand in.
  if (pick(3) == 0) std::shuffle(screen.monitors.begin(), screen.monitors.end(), random);

  const auto& [name, layout] = random_layout(random);
  screen.layout = layout;
  std::ostringstream text;
  text << "layout " << name << "; monitors";
  for (const FakeMonitor& monitor : screen.monitors)
    text << " " << monitor.size.width << "x" << monitor.size.height << " at " << monitor.place.x
         << "," << monitor.place.y << " scale " << monitor.place.scale << ";";
  screen.text = text.str();
  return screen;
}

std::vector<std::pair<std::string, Size>> random_pictures(std::mt19937& random) {
  const std::vector<Size> kinds = {{8000, 2000},   {12000, 1500}, {2000, 3000}, {1000, 2000},
                                   {500, 1000},    {400, 300},    {1000, 1000}, {3000, 3000},
                                   {20000, 15000}, {1900, 500},   {900, 500},   {600, 1000},
                                   {3000, 800},    {4000, 3000},  {1280, 1024}, {640, 540}};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kinds.size()));
  std::uniform_int_distribution<int> side(50, 9000);
  const int count = std::uniform_int_distribution<int>(1, 10)(random);
  std::vector<std::pair<std::string, Size>> pictures;
  for (int i = 0; i < count; ++i) {
    const int kind = pick(random);
    const Size size =
        kind < static_cast<int>(kinds.size()) ? kinds[kind] : Size{side(random), side(random)};
    pictures.push_back({"p" + std::to_string(i), size});
  }
  return pictures;
}

std::string text_of(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string text_of(const Area& area) {
  return std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.width) +
         "x" + std::to_string(area.height);
}

std::string show_key(const Show& show, const Region& region) {
  std::vector<int> monitors;
  for (const MonitorSlot* slot : region.slots) monitors.push_back(show.slots().position_of(slot));
  return region_name(monitors, region.across, region.cells.grid, region.cells.column,
                     region.cells.row, region.cells.columns, region.cells.rows);
}

// A region's record, as both sides can tell it.
struct Record {
  std::string picture;
  Size size;
  std::string path;
  std::vector<std::string> placement;
  friend bool operator==(const Record&, const Record&) = default;
};

std::string text_of(const Record& record) {
  std::string text = (record.picture.empty() ? "-" : record.picture) + " " + text_of(record.size) +
                     " path " + (record.path.empty() ? "-" : record.path) + " list [";
  for (std::size_t i = 0; i < record.placement.size(); ++i)
    text += (i ? "; " : "") + record.placement[i];
  return text + "]";
}

using Shown = PlacementModel::Shown;

bool shown_before(const Shown& a, const Shown& b) {
  return std::tuple(a.area.x, a.area.y, a.area.width, a.area.height, a.name) <
         std::tuple(b.area.x, b.area.y, b.area.width, b.area.height, b.name);
}

std::string text_of(const std::vector<Shown>& shown) {
  std::string text;
  for (const Shown& each : shown)
    text += " " + each.name + " " + text_of(each.size) + " at " + text_of(each.area) + ";";
  return text;
}

// What the show and the model have: the region table in order with each record, each
// monitor's pictures, the cursor and the carried files.
struct State {
  std::vector<std::string> keys;
  std::vector<Record> records;
  std::vector<std::uint64_t> ages;  // when each record's picture was first placed
  std::vector<std::vector<Shown>> monitors;
  std::string cursor;
  std::vector<std::string> carried;
};

State state_of(const FakeShow& fake) {
  State state;
  const Show& show = fake.show;
  std::map<const Region*, std::string> keys;
  for (const auto& region : show.regions()) keys[region.get()] = show_key(show, *region);
  for (const auto& region : show.regions()) {
    state.keys.push_back(keys.at(region.get()));
    Record record;
    record.picture = name_of(region->picture);
    if (region->picture) record.size = region->picture->size();
    record.path = region->path.value_or("");
    for (const Region* next : region->placement) {
      const auto key = keys.find(next);
      record.placement.push_back(key != keys.end() ? key->second : "a region not in the table");
    }
    state.records.push_back(record);
    state.ages.push_back(region->placed);
  }
  for (int m = 0; m < show.slots().slot_count(); ++m) {
    std::vector<Shown> shown;
    for (const FakeSurface::Item& item : fake.surface(m).items)
      shown.push_back(
          {item.area, name_of(item.picture), item.picture ? item.picture->size() : Size{}});
    std::sort(shown.begin(), shown.end(), shown_before);
    state.monitors.push_back(shown);
  }
  const std::string* cursor = show.catalogue().cursor_path();
  state.cursor = cursor ? *cursor : "none";
  for (const Candidate& candidate : show.carry_over()) state.carried.push_back(candidate.path);
  return state;
}

State state_of(const PlacementModel& model, const std::vector<std::string>& list) {
  State state;
  for (int r = 0; r < static_cast<int>(model.regions().size()); ++r)
    state.keys.push_back(model.region_key(r));
  for (int r = 0; r < static_cast<int>(model.regions().size()); ++r) {
    const PlacementModel::Region& region = model.regions()[r];
    Record record{region.picture, region.picture_size, region.path.value_or(""), {}};
    for (int next : region.placement) record.placement.push_back(state.keys[next]);
    state.records.push_back(record);
    state.ages.push_back(region.placed);
  }
  for (int m = 0; m < model.monitor_count(); ++m) state.monitors.push_back(model.shown_on(m));
  state.cursor = model.cursor() ? list[*model.cursor()] : "none";
  for (const auto& candidate : model.carried()) state.carried.push_back(candidate.path);
  return state;
}

std::string text_of(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += key + "; ";
  return text;
}

// Where the two differ, a line each; empty when they agree. The regions are matched by
// name: the order of the table is compared on its own, by the caller.
std::string differences(const State& show, const State& model) {
  std::ostringstream out;
  std::vector<std::string> show_keys = show.keys;
  std::vector<std::string> model_keys = model.keys;
  std::sort(show_keys.begin(), show_keys.end());
  std::sort(model_keys.begin(), model_keys.end());
  if (show_keys != model_keys) {
    out << "region tables differ\n  show: " << text_of(show.keys)
        << "\n  model: " << text_of(model.keys) << "\n";
    return out.str();
  }
  for (std::size_t r = 0; r < show.keys.size(); ++r) {
    const std::size_t m =
        std::find(model.keys.begin(), model.keys.end(), show.keys[r]) - model.keys.begin();
    if (show.records[r] != model.records[m])
      out << "region " << show.keys[r] << "\n  show:  " << text_of(show.records[r])
          << "\n  model: " << text_of(model.records[m]) << "\n";
  }
  for (std::size_t m = 0; m < show.monitors.size(); ++m)
    if (show.monitors[m] != model.monitors[m])
      out << "monitor " << m << " shows\n  show: " << text_of(show.monitors[m])
          << "\n  model:" << text_of(model.monitors[m]) << "\n";
  if (show.cursor != model.cursor)
    out << "cursor: show " << show.cursor << ", model " << model.cursor << "\n";
  if (show.carried != model.carried) {
    out << "carried\n  show: ";
    for (const std::string& path : show.carried) out << path << " ";
    out << "\n  model: ";
    for (const std::string& path : model.carried) out << path << " ";
    out << "\n";
  }
  return out.str();
}

// The whole state of the show, in the model's words.
std::string describe(const State& state) {
  std::ostringstream out;
  out << "cursor " << state.cursor << "\n";
  for (std::size_t r = 0; r < state.keys.size(); ++r)
    if (!(state.records[r] == Record{}))
      out << "  " << state.keys[r] << ": " << text_of(state.records[r]) << " age " << state.ages[r]
          << "\n";
  for (std::size_t m = 0; m < state.monitors.size(); ++m)
    out << "  monitor " << m << ":" << text_of(state.monitors[m]) << "\n";
  out << "  carried:";
  for (const std::string& path : state.carried) out << " " << path;
  return out.str() + "\n";
}

using Pictures = std::vector<std::pair<std::string, Size>>;

// A show and the model, told the same things one after the other, and compared after each.
// What they were told is kept, to say how they got where they differ.
class SideBySide {
 public:
  SideBySide(const std::vector<FakeMonitor>& monitors, const Layout& layout,
             const Pictures& pictures, const std::vector<std::string>& list, PlacementMode mode)
      : m_fake(monitors, layout), m_model(model_monitors(monitors), layout), m_list(list) {
    m_history << "pictures:";
    for (const auto& [name, size] : pictures) {
      m_fake.pictures.add(name, size);
      m_model.add_picture(name, size);
      m_history << " " << name << " " << text_of(size) << ";";
    }
    m_fake.set_list(list);
    m_model.set_list(list);
    m_history << "\nlist:";
    for (const std::string& name : list) m_history << " " << name;
    m_fake.show.set_mode(mode);
    m_model.set_mode(mode);
    m_history << "\nin " << mode_name(mode) << "\n";
    m_before = state_of(m_fake);
  }

  int monitor_count() const { return m_model.monitor_count(); }
  Size monitor_size(int monitor) const { return m_fake.slot(monitor).monitor_size(); }
  const Layout& layout() const { return m_model.layout(); }
  const std::string& order_difference() const { return m_order; }

  void advance(Direction direction) {
    m_fake.show.advance(direction);
    m_model.advance(direction);
    said(direction == Direction::forward ? "forward" : "backward");
  }
  void toggle_shrink_to_fit(int monitor) {
    m_fake.show.toggle_shrink_to_fit(m_fake.slot(monitor));
    m_model.toggle_shrink_to_fit(monitor);
    said(std::string("shrink ") + (m_model.shrink_to_fit() ? "on" : "off") + " on monitor " +
         std::to_string(monitor));
  }
  void set_mode(PlacementMode mode) {
    m_fake.show.set_mode(mode);
    m_model.set_mode(mode);
    said(std::string("set ") + mode_name(mode));
  }
  void set_layout(const std::string& name, const Layout& layout) {
    m_fake.show.set_layout(layout);
    m_model.set_layout(layout);
    said("layout " + name);
  }
  void toggle_split() {
    m_fake.show.toggle_split();
    Layout layout = m_model.layout();
    layout.split = !layout.split;
    m_model.set_layout(layout);
    said(std::string("split ") + (layout.split ? "on" : "off"));
  }
  void set_window_size(int monitor, Size window) {
    m_fake.surface(monitor).window_size = window;
    m_model.set_window_size(monitor, window);
    said("window of monitor " + std::to_string(monitor) + " " + text_of(window));
  }
  void close(int monitor) {
    m_fake.show.on_window_destroy(m_fake.slot(monitor));
    m_model.remove_monitor(monitor);
    said("monitor " + std::to_string(monitor) + " closed");
  }

  // Where the show and the model differ now, with how they got there; empty when they
  // agree. The regions are matched by name; the first time the tables' orders differ is
  // kept apart, in order_difference().
  std::string compare() {
    const State expected = state_of(m_model, m_list);
    const State actual = state_of(m_fake);
    if (actual.keys != expected.keys && m_order.empty())
      m_order = "the region tables are in different orders\n  show:  " + text_of(actual.keys) +
                "\n  model: " + text_of(expected.keys) + "\n";
    const std::string different = differences(actual, expected);
    const State before = m_before;
    m_before = actual;
    if (different.empty()) return "";
    return m_history.str() + "then the show differs:\n" + different +
           "show before the last step:\n" + describe(before) + "show:\n" + describe(actual) +
           "model:\n" + m_model.describe();
  }

 private:
  static std::vector<Monitor> model_monitors(const std::vector<FakeMonitor>& monitors) {
    std::vector<Monitor> model;
    for (const FakeMonitor& monitor : monitors) model.push_back({monitor.size, monitor.place});
    return model;
  }
  static const char* mode_name(PlacementMode mode) {
    switch (mode) {
      case PlacementMode::MODE_CASCADE:
        return "mode 1";
      case PlacementMode::MODE_ALL_BEST:
        return "mode 2";
      case PlacementMode::MODE_BATCH:
        return "mode 3";
    }
    return "?";
  }
  void said(const std::string& action) {
    m_history << "step " << ++m_steps << ": " << action << "\n";
  }

  FakeShow m_fake;
  PlacementModel m_model;
  std::vector<std::string> m_list;
  std::ostringstream m_history;
  int m_steps = 0;
  State m_before;
  std::string m_order;
};

// Cases small enough to follow by hand, each where the show once went its own way.
TEST(PlacementAgainstModel, WorkedCases) {
  Layout pairs_and_span = pairs();
  pairs_and_span.span = true;
  const Pictures tall_and_wide = {
      {"red", {500, 1000}}, {"blue", {500, 1000}}, {"wide", {1900, 500}}};
  const std::vector<std::string> red_blue_wide = {"red", "blue", "wide"};
  const FakeMonitor one{full_hd, {}};
  const auto forward = [](SideBySide& both) { both.advance(Direction::forward); };
  struct Case {
    const char* what;
    std::vector<FakeMonitor> monitors;
    Layout layout;
    Pictures pictures;
    std::vector<std::string> list;
    std::vector<std::function<void(SideBySide&)>> steps;
  };
  const std::vector<Case> cases = {
      // The wide picture displaces both halves' pictures; the older one may take the whole
      // window it was just placed on, as a displaced picture may take any region filled in
      // the same cascade that overlaps no other filled one.
      {"a picture for the whole window over two halves",
       {one},
       pairs(),
       tall_and_wide,
       red_blue_wide,
       {forward, forward, forward}},
      // The halves' pictures leave the screen when all-best mode shows the wide picture on
      // the whole window, also when the window has become smaller since they were shown.
      {"a window made smaller",
       {one},
       pairs(),
       tall_and_wide,
       red_blue_wide,
       {forward, forward,
        [](SideBySide& both) {
          both.set_window_size(0, {960, 540});
        },
        [](SideBySide& both) { both.set_mode(PlacementMode::MODE_ALL_BEST); }, forward}},
      // All-best mode takes each monitor's first best region in area order, monitor by
      // monitor: the first monitor's span, though the span of the last two is smaller.
      {"spans in all-best mode",
       {{full_hd, {0, 0, 1}}, {full_hd, {1920, 0, 1}}, {{1280, 1080}, {3840, 0, 1}}},
       spans(),
       {{"pano", {3000, 800}}},
       {"pano"},
       {[](SideBySide& both) { both.set_mode(PlacementMode::MODE_ALL_BEST); }, forward}},
      // Each monitor's part of a span is as high as its own window.
      {"a span over windows of different heights",
       {{full_hd, {0, 0, 1}}, {full_hd, {1920, 0, 1}}},
       pairs_and_span,
       {{"pano", {8000, 2000}}},
       {"pano"},
       {[](SideBySide& both) {
          both.set_window_size(1, {1440, 810});
        },
        forward}},
  };
  for (const Case& c : cases) {
    SideBySide both(c.monitors, c.layout, c.pictures, c.list, PlacementMode::MODE_CASCADE);
    for (const auto& step : c.steps) {
      step(both);
      const std::string different = both.compare();
      if (!different.empty()) {
        ADD_FAILURE() << c.what << "\n" << different;
        break;
      }
    }
  }
}

// One run: a random screen, list and mode, then random steps, compared after each. Returns
// what went wrong, empty when the show and the model agreed throughout; the first
// difference in the order of the region tables goes to `order`.
std::string run_seed(unsigned seed, int& steps_done, std::string& order) {
  std::mt19937 random(seed);
  const Screen screen = random_screen(random);
  const Pictures pictures = random_pictures(random);
  std::vector<std::string> list;
  for (const auto& picture : pictures) list.push_back(picture.first);
  // Now and then a file comes twice.
  if (random() % 4 == 0) list.push_back(list[random() % list.size()]);
  const PlacementMode modes[] = {PlacementMode::MODE_CASCADE, PlacementMode::MODE_ALL_BEST,
                                 PlacementMode::MODE_BATCH};
  PlacementMode mode = modes[random() % 3];
  SideBySide both(screen.monitors, screen.layout, pictures, list, mode);
  const std::string run = "seed " + std::to_string(seed) + ": " + screen.text + "\n";

  const int steps = 20 + static_cast<int>(random() % 21);
  bool stepped = false;
  for (int step = 1; step <= steps; ++step) {
    const unsigned roll = random() % 100;
    const int monitor_count = both.monitor_count();
    const int monitor = static_cast<int>(random() % monitor_count);
    if (roll < 8 && stepped) {
      both.toggle_shrink_to_fit(monitor);
    } else if (roll < 13) {
      PlacementMode next = modes[random() % 3];
      if (next == mode) next = modes[static_cast<int>(mode) % 3];
      mode = next;
      both.set_mode(mode);
    } else if (roll < 16) {
      const auto& [name, layout] = random_layout(random);
      both.set_layout(name, layout);
    } else if (roll < 18) {
      both.toggle_split();
    } else if (roll < 21) {
      // The window leaves fullscreen, smaller than its monitor, or goes back.
      const Size size = both.monitor_size(monitor);
      const int eighths = 4 + static_cast<int>(random() % 5);
      both.set_window_size(monitor, {size.width * eighths / 8, size.height * eighths / 8});
    } else if (roll < 22 && monitor_count > 1) {
      both.close(monitor);
    } else {
      both.advance(roll < 75 ? Direction::forward : Direction::backward);
      stepped = true;
    }
    ++steps_done;
    const std::string different = both.compare();
    if (order.empty() && !both.order_difference().empty()) order = run + both.order_difference();
    if (!different.empty()) return run + different;
  }
  return "";
}

TEST(PlacementAgainstModel, RandomScreensAndSteps) {
  int steps_done = 0;
  int failed = 0;
  std::string order;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const std::string failure = run_seed(seed, steps_done, order);
    if (failure.empty()) continue;
    ADD_FAILURE() << failure;
    // A few are enough to read.
    if (++failed == 5) break;
  }
  if (!order.empty()) ADD_FAILURE() << order;
  RecordProperty("steps", steps_done);
}

}  // namespace
}  // namespace vitrine::testing
