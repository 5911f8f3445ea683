// The command-line options: which values are allowed, and what they do to the show.
#include "controls/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/start_path.hpp"
#include "controls/keyboard.hpp"
#include "fakes.hpp"

namespace vitrine::testing {
namespace {

using std::chrono::milliseconds;

// One text and the duration it should parse to; an empty optional means the text must be refused.
// The Interval and Fade suites share this type, so the range belongs to the parser under test and
// not to the case.
struct IntervalCase {
  const char* text;
  std::optional<milliseconds> expected;
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

// The limits are tested from both sides: 0.1 passes and 0.0999 does not, 86400 seconds (one day)
// passes and 86401 does not. The whole text has to be the number, so a unit, a leading space or a
// decimal comma refuses it.
TEST_P(Interval, IsSecondsFromATenthUp) {
  EXPECT_EQ(parse_interval(GetParam().text), GetParam().expected) << GetParam().text;
}

// Exponents count as numbers, so 1e1 is ten seconds, or 10000 ms. The texts nan and inf are listed
// because common number parsers accept them, and nan slips through a range check written as two
// comparisons.
INSTANTIATE_TEST_SUITE_P(
    Values, Interval,
    ::testing::Values(IntervalCase{"3", milliseconds(3000)}, IntervalCase{"0.5", milliseconds(500)},
                      IntervalCase{"0.1", milliseconds(100)}, IntervalCase{".3", milliseconds(300)},
                      IntervalCase{"2.25", milliseconds(2250)},
                      IntervalCase{"1e1", milliseconds(10000)},
                      IntervalCase{"86400", milliseconds(86400000)},
                      IntervalCase{"0.0999", std::nullopt}, IntervalCase{"0", std::nullopt},
                      IntervalCase{"-1", std::nullopt}, IntervalCase{"", std::nullopt},
                      IntervalCase{"three", std::nullopt}, IntervalCase{"3s", std::nullopt},
                      IntervalCase{"3,5", std::nullopt}, IntervalCase{" 3", std::nullopt},
                      IntervalCase{"nan", std::nullopt}, IntervalCase{"inf", std::nullopt},
                      IntervalCase{"86401", std::nullopt}));

class Fade : public ::testing::TestWithParam<IntervalCase> {};

// Unlike the interval, zero is a good value here and gives a fade of 0 ms. The upper end is five
// seconds inclusive.
TEST_P(Fade, IsSecondsFromNoneToFive) {
  EXPECT_EQ(parse_fade(GetParam().text), GetParam().expected) << GetParam().text;
}

// 4.9995 seconds is 4999.5 ms and must come out as 5000, so the parser rounds to the nearest
// millisecond; cutting off the fraction would give 4999. 5.001 is a full millisecond over and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Values, Fade,
    ::testing::Values(IntervalCase{"0", milliseconds(0)}, IntervalCase{"0.0", milliseconds(0)},
                      IntervalCase{"0.25", milliseconds(250)},
                      IntervalCase{"1", milliseconds(1000)}, IntervalCase{"5", milliseconds(5000)},
                      IntervalCase{"4.9995", milliseconds(5000)},
                      IntervalCase{"5.001", std::nullopt}, IntervalCase{"6", std::nullopt},
                      IntervalCase{"-0.5", std::nullopt}, IntervalCase{"", std::nullopt},
                      IntervalCase{"slow", std::nullopt}, IntervalCase{"1s", std::nullopt},
                      IntervalCase{"0,5", std::nullopt}, IntervalCase{" 1", std::nullopt},
                      IntervalCase{"nan", std::nullopt}, IntervalCase{"inf", std::nullopt}));

// The text must match exactly. "01" and "1 " would both pass a lenient number parser, which is why
// they are among the refused ones.
TEST(Mode, OnlyOneTwoOrThree) {
  EXPECT_EQ(parse_mode("1"), PlacementMode::MODE_CASCADE);
  EXPECT_EQ(parse_mode("2"), PlacementMode::MODE_ALL_BEST);
  EXPECT_EQ(parse_mode("3"), PlacementMode::MODE_BATCH);
  for (const char* bad : {"0", "4", "", "01", "1 ", "cascade", "-1"})
    EXPECT_EQ(parse_mode(bad), std::nullopt) << bad;
}

// Names are matched whole and in lower case: "Name" fails on its capital and "names" fails
// although it begins with a good name.
TEST(OrderOption, NamesEachOrder) {
  EXPECT_EQ(parse_order("folder"), Order::folder);
  EXPECT_EQ(parse_order("name"), Order::name);
  EXPECT_EQ(parse_order("natural"), Order::natural);
  EXPECT_EQ(parse_order("modified"), Order::modified);
  EXPECT_EQ(parse_order("shuffle"), Order::shuffle);
  for (const char* bad : {"", "Name", "random", "date", "names"})
    EXPECT_EQ(parse_order(bad), std::nullopt) << bad;
}

// Columns come first, so 3x2 is three across and two down. 10x1 guards against reading a single
// digit and dropping the rest, and a third number as in 3x2x1 refuses the whole text.
TEST(TilesOption, IsAGridOfOneToFourColumnsAndRowsButMoreThanOneCell) {
  const struct {
    const char* text;
    // Empty where the text must be refused.
    std::optional<Grid> grid;
  } cases[] = {
      {"3x2", Grid{3, 2}},    {"2x1", Grid{2, 1}},        {"1x2", Grid{1, 2}},
      {"4x4", Grid{4, 4}},    {"1x4", Grid{1, 4}},        {"1x1", std::nullopt},
      {"0x3", std::nullopt},  {"3x0", std::nullopt},      {"5x1", std::nullopt},
      {"9x9", std::nullopt},  {"3", std::nullopt},        {"3x", std::nullopt},
      {"x2", std::nullopt},   {"x", std::nullopt},        {"", std::nullopt},
      {"3X2", std::nullopt},  {"3\u00d72", std::nullopt}, {"3x2x1", std::nullopt},
      {" 3x2", std::nullopt}, {"3x2 ", std::nullopt},     {"-1x2", std::nullopt},
      {"+3x2", std::nullopt}, {"3.0x2", std::nullopt},    {"10x1", std::nullopt},
  };
  // The text is streamed on failure because the rows share this one line, which alone would not
  // tell which of them broke.
  for (const auto& each : cases) EXPECT_EQ(parse_tiles(each.text), each.grid) << each.text;
}

// The twenty-digit text is too large even for 64 bits, so it checks that an overflow is refused
// and not wrapped or clamped into the range. Signs are refused too, even a plus before a good
// number.
TEST(BezelOption, IsWholeDevicePixelsUpToTenThousand) {
  const struct {
    const char* text;
    std::optional<int> pixels;
  } cases[] = {
      {"0", 0},
      {"120", 120},
      {"10000", 10000},
      {"10001", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-4", std::nullopt},
      {"+4", std::nullopt},
      {"abc", std::nullopt},
      {"12px", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(parse_bezel(each.text), each.pixels) << each.text;
}

// Hexadecimal digits may be in either case, but the words black and blur must be lower case. Each
// pair of digits is one channel: in #ff8000, ff is 255, 80 is 128 and 00 is 0.
TEST(BackgroundOption, IsBlackBlurOrAColourInHexadecimal) {
  using Kind = Background::Kind;
  // "black" must equal a default Background, the value a new show starts with, while #000000 is
  // expected as a colour. "#-12345" and "# 12345" have the right length of seven characters, so a
  // length check alone would let them through.
  const struct {
    const char* text;
    std::optional<Background> background;
  } cases[] = {
      {"black", Background{}},
      {"blur", Background{Kind::blur, {}}},
      {"#000000", Background{Kind::colour, {0, 0, 0}}},
      {"#ff8000", Background{Kind::colour, {255, 128, 0}}},
      {"#FF8000", Background{Kind::colour, {255, 128, 0}}},
      {"#aBcDeF", Background{Kind::colour, {0xab, 0xcd, 0xef}}},
      {"#102030", Background{Kind::colour, {0x10, 0x20, 0x30}}},
      {"plaid", std::nullopt},
      {"Black", std::nullopt},
      {"BLUR", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"123456", std::nullopt},
      {"#12345g", std::nullopt},
      {"# 12345", std::nullopt},
      {"#-12345", std::nullopt},
      {"0x123456", std::nullopt},
  };
  for (const auto& each : cases)
    EXPECT_EQ(parse_background(each.text), each.background) << each.text;
}

// Builds the texts of the three oldest-style options by position. Passing {} means the option was
// not given at all, which differs from an empty string: that one was given and has to be judged by
// the parser.
OptionTexts texts(std::optional<std::string> interval, std::optional<std::string> mode,
                  std::optional<std::string> order) {
  OptionTexts made;
  made.interval = std::move(interval);
  made.mode = std::move(mode);
  made.order = std::move(order);
  return made;
}

// Texts with one option given, `field` of OptionTexts, as `value`.
OptionTexts given(std::optional<std::string> OptionTexts::*field, std::string value) {
  OptionTexts made;
  // The member pointer picks which optional text to fill, so one helper serves every option that
  // takes a text. Switches such as recursive, pairs and span are set on the result by the tests
  // themselves.
  made.*field = std::move(value);
  return made;
}

// These short wrappers name the option so that the tables below stay readable. An empty argument
// still makes the option count as given, which the "--caption=" and "--formats=" cases depend on.
OptionTexts captioned(std::string caption) { return given(&OptionTexts::caption, caption); }
OptionTexts with_formats(std::string formats) { return given(&OptionTexts::formats, formats); }
OptionTexts fading(std::string fade) { return given(&OptionTexts::fade, fade); }
OptionTexts tiled(std::string tiles) { return given(&OptionTexts::tiles, tiles); }
OptionTexts with_bezel(std::string bezel) { return given(&OptionTexts::bezel, bezel); }
OptionTexts on_background(std::string background) {
  return given(&OptionTexts::background, background);
}

// Texts with one bad option among them, and the piece of the error line that must name it in the
// form option=value.
struct BadOptionCase {
  OptionTexts texts;
  const char* mentions;
};

class BadOption : public ::testing::TestWithParam<BadOptionCase> {};

// A refusal has two results that must agree: no options come back, and the error text is filled
// with a single finished line.
TEST_P(BadOption, GivesOneLineNamingTheOptionAndItsValue) {
  std::string error;
  EXPECT_EQ(parse_launch_options(GetParam().texts, error), std::nullopt);
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  // Must stay an ASSERT and come before the next check, since calling back() on an empty string is
  // undefined behaviour.
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(error.back(), '\n');
  // The first line break found must also be the last character. A message of two lines would have
  // an earlier one and fail here.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "more than one line: " << error;
}

// Some cases put good options beside the bad one, such as mode 2 with the interval "fast", or
// interval 1 and mode 2 with the order "size". One bad value is enough to refuse the whole set,
// and the error has to name that one.
INSTANTIATE_TEST_SUITE_P(
    Values, BadOption,
    ::testing::Values(
        BadOptionCase{texts("0", {}, {}), "--interval=0"},
        BadOptionCase{texts("fast", "2", {}), "--interval=fast"},
        BadOptionCase{texts({}, "4", {}), "--mode=4"},
        BadOptionCase{texts({}, {}, "random"), "--order=random"},
        BadOptionCase{texts("1", "2", "size"), "--order=size"},
        BadOptionCase{captioned(""), "--caption="},
        BadOptionCase{captioned("title"), "--caption=title"},
        BadOptionCase{captioned("Name"), "--caption=Name"},
        BadOptionCase{fading("10"), "--fade=10"}, BadOptionCase{fading("-1"), "--fade=-1"},
        BadOptionCase{fading("soft"), "--fade=soft"},
        BadOptionCase{with_formats("gif"), "--formats=gif"},
        BadOptionCase{with_formats(""), "--formats="}, BadOptionCase{tiled("0x3"), "--tiles=0x3"},
        BadOptionCase{tiled("9x9"), "--tiles=9x9"}, BadOptionCase{tiled("3"), "--tiles=3"},
        BadOptionCase{tiled("1x1"), "--tiles=1x1"}, BadOptionCase{with_bezel("-4"), "--bezel=-4"},
        BadOptionCase{with_bezel("abc"), "--bezel=abc"},
        BadOptionCase{on_background("plaid"), "--background=plaid"},
        BadOptionCase{on_background("#12345"), "--background=#12345"}));

// What the new options' refusals say: the value given and what is allowed instead.
TEST(BadOption, LayoutAndBackgroundSayWhatIsAllowed) {
  // Each row holds the complete error line, so any change to the wording, down to the final line
  // break, needs a change here as well.
  const struct {
    OptionTexts texts;
    const char* line;
  } cases[] = {
      {tiled("9x9"),
       "vitrine: --tiles=9x9 is not allowed: give COLUMNSxROWS, each from 1 to 4 but not 1x1, "
       "such as 3x2\n"},
      {with_bezel("-4"),
       "vitrine: --bezel=-4 is not allowed: give the device pixels hidden between neighbouring "
       "monitors, from 0 to 10000, such as 120\n"},
      {on_background("#12345"),
       "vitrine: --background=#12345 is not allowed: give black, blur or a colour as #RRGGBB, "
       "such as #202020\n"},
  };
  for (const auto& each : cases) {
    // A fresh string for each row keeps the text of one refusal from reaching the next comparison.
    std::string error;
    EXPECT_EQ(parse_launch_options(each.texts, error), std::nullopt);
    EXPECT_EQ(error, each.line);
  }
}

TEST(LaunchOptions, GoodValuesAreAllKept) {
  std::string error;
  // This local hides the helper function of the same name for the rest of the test, so the helper
  // cannot be called here.
  OptionTexts given = texts("0.3", "3", "natural");
  given.recursive = true;
  given.show_new = true;
  const auto options = parse_launch_options(given, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->interval, milliseconds(300));
  EXPECT_EQ(options->mode, PlacementMode::MODE_BATCH);
  EXPECT_EQ(options->order, Order::natural);
  EXPECT_TRUE(options->recursive);
  EXPECT_TRUE(options->show_new);
  // A successful parse leaves the error text empty; the same string is then passed on to the next
  // parses.
  EXPECT_EQ(error, "");

  // With no texts at all the parse still succeeds. Giving no options is a valid start and not an
  // error.
  const auto none = parse_launch_options({}, error);
  ASSERT_TRUE(none);
  // The optionals are tested for holding a value, not for what the value is: a bezel of 0 would
  // count as given and fail this check.
  EXPECT_FALSE(none->interval || none->mode || none->order || none->recursive || none->show_new ||
               none->caption || none->fade || none->pairs || none->tiles || none->span ||
               none->bezel || none->background);

  // Pairs and tiles are given together on purpose. Parsing keeps both; the choice between them is
  // made later, by launch_layout.
  OptionTexts placed = tiled("3x2");
  placed.pairs = true;
  placed.span = true;
  placed.bezel = "120";
  placed.background = "#FF8000";
  const auto layout = parse_launch_options(placed, error);
  ASSERT_TRUE(layout) << error;
  EXPECT_TRUE(layout->pairs);
  EXPECT_EQ(layout->tiles, (Grid{3, 2}));
  EXPECT_TRUE(layout->span);
  EXPECT_EQ(layout->bezel, 120);
  EXPECT_EQ(layout->background, (Background{Background::Kind::colour, {255, 128, 0}}));
}

// Each start changes what its options name and leaves the rest of the layout as it is;
// tiles win over pairs.
TEST(LaunchOptions, LayoutChangesWhatTheOptionsName) {
  // Pairs and tiles share the switch split: on without a grid it means pairs, on with a grid it
  // means tiles. The layouts below are built from that, each as a copy of an earlier one with a
  // few fields changed.
  const Layout none;
  Layout pairs;
  pairs.split = true;
  Layout tiles;
  tiles.tiles = Grid{3, 2};
  tiles.split = true;
  Layout full = tiles;
  full.span = true;
  full.bezel = 50;
  // The grid stays stored while split is off, so this layout remembers 3x2 without using it.
  Layout resting = tiles;  // P turned the tiles off
  resting.split = false;
  // Fills in just the options that bear on the layout. The bezel is an optional because 0 is a
  // real request, to be told apart from not naming it, as the "bezel alone" row shows.
  const auto with = [](bool pairs, std::optional<Grid> grid, bool span, std::optional<int> bezel) {
    LaunchOptions options;
    options.pairs = pairs;
    options.tiles = grid;
    options.span = span;
    options.bezel = bezel;
    return options;
  };
  // Takes the layout by value, so the change is made to a copy and the base layouts stay as they
  // are for the other rows.
  const auto changed = [](Layout layout, auto change) {
    change(layout);
    return layout;
  };
  // An empty expected layout means that no option touched it, which is a different answer from
  // handing back an equal layout. In "pairs replace tiles" the grid goes, but the span and the
  // bezel of 50 stay.
  const struct {
    const char* what;
    Layout current;
    LaunchOptions options;
    std::optional<Layout> expected;
  } cases[] = {
      {"nothing named", full, with(false, {}, false, {}), std::nullopt},
      {"pairs", none, with(true, {}, false, {}), pairs},
      {"tiles", none, with(false, Grid{3, 2}, false, {}), tiles},
      {"tiles win over pairs", none, with(true, Grid{3, 2}, false, {}), tiles},
      {"pairs replace tiles", full, with(true, {}, false, {}),
       changed(full, [](Layout& l) { l.tiles.reset(); })},
      {"tiles on again", resting, with(false, Grid{2, 2}, false, {}),
       changed(tiles,
               [](Layout& l) {
                 // The new grid replaces the remembered 3x2. The base here is the layout with
                 // split on, so the row also expects that naming tiles turns a resting layout back
                 // on.
                 l.tiles = Grid{2, 2};
               })},
      {"span alone", tiles, with(false, {}, true, {}),
       changed(tiles, [](Layout& l) { l.span = true; })},
      {"bezel alone", full, with(false, {}, false, 0),
       changed(full, [](Layout& l) { l.bezel = 0; })},
      {"bezel without a span", none, with(false, {}, false, 120),
       changed(none, [](Layout& l) { l.bezel = 120; })},
  };
  for (const auto& each : cases)
    EXPECT_EQ(launch_layout(each.current, each.options), each.expected) << each.what;
}

TEST(LaunchOptions, LayoutAndBackgroundApplyToTheShowAndStayWhenNotGiven) {
  // The first two checks pin the defaults, so that the values found after applying the options are
  // known to come from them.
  FakeShow fake({{1920, 1080}, {1920, 1080}});
  EXPECT_EQ(fake.show.settings().layout, Layout{});
  EXPECT_EQ(fake.show.settings().background, Background{});

  std::string error;
  OptionTexts given = tiled("2x2");
  given.span = true;
  given.bezel = "40";
  given.background = "blur";
  const auto options = parse_launch_options(given, error);
  ASSERT_TRUE(options) << error;
  apply_launch_options(fake.show, *options);
  Layout expected;
  expected.tiles = Grid{2, 2};
  // No option text names split; asking for tiles must turn it on by itself.
  expected.split = true;
  expected.span = true;
  expected.bezel = 40;
  EXPECT_EQ(fake.show.settings().layout, expected);
  EXPECT_EQ(fake.show.settings().background.kind, Background::Kind::blur);

  // A later start without them keeps them; one with only a colour changes only that.
  apply_launch_options(fake.show, {});
  EXPECT_EQ(fake.show.settings().layout, expected);
  EXPECT_EQ(fake.show.settings().background.kind, Background::Kind::blur);
  // The second set names a background and nothing else, so the layout from the first start has to
  // survive it.
  const auto coloured = parse_launch_options(on_background("#102030"), error);
  ASSERT_TRUE(coloured) << error;
  apply_launch_options(fake.show, *coloured);
  EXPECT_EQ(fake.show.settings().layout, expected);
  EXPECT_EQ(fake.show.settings().background,
            (Background{Background::Kind::colour, {0x10, 0x20, 0x30}}));
}

TEST(FadeOption, TakesEffectWithTheNextStepAndStaysWhenNotGiven) {
  FakeShow fake({{1920, 1080}});
  for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"a", "b", "c"});
  // This step is taken before any fade is set, to record the default for comparison.
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown_as.fade, milliseconds(0));  // a cut unless asked

  std::string error;
  const auto options = parse_launch_options(fading("1.5"), error);
  ASSERT_TRUE(options) << error;
  apply_launch_options(fake.show, *options);
  // An empty set of options is applied before the step, so a version that reset the fade to its
  // default would show 0 here and not 1500 ms.
  apply_launch_options(fake.show, {});
  fake.show.advance(Direction::forward);
  EXPECT_EQ(fake.surface(0).shown_as.fade, milliseconds(1500));
}

// Several names can stand for one format: avif and heic both mean heif, and jpg means jpeg.
// Repeats collapse, "all" takes in whatever stands beside it, and one unknown or empty item
// refuses the entire list.
TEST(FormatsOption, ChoosesAmongTheFormatsByName) {
  using enum PictureFormat;
  const struct {
    const char* text;
    std::optional<FormatSet> formats;
  } cases[] = {
      {"jpeg,png", FormatSet::standard()},
      {"all", FormatSet::all()},
      {"webp", FormatSet{webp}},
      {"avif", FormatSet{heif}},
      {"heif,avif,heif", FormatSet{heif}},
      {"jxl,jpeg,webp", FormatSet{jxl, jpeg, webp}},
      {"png,all", FormatSet::all()},
      {"", std::nullopt},
      {"gif", std::nullopt},
      {"JPEG", std::nullopt},
      {"jpeg,", std::nullopt},
      {",png", std::nullopt},
      {"jpeg png", std::nullopt},
      {"webp,,png", std::nullopt},
      {"heic,jpg", FormatSet{heif, jpeg}},
      {"gif,jpg", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(parse_formats(each.text), each.formats) << each.text;
  // Written back, each format by its own name once.
  EXPECT_EQ(format_names(*parse_formats("avif,jpg,heic")), "jpeg,heif");
  // Names are written in a fixed order, not in the order given: above, avif came first in the text
  // but jpeg comes first in the result.
  EXPECT_EQ(format_names(FormatSet::all()), "jpeg,png,webp,heif,jxl");
}

TEST(FormatsOption, NamesPicturesFromTheNextFolderOnAndLetsTheDecodersReadThemAtOnce) {
  // The FakeShow constructor takes this pointer by reference and fills it in. It must not be used
  // before the next line has run.
  LatchedSource* source = nullptr;
  FakeShow fake({{1920, 1080}}, source);
  EXPECT_EQ(fake.show.folder_reading().formats, FormatSet::standard());
  std::string error;
  const auto options = parse_launch_options(with_formats("webp,heif"), error);
  ASSERT_TRUE(options) << error;
  apply_launch_options(fake.show, *options);
  const FormatSet chosen{PictureFormat::webp, PictureFormat::heif};
  EXPECT_EQ(fake.show.folder_reading().formats, chosen);
  // Checked straight after applying, with no folder read in between: the decoders' set has to
  // change at once, while the show keeps its own copy of the choice for folder reading.
  EXPECT_EQ(source->allowed, chosen);
  // A later start that does not name formats leaves them.
  apply_launch_options(fake.show, {});
  EXPECT_EQ(fake.show.folder_reading().formats, chosen);
  EXPECT_EQ(source->allowed, chosen);
}

// There is no way to ask for no caption by name: "none" is refused although Caption::none is the
// starting value. Both parts are asked for with "both", not with a list.
TEST(CaptionOption, NamesWhatTheCaptionSays) {
  EXPECT_EQ(parse_caption("name"), Caption::name);
  EXPECT_EQ(parse_caption("date"), Caption::date);
  EXPECT_EQ(parse_caption("both"), Caption::both);
  for (const char* bad : {"", "none", "NAME", "name ", "name,date"})
    EXPECT_EQ(parse_caption(bad), std::nullopt) << bad;

  std::string error;
  const auto options = parse_launch_options(captioned("both"), error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->caption, Caption::both);
  FakeShow fake({{1920, 1080}});
  EXPECT_EQ(fake.show.settings().caption, Caption::none);
  apply_launch_options(fake.show, *options);
  EXPECT_EQ(fake.show.settings().caption, Caption::both);
  apply_launch_options(fake.show, {});
  EXPECT_EQ(fake.show.settings().caption, Caption::both);
}

TEST(LaunchOptions, ApplyToTheShowAndLeaveWhatIsNotGiven) {
  FakeShow fake({{1920, 1080}, {1280, 1024}});
  for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {800, 600});
  fake.set_list({"a", "b", "c"});

  // Built directly and not parsed from texts, so this test depends on applying alone.
  LaunchOptions options;
  options.interval = milliseconds(500);
  options.mode = PlacementMode::MODE_ALL_BEST;
  options.order = Order::shuffle;
  options.recursive = true;
  options.show_new = true;
  apply_launch_options(fake.show, options);
  EXPECT_EQ(fake.show.folder_reading().order, Order::shuffle);
  EXPECT_TRUE(fake.show.folder_reading().recursive);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_ALL_BEST);

  // An empty set has recursive as false, yet the setting must stay on. A switch that is absent
  // means no change, not off.
  apply_launch_options(fake.show, {});
  EXPECT_EQ(fake.show.folder_reading().order, Order::shuffle);
  EXPECT_TRUE(fake.show.folder_reading().recursive);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_ALL_BEST);

