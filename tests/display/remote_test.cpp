// The show driven by other programs through its actions on the session bus, each compared
// with its key (or with a second start) through what the screen shows, the arguments it
// refuses, and vitrine-remote, which calls them; and the options windows, each on its own
// monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

const std::string application_id = "io.github.vitrine.Vitrine";

// Runs `program` with `args` on `bus` and returns what it wrote on standard output. Fails
// the test unless it ends with status 0 and writes no error.
std::string run_on_bus(const SessionBus& bus, const std::string& program,
                       const std::vector<std::string>& args, ProgramOptions options = {}) {
  ProgramRun run(program, args, bus.on_bus(std::move(options)));
  const std::optional<int> status = run.wait_exit(20s);
  std::string command = program;
  for (const std::string& arg : args) command += " " + arg;
  EXPECT_EQ(status, std::optional<int>(0)) << command << ": " << run.stderr_text();
  EXPECT_EQ(run.stderr_text(), "") << command;
  return run.stdout_text();
}

std::set<std::string> words_of(const std::string& text, const std::regex& word) {
  std::set<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it)
    words.insert((*it)[1]);
  return words;
}

// ---------------------------------------------------------------------------------------
// What the bus and the launcher offer

// Calls `method` of the application's actions on `bus` with `args`, through gdbus.
std::string call_actions(const SessionBus& bus, const std::string& method,
                         const std::vector<std::string>& args) {
  std::vector<std::string> words = {"call",          "--session",
                                    "--dest",        application_id,
                                    "--object-path", "/io/github/vitrine/Vitrine",
                                    "--method",      "org.gtk.Actions." + method};
  words.insert(words.end(), args.begin(), args.end());
  return run_on_bus(bus, "gdbus", words);
}

// The state of action `name` as another program reads it: "true", "false", or "" for none.
std::string state_of(const SessionBus& bus, const std::string& name) {
  std::smatch match;
  const std::string described = call_actions(bus, "Describe", {name});
  return std::regex_search(described, match, std::regex("\\[<(true|false)>\\]")) ? match[1].str()
                                                                                 : "";
}

TEST(RemoteControl, TheBusOffersEveryActionAndTheLauncherThoseWithoutArgument) {
  PictureFolder folder;
  folder.add("only.jpg", 300, 200);
  SessionBus bus;
  RunningShow show({folder.path().string()}, bus.on_bus());

  const std::string listed = call_actions(bus, "List", {});
  EXPECT_EQ(words_of(listed, std::regex("'([a-z-]+)'")),
            (std::set<std::string>{"next", "previous", "pause", "play", "toggle-pause", "mode",
                                   "shrink-to-fit", "pan-mode", "layout", "options", "show",
                                   "screens-off", "screens-on", "quit"}))
      << listed;

  // gapplication lists the actions of the installed desktop entry, which it finds only
  // with the program its Exec line starts on the PATH.
  const auto data = test_workdir() / "desktop-data";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::copy_file(VITRINE_DESKTOP_FILE,
                             data / "applications" / (application_id + ".desktop"),
                             std::filesystem::copy_options::overwrite_existing);
  const char* path = std::getenv("PATH");
  const ProgramOptions installed = {
      .env = {{"XDG_DATA_HOME", data.string()},
              {"XDG_DATA_DIRS", data.string()},
              {"PATH", program_path().parent_path().string() + ":" + (path ? path : "/usr/bin")}}};
  const std::string launcher =
      run_on_bus(bus, "gapplication", {"list-actions", application_id}, installed);
  const std::set<std::string> offered = words_of(launcher, std::regex("([a-z-]+)\n"));
  EXPECT_EQ(offered, (std::set<std::string>{"next", "previous", "pause", "play", "toggle-pause",
                                            "shrink-to-fit", "pan-mode", "options", "all-formats"}))
      << launcher;

  // Each entry calls its action, as the rows below do, and the running show takes it.
  std::ifstream entry(VITRINE_DESKTOP_FILE);
  std::map<std::string, std::string> exec_of;
  std::string line;
  std::string group;
  while (std::getline(entry, line)) {
    if (line.starts_with("[Desktop Action ")) group = line.substr(16, line.size() - 17);
    if (line.starts_with("Exec=") && !group.empty()) exec_of[group] = line.substr(5);
  }
  for (const std::string& name : offered) {
    // One starts the program instead, to show every format it reads.
    if (name == "all-formats") {
      EXPECT_EQ(exec_of[name], "vitrine --formats=all %F");
      // A second start, given a file, which hands it to the running show.
      run_on_bus(bus, program_path(), {"--formats=all", folder.file("only.jpg")});
      continue;
    }
    EXPECT_EQ(exec_of[name], "gapplication action " + application_id + " " + name);
    run_on_bus(bus, "gapplication", {"action", application_id, name});
  }
  EXPECT_TRUE(show.program().running());
  EXPECT_EQ(show.program().stderr_text(), "");
}

