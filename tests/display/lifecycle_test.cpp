// The program's life on the virtual display: its windows and how they close, quitting, its
// names and messages, where it starts, pictures larger than a monitor, and a second start
// that hands its command line to the running copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "show_fixture.hpp"

// After the test headers: Xlib's macros must not reach them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

const std::string application_id = "io.github.vitrine.Vitrine";
const std::string no_images_message = "No images found in the specified folder\n";

// Whether every monitor shows the empty window background at its centre.
bool all_background(RunningShow& show) {
  for (std::size_t index = 0; index < show.monitors().size(); ++index)
    if (!is_window_background(show.centre_colour(static_cast<int>(index)))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Windows and closing them

struct ClosingCase {
  const char* name;
  bool options_shown;  // whether O shows the options windows before the closing starts
};

// Names the case in the test list.
void PrintTo(const ClosingCase& c, std::ostream* out) {
  *out << c.name;
}

class ClosingWindows : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingWindows, OneLeavesTheOtherShowingAndTheLastEndsTheProgram) {
  PictureFolder folder;
  // Small pictures fit both monitors, so with one window left each tick lands there.
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) folder.add(name, 320, 240);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({folder.path().string()});
  // The first picture goes to the smaller monitor 1; the first tick moves it on to monitor
  // 0 and puts the next one on monitor 1. The window closed first then holds a picture.
  ASSERT_TRUE(show.wait_for_shown(folder, {order[0], order[1]}));

  if (GetParam().options_shown) {
    show.key_on(0, "o");
    ASSERT_TRUE(wait_until([&] { return show.windows_titled("Options").size() == 2; }))
        << "the options windows did not appear";
  }

  const WindowId left = show.window_on(0)->id;
  const WindowId right = show.window_on(1)->id;
  show.x().close_window(left);
  ASSERT_TRUE(wait_until([&] { return show.monitor_windows().size() == 1; }))
      << "the closed window is still open";
  EXPECT_TRUE(show.program().running()) << show.program().stderr_text();
  const auto remaining = show.monitor_windows();
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].id, right);
  EXPECT_EQ(remaining[0].geometry, show.monitors()[1]);

  // The show goes on in the remaining window: the next tick puts another picture there.
  std::string before;
  ASSERT_TRUE(wait_until([&] {
    before = show.shown_on(1, folder);
    return before != "" && before != "?";
  })) << "monitor 1 shows no picture";
  std::string after;
  EXPECT_TRUE(wait_until(
      [&] {
        after = show.shown_on(1, folder);
        return after != before && after != "" && after != "?";
      },
      10s))
      << "monitor 1 kept showing " << before << " after the other window closed";

  show.x().close_window(right);
  const auto closed_at = std::chrono::steady_clock::now();
  const auto status = show.program().wait_exit(5s);
  ASSERT_TRUE(status) << "the program still runs after its last window closed";
  EXPECT_EQ(*status, 0) << show.program().stderr_text();
  RecordProperty("exit_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - closed_at)
                                      .count()));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ClosingWindows,
                         ::testing::Values(ClosingCase{"OptionsHidden", false},
                                           ClosingCase{"OptionsShown", true}));

std::set<WindowId> ids_of(const std::vector<WindowInfo>& windows) {
  std::set<WindowId> ids;
  for (const WindowInfo& window : windows) ids.insert(window.id);
  return ids;
}