  // The timer runs at the new interval once started.
  fake.show.begin();
  // The list was set before shuffle was chosen and keeps its order, so the cursor still goes from
  // a to b.
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");
  // 499 ms must not move the cursor and one more must, which places the step at exactly 500 ms.
  fake.scheduler.advance_time(milliseconds(499));
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");
  fake.scheduler.advance_time(milliseconds(1));
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "b");

  // A picture that joins is shown at the next step.
  fake.pictures.add("new", {800, 600});
  // The cursor stands on b, so c would be next in the list. With show_new set, the new picture
  // goes ahead of it, and it appears on both monitors because the mode is all best.
  fake.show.join_pictures({"new"});
  fake.scheduler.advance_time(milliseconds(500));
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"new", "new"}));
}

// Keys and the notices they bring.
class KeyNotices : public ::testing::Test {
 protected:
  // The pictures are registered before the list names them, and the show is begun last, so every
  // test of this fixture starts with a running show whose first picture is already presented.
  KeyNotices() : fake({{1920, 1080}, {1920, 1080}}) {
    for (const char* name : {"a", "b"}) fake.pictures.add(name, {4000, 3000});
    fake.set_list({"a", "b"});
    fake.show.begin();
  }
  // Sends one key to the monitor at this position and returns the notice it brings. The state is 0
  // unless a test gives one.
  Notice press(int position, std::uint32_t keyval, std::uint32_t state = 0) {
    return handle_key(fake.show, fake.slot(position), {keyval, state});
  }
  FakeShow fake;
};