// GApplication answers every call of an action with success once it has run it: the mode
// action answers a number that names no mode with an error instead, through either
// interface, and the show does nothing. A mode it names goes through as ever.
TEST(RemoteControl, ModeAnswersANumberThatNamesNoModeWithAnError) {
  PictureFolder folder;
  folder.add("only.jpg", 300, 200);
  SessionBus bus;
  RunningShow show({"--interval=60", folder.path().string()}, bus.on_bus());
  const struct {
    const char* program;
    std::vector<std::string> words;
  } refused[] = {
      {"gapplication", {"action", application_id, "mode", "7"}},
      {"gapplication", {"action", application_id, "mode", "0"}},
      {"gdbus",
       {"call", "--session", "--dest", application_id, "--object-path",
        "/io/github/vitrine/Vitrine", "--method", "org.gtk.Actions.Activate", "mode", "[<-1>]",
        "{}"}},
  };
  for (const auto& call : refused) {
    SCOPED_TRACE(std::string(call.program) + " " + call.words[call.words.size() - 2]);
    ProgramRun run(call.program, call.words, bus.on_bus());
    const std::optional<int> status = run.wait_exit(20s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0) << "the call was answered with success";
    EXPECT_NE(run.stderr_text().find("InvalidArgs: mode takes 1, 2 or 3"), std::string::npos)
        << run.stderr_text();
  }
  EXPECT_FALSE(wait_until([&] { return show.notice_light(0) > 0; }, 1500ms, 20ms))
      << "a refused mode brought up a notice";

  run_on_bus(bus, "gapplication", {"action", application_id, "mode", "3"});
  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) > 0; }, 2s, 20ms))
      << "mode 3 brought up no notice";
  EXPECT_EQ(show.program().stderr_text(), "");
}

// vitrine-remote, as installed beside the program: a command passes as it is, a folder is
// made absolute and quoted whatever its name holds, and a refusal is its exit status.
TEST(RemoteControl, VitrineRemoteSendsTheRunningShowItsCommand) {
  PictureFolder shown;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) shown.add(name, 300, 200);
  PictureFolder other(4);  // colours of its own
  other.add("odd.jpg", 300, 200);
  // A folder whose name needs the GVariant string's escapes, named relative to the script's
  // working folder.
  const std::string odd_name = "it's a \\ folder";
  std::filesystem::create_directory(other.path() / odd_name);
  std::filesystem::rename(other.path() / "odd.jpg", other.path() / odd_name / "odd.jpg");
  const auto script = program_path().parent_path() / "vitrine-remote";
  SessionBus bus;
  RunningShow show({"--interval=60", shown.path().string()}, bus.on_bus());
  // The first picture takes the smaller monitor 1; the next one pushes it on to monitor 0.
  const std::vector<std::string> order = shown.listing_order();
  ASSERT_TRUE(show.wait_for_shown(shown, {"", order[0]}));

  run_on_bus(bus, script, {"next"});
  EXPECT_TRUE(show.wait_for_change(shown, {"", order[0]}, {order[0], order[1]}))
      << "vitrine-remote next did not step";

  run_on_bus(bus, script, {"show", odd_name}, {.working_dir = other.path()});
  EXPECT_TRUE(wait_until([&] { return show.shown_on(1, other) == "odd.jpg"; }))
      << "monitor 1 shows " << show.centre_colour(1) << ", not the odd folder's picture";

  ProgramRun refused(script, {"mode", "7"}, bus.on_bus());
  const std::optional<int> status = refused.wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(refused.stderr_text().find("mode takes 1, 2 or 3"), std::string::npos)
      << refused.stderr_text();
  EXPECT_EQ(show.program().stderr_text(), "");
}