// The options window of a closed monitor window: a hidden one goes with it, as nothing could
// show it again; a shown one stays on screen until it is closed itself. On three monitors,
// so that two monitor windows can close while the program goes on.
TEST(Lifecycle, AClosedMonitorWindowTakesItsHiddenOptionsWindowAlongAndLeavesAShownOne) {
  LayoutRestorer restore;
  set_layout(row_of_monitors(3, 1920, 1080));
  PictureFolder folder;
  folder.add("only.jpg", 320, 240);
  RunningShow show({folder.path().string()});
  // The program's options windows on screen, and all of them, hidden ones too.
  const auto shown_options = [&] { return ids_of(show.windows_titled("Options")); };
  const auto all_options = [&] { return ids_of(show.windows_titled("Options", true)); };

  // An options window that was never shown need not exist on the server yet: O twice
  // leaves all three made and hidden.
  show.key_on(0, "o");
  ASSERT_TRUE(wait_until([&] { return shown_options().size() == 3; }));
  show.key_on(0, "o");
  ASSERT_TRUE(wait_until([&] { return shown_options().empty(); }));
  const std::set<WindowId> made = all_options();
  ASSERT_EQ(made.size(), 3u);

  // Closing monitor 0's window destroys its hidden options window, and only that one.
  show.x().close_window(show.window_on(0)->id);
  std::set<WindowId> left;
  EXPECT_TRUE(wait_until([&] {
    left = all_options();
    return left.size() == 2 && show.monitor_windows().size() == 2;
  })) << left.size()
      << " options windows are left";
  ASSERT_TRUE(std::includes(made.begin(), made.end(), left.begin(), left.end()));

  // O shows the two left. Closing monitor 1's window leaves its own on screen. That is read
  // once O on monitor 2 has hidden monitor 2's: the program took in the closing before that
  // key, so it would have destroyed the other options window before it hid this one.
  show.key_on(1, "o");
  ASSERT_TRUE(wait_until([&] { return shown_options() == left; }));
  show.x().close_window(show.window_on(1)->id);
  show.key_on(2, "o");
  std::set<WindowId> on_screen;
  std::set<WindowId> all;
  EXPECT_TRUE(wait_until([&] {
    on_screen = shown_options();
    all = all_options();
    return on_screen.size() == 1 && all == left;
  })) << on_screen.size()
      << " options windows on screen, " << all.size() << " in all";
  ASSERT_EQ(on_screen.size(), 1u);
  EXPECT_EQ(show.monitor_windows().size(), 1u);

  // Closed now, it is destroyed, as its monitor window is gone; monitor 2's stays hidden.
  const WindowId orphan = *on_screen.begin();
  std::set<WindowId> monitor_2s = left;
  monitor_2s.erase(orphan);
  show.x().close_window(orphan);
  EXPECT_TRUE(wait_until([&] { return all_options() == monitor_2s; }))
      << "the options window of a closed monitor window is still there after closing it";
  EXPECT_TRUE(show.program().running()) << show.program().stderr_text();

  // The last monitor window ends the program, although its options window was made.
  show.x().close_window(show.window_on(2)->id);
  const auto status = show.program().wait_exit(5s);
  ASSERT_TRUE(status) << "the program still runs after its last window closed";
  EXPECT_EQ(*status, 0) << show.program().stderr_text();
}

// Control+Q on any monitor window, or the quit action that another program calls, closes
// every window as closing the last one does, and the program ends as then; Q alone is no
// command.
enum class QuitBy { key, action };

struct QuitCase {
  const char* name;
  QuitBy by;
  int monitor;         // whose window has the keyboard
  bool options_shown;  // whether O shows the key help first
};

// Names the case in the test list.
void PrintTo(const QuitCase& c, std::ostream* out) {
  *out << c.name;
}

class Quitting : public ::testing::TestWithParam<QuitCase> {};