TEST_F(KeyNotices, SayTheStateTheKeyBroughtAbout) {
  // The order of the rows matters: they all act on the same show, and each toggle is pressed
  // twice, so the second press depends on the first. S pauses a running show, then starts it
  // again.
  const struct {
    std::uint32_t key;
    Notice expected;
    const char* text;
  } presses[] = {
      {keys::s, Notice::paused, "Paused"},
      {keys::s, Notice::playing, "Playing"},
      {keys::r, Notice::shrink_to_fit_off, "Shrink to fit off"},
      {keys::r, Notice::shrink_to_fit_on, "Shrink to fit on"},
      {keys::a, Notice::pan_mode_on, "Pan mode on"},
      {keys::a, Notice::pan_mode_off, "Pan mode off"},
      {keys::two, Notice::mode_all_best, "Mode 2: all best monitors"},
      {keys::three, Notice::mode_batch, "Mode 3: batch"},
      {keys::one, Notice::mode_cascade, "Mode 1: cascade"},
      {keys::p, Notice::pairs_on, "Pairs on"},
      {keys::p, Notice::pairs_off, "Pairs off"},
  };
  for (const auto& each : presses) {
    const Notice notice = press(1, each.key);
    EXPECT_EQ(notice, each.expected) << each.text;
    EXPECT_EQ(notice_text(notice), each.text);
  }
  // After an even number of presses each toggle must be back where it began, which also shows that
  // the notices spoke of real changes.
  EXPECT_TRUE(fake.show.settings().shrink_to_fit);
  EXPECT_FALSE(fake.show.settings().pan_mode);
  EXPECT_TRUE(fake.show.timer_running());
}