TEST(RemoteControl, StatesFollowTheSettingsWhicheverWayTheyChange) {
  PictureFolder folder;
  folder.add("only.jpg", 300, 200);
  SessionBus bus;
  RunningShow show({"--interval=60", folder.path().string()}, bus.on_bus());
  EXPECT_EQ(state_of(bus, "shrink-to-fit"), "true");
  EXPECT_EQ(state_of(bus, "pan-mode"), "false");
  EXPECT_EQ(state_of(bus, "next"), "");

  show.key_on(0, "r");
  EXPECT_TRUE(wait_until([&] { return state_of(bus, "shrink-to-fit") == "false"; }));
  run_on_bus(bus, "gapplication", {"action", application_id, "shrink-to-fit"});
  EXPECT_TRUE(wait_until([&] { return state_of(bus, "shrink-to-fit") == "true"; }));

  show.key_on(0, "a");
  EXPECT_TRUE(wait_until([&] { return state_of(bus, "pan-mode") == "true"; }));
  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) == 0; }, 5s));
  // Asking for the state it has changes nothing, and says nothing.
  call_actions(bus, "SetState", {"pan-mode", "<true>", "{}"});
  EXPECT_FALSE(wait_until([&] { return show.notice_light(0) > 0; }, 1500ms, 20ms))
      << "a notice for a state that did not change";
  // Asking for the other one is the key's command: its notice and its state.
  call_actions(bus, "SetState", {"pan-mode", "<false>", "{}"});
  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) > 0; }, 2s, 20ms)) << "no notice";
  EXPECT_EQ(state_of(bus, "pan-mode"), "false");
  EXPECT_EQ(show.program().stderr_text(), "");
}

// ---------------------------------------------------------------------------------------
// Each action against its key

struct Key {
  const char* name;
  unsigned modifiers = no_modifier;
};

// An action and what does the same without it: a key pressed on the focused window, or a
// second start of the program. "@other" and "@picture" in words stand for the other
// folder and a picture in it.
struct Pair {
  const char* name;
  std::vector<std::string> action;  // gapplication's words after the application id
  std::optional<Key> key = {};
  std::optional<std::string> second_start = {};  // the argument of a second start
  int focused = 0;                               // the monitor whose window has the focus
  std::vector<Key> before = {};                  // pressed on it first
  std::vector<Key> after = {};                   // and afterwards, to show a setting at work
};

void PrintTo(const Pair& pair, std::ostream* out) {
  *out << pair.name;
}

// What the screen showed.
struct Seen {
  // The notice band of every monitor while a notice stood there; none when none came.
  std::vector<Image> notices;
  // The whole screen once it had settled with no notice, then after the keys `after`.
  Image settled;
  Image after;
};

// The notice bands of every monitor, once a notice stands at full strength; none when no
// notice comes within a second and a half. A notice stays unchanged for more than a second before
// it fades, so two grabs alike show it whole.
std::vector<Image> notice_bands(RunningShow& show) {
  if (!wait_until([&] { return show.notice_light(0) > 0.002; }, 1500ms, 20ms)) return {};
  std::vector<Image> bands;
  wait_until(
      [&] {
        std::vector<Image> now;
        for (const MonitorRect& monitor : show.monitors())
          now.push_back(show.x().grab(notice_band(monitor)));
        const bool same = now == bands;
        bands = std::move(now);
        return same;
      },
      1s, 50ms);
  return bands;
}