TEST_P(Quitting, ClosesEveryWindowAndEndsWithStatusZero) {
  const QuitCase& c = GetParam();
  PictureFolder folder;
  for (const char* name : {"one.jpg", "two.jpg"}) folder.add(name, 320, 240);
  SessionBus bus;
  RunningShow show({folder.path().string()}, bus.on_bus());
  ASSERT_TRUE(wait_until([&] { return show.shown(folder) != std::vector<std::string>(2, ""); }));
  if (c.options_shown) {
    show.key_on(c.monitor, "o");
    ASSERT_TRUE(wait_until([&] { return show.windows_titled("Options").size() == 2; }));
  }

  if (c.by == QuitBy::key) {
    show.key_on(c.monitor, "q");
    EXPECT_FALSE(wait_until([&] { return !show.program().running(); }, 1s))
        << "Q without Control ended the program";
    show.key_on(c.monitor, "q", control);
  } else {
    show.focus_on(c.monitor);
    ProgramRun quit("gapplication", {"action", application_id, "quit"}, bus.on_bus());
    EXPECT_EQ(quit.wait_exit(20s), std::optional<int>(0)) << quit.stderr_text();
    EXPECT_EQ(quit.stderr_text(), "");
  }
  const auto status = show.program().wait_exit(5s);
  ASSERT_TRUE(status) << "the program still runs after quitting";
  EXPECT_EQ(*status, 0) << show.program().stderr_text();
  EXPECT_EQ(show.program().stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, Quitting,
                         ::testing::Values(QuitCase{"ControlQ", QuitBy::key, 0, false},
                                           QuitCase{"ControlQWithTheKeyHelpShown", QuitBy::key, 1,
                                                    true},
                                           QuitCase{"QuitAction", QuitBy::action, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Names and messages

// The desktop matches windows to the desktop entry by the application id, which the entry
// is named for and gives as StartupWMClass: every window carries it in both halves of
// WM_CLASS. The program's messages still name it vitrine.
// Each monitor window's title names the picture it shows, as a viewer's does.
TEST(Lifecycle, EachWindowsTitleNamesItsPicture) {
  PictureFolder folder;
  folder.add("one.jpg", 300, 200);
  folder.add("two.jpg", 300, 200);
  RunningShow show({folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"one.jpg", "two.jpg"}));
  for (int index = 0; index < 2; ++index) {
    const std::string expected = show.shown_on(index, folder) + " \u2013 Vitrine";
    EXPECT_TRUE(wait_until([&] {
      const std::optional<WindowInfo> window = show.window_on(index);
      return window && window->title == expected;
    })) << "monitor " << index << " is titled "
        << (show.window_on(index) ? show.window_on(index)->title : "nothing");
  }
}

TEST(Lifecycle, WindowsCarryTheApplicationIdAndMessagesNameTheProgramVitrine) {
  PictureFolder folder;
  folder.add_text("a-broken.jpg", "not a picture");  // first by name: a warning at once
  folder.add("only.jpg", 320, 240);
  RunningShow show({"--order=name", folder.path().string()});
  show.key_on(0, "o");
  ASSERT_TRUE(wait_until([&] { return show.windows_titled("Options").size() == 2; }));

  const std::vector<WindowInfo> windows = show.x().windows_of(show.program().pid());
  EXPECT_EQ(windows.size(), 4u) << "two monitor windows and two options windows";
  for (const WindowInfo& window : windows) {
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(show.x().get(), window.id, &hint), 0) << window.title;
    const std::string name = hint.res_name ? hint.res_name : "";
    const std::string class_name = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(name, application_id) << window.title;
    EXPECT_EQ(class_name, application_id) << window.title;
  }

  ASSERT_TRUE(wait_until([&] {
    return show.program().stderr_text().find("a-broken.jpg") != std::string::npos;
  })) << show.program().stderr_text();
  const std::string text = show.program().stderr_text();
  const std::string prefix =
      "** (vitrine:" + std::to_string(show.program().pid()) + "): WARNING **: ";
  EXPECT_NE(text.find(prefix), std::string::npos) << text;
  EXPECT_EQ(text.find(application_id), std::string::npos) << text;
}

// An option GLib cannot parse is refused in the words of GLib's own programs, before a
// display is looked for, with the status of a refused option.
struct UnknownOptionCase {
  const char* name;
  const char* argument;
  const char* glib_says;
};

// Names the case in the test list.
void PrintTo(const UnknownOptionCase& c, std::ostream* out) {
  *out << c.name;
}

class UnknownOption : public ::testing::TestWithParam<UnknownOptionCase> {};

TEST_P(UnknownOption, IsRefusedAsGLibProgramsDoWithStatusTwo) {
  const UnknownOptionCase& c = GetParam();
  ProgramRun run(program_path(), {c.argument},
                 {.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}});
  EXPECT_EQ(run.wait_exit(20s), std::optional<int>(2));
  EXPECT_EQ(run.stderr_text(),
            std::string("vitrine: ") + c.glib_says +
                "\nRun 'vitrine --help' to see a full list of available command line options.\n");
  EXPECT_EQ(run.stdout_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, UnknownOption,
                         ::testing::Values(UnknownOptionCase{"Long", "--bogus",
                                                             "Unknown option --bogus"},
                                           UnknownOptionCase{"LongWithAValue", "--colour=red",
                                                             "Unknown option --colour=red"},
                                           UnknownOptionCase{"Short", "-x", "Unknown option -x"},
                                           UnknownOptionCase{"WithoutItsValue", "--interval",
                                                             "Missing argument for --interval"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class NoPictures { empty_folder, missing_folder, text_file, default_folder };

struct MessageCase {
  const char* name;
  NoPictures start;
};

// Names the case in the test list.
void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

class NoPicturesMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NoPicturesMessage, IsWrittenOnceAndTheWindowsOpenEmpty) {
  PictureFolder folder;  // holds no pictures
  std::vector<std::string> args;
  ProgramOptions options;
  std::string reason;  // the line written after the fixed one, and shown on every monitor
  switch (GetParam().start) {
    case NoPictures::empty_folder:
      args = {folder.path().string()};
      reason = "No pictures in " + args[0];
      break;
    case NoPictures::missing_folder:
      args = {(folder.path() / "no-such-folder").string()};
      reason = "No such folder or picture: " + args[0];
      break;
    case NoPictures::text_file:
      args = {folder.add_text("notes.txt", "not a picture")};
      reason = "Not a folder or a picture: " + args[0];
      break;
    case NoPictures::default_folder: {
      // A home without a Pictures folder and no user-dirs file pointing elsewhere.
      std::filesystem::create_directories(folder.path() / "home");
      std::filesystem::create_directories(folder.path() / "config");
      options.env = {{"HOME", (folder.path() / "home").string()},
                     {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                     {"USERPROFILE", std::nullopt}};
      reason = "No such folder or picture: " + (folder.path() / "home" / "Pictures").string();
      break;
    }
  }
  const std::string written = no_images_message + "vitrine: " + reason + "\n";
  RunningShow show(args, options);

  EXPECT_TRUE(wait_until([&] { return all_background(show); }))
      << "a monitor shows something other than the empty window";
  // The message comes once, alone: nothing is added while the windows stay open. Nothing
  // the program shows tells that it will write no more, so its output is watched for longer
  // than the slideshow's three-second period: a timer left running would tick in that time.
  // The fixed line comes first, then the reason.
  EXPECT_TRUE(wait_until([&] { return show.program().stderr_text() == written; }))
      << "it wrote: '" << show.program().stderr_text() << "'";
  EXPECT_FALSE(wait_until([&] { return show.program().stderr_text() != written; }, 3500ms))
      << "it wrote: '" << show.program().stderr_text() << "'";
  EXPECT_TRUE(show.program().running());
  EXPECT_TRUE(all_background(show));
  // The reason stands on every monitor, long after a passing notice would have faded.
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    EXPECT_GT(show.notice_light(index), 0.002) << "no reason on monitor " << index;
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, NoPicturesMessage,
                         ::testing::Values(MessageCase{"EmptyFolder", NoPictures::empty_folder},
                                           MessageCase{"MissingFolder", NoPictures::missing_folder},
                                           MessageCase{"TextFile", NoPictures::text_file},
                                           MessageCase{"DefaultFolderWithoutPictures",
                                                       NoPictures::default_folder}));

TEST(Lifecycle, WithoutADisplayItSaysSoAndFails) {
  PictureFolder folder;
  folder.add("only.jpg", 64, 48);
  const struct {
    const char* name;
    std::optional<std::string> display;
  } cases[] = {
      {"no DISPLAY", std::nullopt},
      {"a DISPLAY that no server answers", ":4093"},
  };
  for (const auto& without : cases) {
    SCOPED_TRACE(without.name);
    ProgramRun run(program_path(), {folder.path().string()},
                   {.env = {{"DISPLAY", without.display}, {"WAYLAND_DISPLAY", std::nullopt}}});
    const auto status = run.wait_exit(20s);
    ASSERT_TRUE(status) << "the program still runs without a display";
    EXPECT_NE(*status, 0);
    EXPECT_EQ(run.stderr_text(), "Unable to open display\n");
  }
}

// ---------------------------------------------------------------------------------------
// Where the show starts

// Which folder the program shows without an argument, as its environment names it.
enum class DefaultFrom { profile, user_dirs, home };

struct DefaultFolderCase {
  const char* name;
  DefaultFrom source;
  const char* expected;  // the picture it shows first
};

// Names the case in the test list.
void PrintTo(const DefaultFolderCase& c, std::ostream* out) {
  *out << c.name;
}

class DefaultFolder : public ::testing::TestWithParam<DefaultFolderCase> {};

TEST_P(DefaultFolder, IsTakenFromTheEnvironment) {
  // Three candidate folders, one picture of its own colour in each.
  PictureFolder scratch;
  for (const char* folder : {"profile/Pictures", "home/Pictures", "xdg-pictures", "config"})
    std::filesystem::create_directories(scratch.path() / folder);
  scratch.add("profile/Pictures/profile.jpg", 200, 150);
  scratch.add("home/Pictures/home.jpg", 200, 150);
  scratch.add("xdg-pictures/xdg.jpg", 200, 150);
  const DefaultFrom source = GetParam().source;
  if (source != DefaultFrom::home) {
    std::ofstream(scratch.path() / "config" / "user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"" << (scratch.path() / "xdg-pictures").string() << "\"\n";
  }
  ProgramOptions options;
  options.env = {{"HOME", (scratch.path() / "home").string()},
                 {"XDG_CONFIG_HOME", (scratch.path() / "config").string()},
                 {"USERPROFILE", std::nullopt}};
  if (source == DefaultFrom::profile)
    options.env["USERPROFILE"] = (scratch.path() / "profile").string();
  RunningShow show({}, options);

  // A small picture goes to the smaller monitor first.
  EXPECT_TRUE(show.wait_for_shown(scratch, {"", GetParam().expected}))
      << "it wrote: " << show.program().stderr_text();
  EXPECT_EQ(show.program().stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, DefaultFolder,
                         // USERPROFILE names a Windows profile: elsewhere it is no
                         // guide to the pictures folder.
                         ::testing::Values(DefaultFolderCase{"ProfileIgnored", DefaultFrom::profile,
                                                             "xdg-pictures/xdg.jpg"},
                                           DefaultFolderCase{"ThenUserDirs", DefaultFrom::user_dirs,
                                                             "xdg-pictures/xdg.jpg"},
                                           DefaultFolderCase{"ThenHome", DefaultFrom::home,
                                                             "home/Pictures/home.jpg"}));

// Which picture of the folder the program is started with.
enum class StartAt { photo, last_listed };

struct StartCase {
  const char* name;
  StartAt start;
};

// Names the case in the test list.
void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

class StartPicture : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPicture, NamedInTheWorkingFolderIsShownFirstThenTheFolderGoesOn) {
  PictureFolder folder;
  for (const char* name : {"harbour.jpg", "photo.jpg", "meadow.png", "summit.jpg"})
    folder.add(name, 300, 200);
  const std::vector<std::string> order = folder.listing_order();
  ASSERT_EQ(order.size(), 4u);
  const std::string start = GetParam().start == StartAt::photo ? "photo.jpg" : order.back();
  const auto at = std::find(order.begin(), order.end(), start) - order.begin();
  const std::string next = order[(at + 1) % order.size()];

  RunningShow show({start}, {.working_dir = folder.path()});
  // Small pictures fill the smaller monitor first; the one before moves to the larger.
  EXPECT_TRUE(show.wait_for_shown(folder, {"", start}));
  // Then the folder's own listing order, wrapping round at its end.
  EXPECT_TRUE(show.wait_for_shown(folder, {start, next}));
  EXPECT_EQ(show.program().stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, StartPicture,
                         ::testing::Values(StartCase{"Photo", StartAt::photo},
                                           StartCase{"LastListed", StartAt::last_listed}));

// ---------------------------------------------------------------------------------------
// Pictures larger than a monitor

TEST(Lifecycle, ShrinkToFitOffShowsALargePictureUnscaledInWindowsOfTheMonitorsSize) {
  PictureFolder folder;
  folder.add("large.png", 4000, 3000);  // its red marker square is 750 pixels
  RunningShow show({folder.path().string()});
  const MonitorRect monitor = show.monitors()[0];
  const Rgb colour = folder.colour_of("large.png");
  ASSERT_TRUE(show.wait_for_shown(folder, {"large.png", ""}));

  // One-pixel rows and columns of monitor 0: enough to see the picture's extent and its
  // marker, and quick to grab.
  const auto row = [&](int y) {
    return show.x().grab({monitor.x, monitor.y + y, monitor.width, 1});
  };
  const auto column = [&](int x) {
    return show.x().grab({monitor.x + x, monitor.y, 1, monitor.height});
  };
  // Shrunk to 1920x1440, centred: background at both sides, the marker 360 pixels.
  const auto shrunk = [&] {
    const Image middle = row(monitor.height / 2);
    return is_window_background(middle.pixel(100, 0)) &&
           is_window_background(middle.pixel(monitor.width - 100, 0)) &&
           near(middle.pixel(monitor.width / 2, 0), colour, 12) &&
           marker_run(row(2), 320, 0, 1, 0) == 360 && marker_run(column(322), 0, 0, 0, 1) == 360;
  };
  ASSERT_TRUE(wait_until(shrunk)) << "the picture is not shrunk to fit at the start";

  show.key_on(0, "r");
  const auto unscaled = [&] {
    // From the top left corner on: the full-size marker, the picture and no background,
    // along the edges and across the middle.
    for (const int y : {0, monitor.height / 2, monitor.height - 1}) {
      const Image line = row(y);
      if (line.fraction_near(colour, 12) + line.fraction_near({255, 0, 0}, 40) < 0.999)
        return false;
    }
    for (const int x : {0, monitor.width / 2, monitor.width - 1}) {
      const Image line = column(x);
      if (line.fraction_near(colour, 12) + line.fraction_near({255, 0, 0}, 40) < 0.999)
        return false;
    }
    return marker_run(row(2), 0, 0, 1, 0) == 750 && marker_run(column(2), 0, 0, 0, 1) == 750;
  };
  const bool shown_unscaled = wait_until(unscaled);
  if (!shown_unscaled) show.x().grab(monitor).save_png(test_workdir() / "lifecycle_unscaled.png");
  EXPECT_TRUE(shown_unscaled) << "with shrink-to-fit off the picture is not shown at full size";
  // The windows keep their monitors' size: the picture does not grow them.
  const auto windows = show.monitor_windows();
  ASSERT_EQ(windows.size(), show.monitors().size());
  for (std::size_t index = 0; index < show.monitors().size(); ++index)
    EXPECT_EQ(show.window_on(static_cast<int>(index))->geometry, show.monitors()[index]);
  // The timer's next showing of the picture keeps it at full size as well.
  EXPECT_FALSE(wait_until([&] { return !unscaled(); }, 3500ms))
      << "the picture did not stay at full size";

  show.key_on(0, "r");
  EXPECT_TRUE(wait_until(shrunk)) << "R again does not shrink the picture to fit";
  EXPECT_EQ(show.program().stderr_text(), "");
}

// Several pictures given, as "Open with" on a selection gives them, are the list in their
// order, and nothing else of their folder is shown.
TEST(Lifecycle, SeveralPicturesGivenAreTheListInTheirOrder) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) folder.add(name, 300, 200);
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  RunningShow show({path("c.jpg"), path("a.jpg"), path("b.jpg")});
  EXPECT_TRUE(wait_until([&] {
    const std::vector<std::string> now = show.shown(folder);
    return std::find(now.begin(), now.end(), "c.jpg") != now.end();
  })) << "the first picture given is not shown";
  std::set<std::string> seen;
  for (int step = 0; step < 6; ++step) {
    const std::vector<std::string> before = show.shown(folder);
    for (const std::string& name : before)
      if (!name.empty()) seen.insert(name);
    show.key_on(0, "space");
    wait_until([&] { return show.shown(folder) != before; }, 2s);
  }
  for (const std::string& name : show.shown(folder))
    if (!name.empty()) seen.insert(name);
  EXPECT_EQ(seen, (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// ---------------------------------------------------------------------------------------
// A second start

TEST(Lifecycle, ASecondStartHandsItsPictureToTheRunningCopy) {
  // The first copy starts in `first`, which has a relative.jpg of its own: the second
  // start's relative argument must be read from the second start's folder, not from this.
  PictureFolder first;
  first.add("opening.jpg", 300, 200);
  first.add("relative.jpg", 300, 200);
  PictureFolder second(4);  // colours of its own
  second.add("relative.jpg", 300, 200);
  second.add("other.jpg", 300, 200);

  SessionBus bus;
  RunningShow show({"opening.jpg"}, bus.on_bus({.working_dir = first.path()}));
  ASSERT_TRUE(show.wait_for_shown(first, {"", "opening.jpg"}));
  const auto windows_before = show.monitor_windows();

  ProgramRun again(program_path(), {"relative.jpg"}, bus.on_bus({.working_dir = second.path()}));
  const auto status = again.wait_exit(20s);
  ASSERT_TRUE(status) << "the second start still runs";
  EXPECT_EQ(*status, 0) << again.stderr_text();
  EXPECT_EQ(again.stderr_text(), "");

  // The running copy shows the second folder's relative.jpg at once, then that folder's
  // pictures only, in its windows.
  EXPECT_TRUE(wait_until([&] { return show.shown_on(1, second) == "relative.jpg"; }))
      << "monitor 1 shows " << show.centre_colour(1) << ", not the second folder's relative.jpg";
  EXPECT_TRUE(show.wait_for_shown(second, {"relative.jpg", "other.jpg"}));

  // One set of windows, the first copy's, still the same windows.
  EXPECT_TRUE(show.program().running());
  std::vector<WindowId> titled;
  for (const WindowInfo& window : show.x().top_level_windows())
    if (window.viewable && is_monitor_window_title(window.title)) titled.push_back(window.id);
  std::vector<WindowId> expected;
  for (const WindowInfo& window : windows_before) expected.push_back(window.id);
  std::sort(titled.begin(), titled.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(titled, expected);
  EXPECT_EQ(show.program().stderr_text(), "");
}

// A second start whose path shows nothing is told why in its own terminal and ends with
// status 1, and the running show goes on with its own pictures.
TEST(Lifecycle, ASecondStartOnAMissingFolderFailsAndTheShowGoesOn) {
  PictureFolder first;
  first.add("one.jpg", 300, 200);
  first.add("two.jpg", 300, 200);
  SessionBus bus;
  RunningShow show({first.path().string()}, bus.on_bus());
  ASSERT_TRUE(show.wait_for_shown(first, {"one.jpg", "two.jpg"}));

  const std::string missing = (first.path() / "no-such-folder").string();
  ProgramRun again(program_path(), {missing}, bus.on_bus());
  const auto status = again.wait_exit(20s);
  ASSERT_TRUE(status) << "the second start still runs";
  EXPECT_EQ(*status, 1) << again.stderr_text();
  EXPECT_EQ(again.stderr_text(), "vitrine: No such folder or picture: " + missing + "\n");

  // Still the first folder's pictures, and the show still steps through them.
  EXPECT_TRUE(show.program().running());
  EXPECT_EQ(show.shown_on(0, first), "one.jpg");
  EXPECT_EQ(show.shown_on(1, first), "two.jpg");
  const auto shown = [&] { return show.shown_on(0, first) + "|" + show.shown_on(1, first); };
  const std::string before = shown();
  show.key_on(0, "space");
  EXPECT_TRUE(wait_until([&] {
    const std::string now = shown();
    return now != before && now.find(".jpg") != now.rfind(".jpg");
  })) << "after Space the monitors show " << shown();
}

}  // namespace
}  // namespace vitrine::display_test