// With tiles, P names them, and their grid, instead of the pairs.
TEST_F(KeyNotices, PNamesTheTilesItTurnsOnOrOff) {
  // Only the grid is set and split stays off, so the first P turns the tiles on and the second
  // turns them off.
  Layout tiles;
  tiles.tiles = Grid{3, 2};
  fake.show.set_layout(tiles);
  const struct {
    Notice expected;
    const char* text;
    bool split;
  } presses[] = {
      {Notice(Notice::tiles_on, {3, 2}), "Tiles 3\u00d72 on", true},
      {Notice(Notice::tiles_off, {3, 2}), "Tiles 3\u00d72 off", false},
  };
  for (const auto& each : presses) {
    const Notice notice = press(0, keys::p);
    EXPECT_EQ(notice, each.expected) << each.text;
    EXPECT_EQ(notice_text(notice), each.text);
    EXPECT_EQ(fake.show.settings().layout.split, each.split) << each.text;
    // The grid must survive being turned off, or the next P would have no tiles to bring back and
    // would switch pairs instead.
    EXPECT_EQ(fake.show.settings().layout.tiles, (Grid{3, 2}));
  }
}

TEST_F(KeyNotices, StepsAndOtherKeysShowNone) {
  // The last value stands for a key given by number and not by name; like the others, it must
  // bring no notice.
  for (std::uint32_t key : {keys::space, keys::right, keys::left, keys::f, keys::o, 0x78u})
    EXPECT_EQ(press(0, key), Notice::none) << key;
  EXPECT_EQ(notice_text(Notice::none), "");
}