// The whole screen once no notice stands and nothing has changed for a while.
Image settled_screen(RunningShow& show) {
  wait_until(
      [&] {
        for (std::size_t index = 0; index < show.monitors().size(); ++index)
          if (show.notice_light(static_cast<int>(index)) > 0) return false;
        return true;
      },
      5s);
  Image last = show.x().grab();
  auto since = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        Image now = show.x().grab();
        if (now != last) {
          last = std::move(now);
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= 500ms;
      },
      15s, 100ms);
  return last;
}

class ActionAndKey : public ::testing::TestWithParam<Pair> {
 protected:
  ActionAndKey() {
    // Small pictures and a thin one wider than both monitors: none reaches the notices.
    shown.add("wide.jpg", 3000, 300);
    shown.add("small.jpg", 300, 200);
    shown.add("square.png", 320, 320);
    other.add("first.jpg", 300, 200);
    other.add("second.png", 240, 320);
  }

  std::string with_paths(std::string word) const {
    const auto replace = [&](const std::string& marker, const std::string& path) {
      if (const auto at = word.find(marker); at != std::string::npos)
        word.replace(at, marker.size(), path);
    };
    replace("@other", other.path().string());
    replace("@picture", other.file(other.listing_order().back()));
    return word;
  }

  // Runs the show, does what `pair` says the one way or the other, and looks.
  Seen run(const Pair& pair, bool by_action) {
    SessionBus bus;
    RunningShow show({"--interval=60", shown.path().string()}, bus.on_bus());
    EXPECT_TRUE(wait_until([&] { return show.shown(shown) != std::vector<std::string>(2, ""); }));
    for (const Key& key : pair.before) show.key_on(pair.focused, key.name, key.modifiers);
    // The screen before, to tell that the key did something; and no notice left standing.
    Image before;
    if (!by_action || !pair.before.empty()) before = settled_screen(show);

    if (by_action) {
      show.focus_on(pair.focused);
      std::vector<std::string> words = {"action", application_id};
      for (const std::string& word : pair.action) words.push_back(with_paths(word));
      run_on_bus(bus, "gapplication", words);
    } else if (pair.key) {
      show.key_on(pair.focused, pair.key->name, pair.key->modifiers);
    } else {
      run_on_bus(bus, program_path(), {with_paths(*pair.second_start)});
    }
    Seen seen;
    seen.notices = notice_bands(show);
    seen.settled = settled_screen(show);
    for (const Key& key : pair.after) show.key_on(pair.focused, key.name, key.modifiers);
    seen.after = settled_screen(show);
    if (!by_action) {
      EXPECT_TRUE(!seen.notices.empty() || seen.settled != before || seen.after != before)
          << "the key showed nothing for itself";
    }
    EXPECT_EQ(show.program().stderr_text(), "");
    return seen;
  }

  PictureFolder shown;
  PictureFolder other{4};  // colours of its own
};

TEST_P(ActionAndKey, ShowTheSame) {
  const Pair& pair = GetParam();
  const Seen by_key = run(pair, false);
  const Seen by_action = run(pair, true);
  const auto keep = [&](const Image& image, const std::string& what) {
    const auto file = test_workdir() / (std::string("remote-") + pair.name + "-" + what + ".png");
    image.save_png(file);
    return file.string();
  };
  EXPECT_EQ(by_action.notices.size(), by_key.notices.size()) << "a notice came one way only";
  if (by_action.notices.size() == by_key.notices.size() && by_action.notices != by_key.notices)
    ADD_FAILURE() << "the notices differ: " << keep(by_key.notices.front(), "key-notice") << ", "
                  << keep(by_action.notices.front(), "action-notice");
  if (by_action.settled != by_key.settled)
    ADD_FAILURE() << "the screens differ: " << keep(by_key.settled, "key") << ", "
                  << keep(by_action.settled, "action");
  if (by_action.after != by_key.after)
    ADD_FAILURE() << "the screens after the keys differ: " << keep(by_key.after, "key-after")
                  << ", " << keep(by_action.after, "action-after");
}

INSTANTIATE_TEST_SUITE_P(
    RemoteControl, ActionAndKey,
    ::testing::Values(Pair{"Next", {"next"}, Key{"space"}},
                      Pair{"Previous", {"previous"}, Key{"space", control}},
                      Pair{"TogglePause", {"toggle-pause"}, Key{"s"}},
                      Pair{"Pause", {"pause"}, Key{"s"}},
                      Pair{"Play", {"play"}, Key{"s"}, {}, 0, {Key{"s"}}},
                      Pair{"Mode", {"mode", "2"}, Key{"2"}, {}, 0, {}, {Key{"space"}}},
                      Pair{"ShrinkToFit", {"shrink-to-fit"}, Key{"r"}},
                      // The current picture shows again on the focused window.
                      Pair{"ShrinkToFitOnTheFocusedWindow", {"shrink-to-fit"}, Key{"r"}, {}, 1},
                      // In pan mode Right moves the picture instead of stepping.
                      Pair{"PanMode", {"pan-mode"}, Key{"a"}, {}, 0, {}, {Key{"Right"}}},
                      Pair{"Options", {"options"}, Key{"o"}},
                      Pair{"ShowFolder", {"show", "'@other'"}, {}, "@other"},
                      Pair{"ShowPicture", {"show", "'@picture'"}, {}, "@picture"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The options windows

struct LayoutCase {
  const char* name;
  std::vector<MonitorRect> monitors;
};

void PrintTo(const LayoutCase& layout, std::ostream* out) {
  *out << layout.name;
}

class OptionsWindows : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OptionsWindows, EachOpensAtTheTopLeftOfItsOwnMonitorAboveItsWindow) {
  LayoutRestorer restore;
  set_layout(GetParam().monitors);
  PictureFolder folder;
  folder.add("only.jpg", 300, 200);
  RunningShow show({"--interval=60", folder.path().string()});
  const std::vector<MonitorRect>& monitors = show.monitors();
  const auto monitor_at = [&](int x, int y) {
    const auto found = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const MonitorRect& m) { return m.contains(x, y); });
    return found == monitors.end() ? -1 : static_cast<int>(found - monitors.begin());
  };

  // Shown, hidden and shown again, from another monitor's window: they come back there.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    show.key_on(round, "o");
    ASSERT_TRUE(wait_until([&] {
      return show.windows_titled("Options").size() == monitors.size();
    })) << show.windows_titled("Options").size()
        << " options windows shown";
    // Without a window manager the server's stacking is the programs' own, bottom first.
    std::vector<WindowId> stacking;
    for (const WindowInfo& window : show.x().top_level_windows()) stacking.push_back(window.id);
    const auto height_of = [&](WindowId id) {
      return std::find(stacking.begin(), stacking.end(), id) - stacking.begin();
    };
    std::set<int> covered;
    for (const WindowInfo& options : show.windows_titled("Options")) {
      const Rect& area = options.geometry;
      const int index = monitor_at(area.x, area.y);
      ASSERT_GE(index, 0) << "an options window stands at " << area << ", on no monitor";
      covered.insert(index);
      EXPECT_EQ(area.x, monitors[index].x) << area;
      EXPECT_EQ(area.y, monitors[index].y) << area;
      EXPECT_EQ(monitor_at(area.x + area.width - 1, area.y + area.height - 1), index)
          << area << " reaches beyond monitor " << monitors[index];
      const auto below = show.window_on(index);
      ASSERT_TRUE(below);
      EXPECT_GT(height_of(options.id), height_of(below->id))
          << "the options window on monitor " << index << " is below its monitor window";
    }
    EXPECT_EQ(covered.size(), monitors.size()) << "two options windows share a monitor";
    show.key_on(round, "o");
    ASSERT_TRUE(wait_until([&] { return show.windows_titled("Options").empty(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    RemoteControl, OptionsWindows,
    ::testing::Values(LayoutCase{"TwoMonitors", default_layout()},
                      LayoutCase{"ThreeInARow", row_of_monitors(3, 1920, 1080)},
                      LayoutCase{
                          "ThreeAtDifferentHeights",
                          {{0, 300, 1280, 1024}, {1280, 0, 1920, 1080}, {3200, 100, 1080, 1920}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vitrine::display_test