TEST_F(KeyNotices, NoticesChangeNeitherPicturesNorPlacement) {
  const auto before = fake.shown();
  press(0, keys::two);
  press(0, keys::s);
  EXPECT_EQ(fake.shown(), before);
  // Beginning the show presented one picture on one of the two monitors. The counts are added up
  // so that it does not matter which; a sum above 1 would mean that a key caused another
  // presentation.
  EXPECT_EQ(fake.surface(0).present_count + fake.surface(1).present_count, 1);
}

// The command line read before the toolkit is up: what it shows and with which options,
// or nothing where the toolkit has to answer.
TEST(EarlyCommandLine, ReadsThePathAndOptionsTheToolkitWouldRead) {
  struct Case {
    std::vector<const char*> words;
    std::optional<std::string> start_path;  // none: left to the toolkit
    std::optional<Order> order;
    bool recursive;
    // The default lets rows that do not concern formats leave this out.
    std::optional<FormatSet> formats = std::nullopt;
  };
  const std::string here = std::filesystem::current_path().string();
  // A relative path is completed with the current folder, a second path is ignored, and after "--"
  // a word with a dash is a path. A bad value, an unknown option or a missing value at the end
  // gives no result, so that the toolkit can report it.
  const std::vector<Case> cases = {
      {{"/pictures/show"}, "/pictures/show", std::nullopt, false},
      {{"show/a.jpg"}, here + "/show/a.jpg", std::nullopt, false},
      {{"--order=name", "/p", "ignored"}, "/p", Order::name, false},
      {{"--order", "natural", "--recursive", "/p"}, "/p", Order::natural, true},
      {{"--mode=2", "--interval", "0.5", "--show-new", "--", "-dash"},
       here + "/-dash",
       std::nullopt,
       false},
      {{}, default_start_path(), std::nullopt, false},
      {{"--help"}, std::nullopt, std::nullopt, false},
      {{"--version", "/p"}, std::nullopt, std::nullopt, false},
      {{"--mode=4", "/p"}, std::nullopt, std::nullopt, false},
      {{"/p", "--order"}, std::nullopt, std::nullopt, false},
      {{"-x", "/p"}, std::nullopt, std::nullopt, false},
      {{"--caption=both", "--order", "name", "/p"}, "/p", Order::name, false},
      {{"--caption", "date", "/p"}, "/p", std::nullopt, false},
      {{"--caption=time", "/p"}, std::nullopt, std::nullopt, false},
      {{"--fade", "0.5", "--order=name", "/p"}, "/p", Order::name, false},
      {{"--fade=9", "/p"}, std::nullopt, std::nullopt, false},
      {{"--formats", "all", "--order=name", "/p"}, "/p", Order::name, false, FormatSet::all()},
      {{"--formats=webp,jpeg", "/p"}, "/p", std::nullopt, false,
       FormatSet{PictureFormat::webp, PictureFormat::jpeg}},
      {{"--formats=bmp", "/p"}, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The first word is the program's name, as in main. No null pointer closes this array, so the
    // reader has to go by the count it is given.
    std::vector<const char*> argv = {"vitrine"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const std::optional<EarlyStart> early =
        read_command_line_early(static_cast<int>(argv.size()), argv.data());
    const std::string line = ::testing::PrintToString(c.words);
    // An ASSERT, because the lines below read c.start_path, which is empty when nothing should be
    // read. A failure here ends the test without trying the remaining rows.
    ASSERT_EQ(early.has_value(), c.start_path.has_value()) << line;
    if (!early) continue;
    EXPECT_EQ(early->start_path, *c.start_path) << line;
    EXPECT_EQ(early->options.order, c.order) << line;
    EXPECT_EQ(early->options.recursive, c.recursive) << line;
    EXPECT_EQ(early->options.formats, c.formats) << line;
  }
}

// What a network location, a schedule or the place a show stopped shows first is known only
// once the toolkit is up; a file URI is its file.
TEST(EarlyCommandLine, LeavesTheFirstPictureUnguessedWhereItCannotBeKnown) {
  // Here every row is read successfully; what differs is whether the first picture can be told. A
  // null start_path means the path is not compared.
  const struct {
    std::vector<const char*> words;
    bool first_known;
    const char* start_path;
  } cases[] = {
      {{"--order=name", "sftp://host/dir"}, false, nullptr},
      {{"smb://host/share/a.jpg"}, false, nullptr},
      {{"--schedule=week.ini", "/p"}, false, "/p"},
      {{"--resume", "/p"}, false, "/p"},
      {{"file:///p"}, true, "/p"},
      {{"/p"}, true, "/p"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"vitrine"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const std::optional<EarlyStart> early =
        read_command_line_early(static_cast<int>(argv.size()), argv.data());
    const std::string line = ::testing::PrintToString(c.words);
    ASSERT_TRUE(early.has_value()) << line;
    // With --schedule or --resume the path is still read as /p, but it must not be taken for what
    // will be shown first.
    EXPECT_EQ(early->first_known, c.first_known) << line;
    if (c.start_path) EXPECT_EQ(early->start_path, c.start_path) << line;
  }
}

// 1440 is 24 times 60, so a full day passes and one minute more does not.
TEST(WakeOption, IsWholeMinutesFromOneToADay) {
  const struct {
    const char* text;
    std::optional<int> minutes;
  } cases[] = {
      {"1", 1},        {"5", 5},        {"1440", 1440},      {"0", std::nullopt},
      {"1441", std::nullopt}, {"-5", std::nullopt}, {"2.5", std::nullopt},
      {"", std::nullopt},     {"5m", std::nullopt}, {" 5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto wake = parse_wake(c.text);
    EXPECT_EQ(wake.has_value(), c.minutes.has_value()) << c.text;
    // The raw count is compared, which also fixes the unit: "5" has to be held as 5 minutes and
    // not as 300 seconds.
    if (wake && c.minutes) EXPECT_EQ(wake->count(), *c.minutes) << c.text;
  }
}

TEST(EarlyCommandLine, ReadsTheLayoutAndBackgroundOptions) {
  // Fields left out of a row mean the option was not given, and they are compared as well. A row
  // with just --pairs therefore also checks that no tiles, span, bezel or background appeared.
  struct Case {
    std::vector<const char*> words;
    bool read;  // false: left to the toolkit
    bool pairs = false;
    std::optional<Grid> tiles = std::nullopt;
    bool span = false;
    std::optional<int> bezel = std::nullopt;
    std::optional<Background::Kind> background = std::nullopt;
  };
  // Values are accepted both after an equals sign and as the next word. A switch takes no value,
  // so --pairs=yes is not read, and neither is --tiles as the last word, with nothing after it.
  const std::vector<Case> cases = {
      {{"--pairs", "/p"}, true, true},
      {{"--tiles", "3x2", "/p"}, true, false, Grid{3, 2}},
      {{"--tiles=4x1", "--pairs", "/p"}, true, true, Grid{4, 1}},
      {{"--span", "--bezel=120", "/p"}, true, false, std::nullopt, true, 120},
      {{"--bezel", "0", "/p"}, true, false, std::nullopt, false, 0},
      {{"--background=#102030", "/p"},
       true,
       false,
       std::nullopt,
       false,
       std::nullopt,
       Background::Kind::colour},
      {{"--background", "blur", "/p"},
       true,
       false,
       std::nullopt,
       false,
       std::nullopt,
       Background::Kind::blur},
      {{"--tiles=1x1", "/p"}, false},
      {{"--bezel=-4", "/p"}, false},
      {{"--background=plaid", "/p"}, false},
      {{"--pairs=yes", "/p"}, false},
      {{"/p", "--tiles"}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"vitrine"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const std::optional<EarlyStart> early =
        read_command_line_early(static_cast<int>(argv.size()), argv.data());
    const std::string line = ::testing::PrintToString(c.words);
    ASSERT_EQ(early.has_value(), c.read) << line;
    // Rows that are left to the toolkit end here, since there is nothing to compare and reading
    // through the empty optional would be undefined.
    if (!early) continue;
    EXPECT_EQ(early->start_path, "/p") << line;
    EXPECT_EQ(early->options.pairs, c.pairs) << line;
    EXPECT_EQ(early->options.tiles, c.tiles) << line;
    EXPECT_EQ(early->options.span, c.span) << line;
    EXPECT_EQ(early->options.bezel, c.bezel) << line;
    const std::optional<Background>& background = early->options.background;
    // Compares the kind and not the colour itself. Wrapping it in an optional lets "no background
    // given" be compared without reading an empty value.
    EXPECT_EQ(background ? std::optional(background->kind) : std::nullopt, c.background) << line;
  }
}

}  // namespace
}  // namespace vitrine::testing
