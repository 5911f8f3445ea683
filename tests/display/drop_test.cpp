// Dropping files on the monitor windows with a real drag from another program: the drag
// source window (drag_source), the first button held down by synthetic input.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// The file: URI of an absolute path, escaped as file managers write them ("a b" as "a%20b").
std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) ||
        std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      constexpr char digits[] = "0123456789ABCDEF";
      uri += {'%', digits[c >> 4], digits[c & 15]};
    }
  }
  return uri;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Drags `uris` from a drag source window onto monitor `index`'s window the way a user
// does: presses the first button on the source, moves the pointer onto the monitor window
// and lets go once that window has accepted the drag. The source opens near the monitor's
// top left corner, over the monitor window, so that the pointer crosses no other drop
// target on its way; the drop lands away from the monitor's centre, where the pictures are
// looked at.
//
// Once the drag has ended, `until_shown` is called with the source still running: it waits
// for what the drop shows. The program answers a drop before it draws what the drop brought
// about, so by then every message it sent the source about the drop has reached the
// source's connection. The source is then stopped, takes those messages in, and its report
// is returned.
std::string drag_onto(
    RunningShow& show, int index, const std::vector<std::string>& uris,
    const std::function<void()>& until_shown = [] {}) {
  XConnection& x = show.x();
  const MonitorRect& monitor = show.monitors().at(index);
  std::vector<std::string> args = {std::to_string(monitor.x + 40), std::to_string(monitor.y + 40)};
  args.insert(args.end(), uris.begin(), uris.end());
  ProgramRun source(DRAG_SOURCE, args);

  std::optional<WindowInfo> window;
  wait_until([&] {
    for (const WindowInfo& each : x.windows_of(source.pid()))
      if (each.title == "Drag source") window = each;
    return window.has_value();
  });
  if (!window) throw std::runtime_error("the drag source did not open: " + source.stderr_text());
  x.focus(window->id);  // raised above the monitor windows
  const auto reported = [&source](const std::string& line) {
    return wait_until([&] { return has_line(source.stdout_text(), line); });
  };

  // The server hands each program the pointer's moves in the order they are made, so the
  // steps need no pause between them; the drag's progress is read from the source's report.
  const int from_x = window->geometry.x + window->geometry.width / 2;
  const int from_y = window->geometry.y + window->geometry.height / 2;
  x.move_pointer(from_x, from_y);
  x.press_button(1);
  // Past the drag threshold in small steps, as a hand moves.
  for (int step = 1; step <= 5; ++step) x.move_pointer(from_x + 4 * step, from_y + 4 * step);
  reported("drag-begin");
  const int to_x = monitor.x + monitor.width * 3 / 4;
  const int to_y = monitor.y + monitor.height * 3 / 4;
  constexpr int steps = 10;
  for (int step = 1; step <= steps; ++step) {
    x.move_pointer(from_x + (to_x - from_x) * step / steps,
                   from_y + (to_y - from_y) * step / steps);
  }
  reported("action-changed copy");
  x.release_button(1);

  wait_until([&] {
    const std::string report = source.stdout_text();
    return report.find("drag-end") != std::string::npos;
  });
  until_shown();
  source.signal(SIGTERM);
  if (!source.wait_exit(10s)) source.kill();
  std::string report = source.stdout_text();
  if (const std::string errors = source.stderr_text(); !errors.empty())
    report += "(standard error: " + errors + ")\n";
  return report;
}

// Whether the drag source's report shows a drop taken as a copy: the target asked for the
// URIs, the drag ended with the copy action, the files were never asked to be deleted, and
// the target finished the drop once, accepting it. A second finish message would come
// right after the first, before the program draws anything; the report holds it when the
// drag waited for what the drop shows.
::testing::AssertionResult dropped_as_copy(const std::string& report) {
  std::size_t finishes = 0;
  for (std::size_t at = report.find("xdnd-finished"); at != std::string::npos;
       at = report.find("xdnd-finished", at + 1))
    ++finishes;
  if (has_line(report, "drag-data-get") && has_line(report, "drag-end copy") &&
      has_line(report, "xdnd-finished accepted") && finishes == 1 &&
      report.find("drag-data-delete") == std::string::npos &&
      report.find("drag-failed") == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the drag source reported:\n" << report;
}

// Whether every one of the folder's files `names` still exists.
::testing::AssertionResult all_exist(const PictureFolder& folder,
                                     const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!std::filesystem::exists(folder.file(name)))
      return ::testing::AssertionFailure() << name << " is gone after the drop";
  return ::testing::AssertionSuccess();
}

// Whether the monitors go on showing `expected` for the whole of `period`, looked at every
// 50 ms. Over a period longer than the slideshow's three seconds this shows whether the
// show moves on by itself.
::testing::AssertionResult keeps_showing(RunningShow& show, const PictureFolder& folder,
                                         const std::vector<std::string>& expected,
                                         std::chrono::milliseconds period) {
  std::vector<std::string> last;
  if (!wait_until([&] { return (last = show.shown(folder)) != expected; }, period))
    return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure() << "the monitors changed to [";
  for (const std::string& name : last) result << " '" << name << "'";
  return result << " ]";
}

// The show starts on a folder holding start.jpg alone; the dropped files come from its
// subfolder drop/, next to a picture that is never dropped and a text file. Every picture
// is best shown on the large monitor L only, so the portrait monitor P stays empty and
// each step replaces the picture on L.
class Drop : public ::testing::Test {
 protected:
  Drop() {
    m_folder.add("start.jpg", 2000, 1200);
    std::filesystem::create_directories(m_folder.path() / "drop");
    for (const char* name : {"drop/a.jpg", "drop/b.jpg", "drop/c.jpg", "drop/other.jpg",
                             "drop/Shore line.JPEG", "drop/dune.PNG"})
      m_folder.add(name, 2000, 1200);
    m_folder.add_text("drop/notes.txt");
  }

  // The URIs of files of the folder.
  std::vector<std::string> uris(const std::vector<std::string>& names) const {
    std::vector<std::string> result;
    for (const std::string& name : names) result.push_back(file_uri(m_folder.file(name)));
    return result;
  }

  PictureFolder m_folder;
};

constexpr int L = 0;
constexpr int P = 1;

TEST_F(Drop, DroppedPicturesAreShownInDropOrder) {
  RunningShow show({m_folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(m_folder, {"start.jpg", ""}));

  const std::vector<std::string> dropped = {"drop/c.jpg", "drop/a.jpg", "drop/b.jpg"};
  // The first dropped picture first, then the others in drop order, round again; neither
  // start.jpg nor the picture next to the dropped ones comes back.
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, L, uris(dropped), [&] {
    shown = show.wait_for_change(m_folder, {"start.jpg", ""}, {"drop/c.jpg", ""});
  })));
  EXPECT_TRUE(all_exist(m_folder, dropped));
  ASSERT_TRUE(shown);
  std::string before = "drop/c.jpg";
  for (const char* expected : {"drop/a.jpg", "drop/b.jpg", "drop/c.jpg", "drop/a.jpg"}) {
    show.key_on(L, "space");
    ASSERT_TRUE(show.wait_for_change(m_folder, {before, ""}, {expected, ""}));
    before = expected;
  }
}

// A text file, a web address of a picture (its path that of a local picture) and two
// pictures whose names end in capitals, one with a space in its name: only the two
// pictures make the new list.
TEST_F(Drop, OnlyLocalPictureFilesOfADropAreShown) {
  RunningShow show({m_folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(m_folder, {"start.jpg", ""}));

  std::vector<std::string> dropped = uris({"drop/notes.txt"});
  dropped.push_back("http://localhost" + m_folder.file("drop/c.jpg"));
  for (const std::string& uri : uris({"drop/Shore line.JPEG", "drop/dune.PNG"}))
    dropped.push_back(uri);
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, P, dropped, [&] {
    shown = show.wait_for_change(m_folder, {"start.jpg", ""}, {"drop/Shore line.JPEG", ""});
  })));
  EXPECT_TRUE(all_exist(m_folder, {"drop/notes.txt", "drop/Shore line.JPEG", "drop/dune.PNG"}));
  ASSERT_TRUE(shown);

  std::string before = "drop/Shore line.JPEG";
  for (const char* expected : {"drop/dune.PNG", "drop/Shore line.JPEG", "drop/dune.PNG"}) {
    show.key_on(P, "space");
    ASSERT_TRUE(show.wait_for_change(m_folder, {before, ""}, {expected, ""}));
    before = expected;
  }
}

// After a drop of a text file alone the list is empty: the windows keep what they show, and
// neither the timer nor a key moves the show on.
TEST_F(Drop, ADropWithoutPicturesEmptiesTheListAndKeepsTheScreen) {
  RunningShow show({m_folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(m_folder, {"start.jpg", ""}));
  // Two pictures: a list the second drop left alone would go on changing the screen.
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, L, uris({"drop/a.jpg", "drop/b.jpg"}), [&] {
    shown = show.wait_for_change(m_folder, {"start.jpg", ""}, {"drop/a.jpg", ""});
  })));
  ASSERT_TRUE(shown);

  // This drop shows nothing, so the finish messages it brings are only those that reached
  // the drag source by the time it was stopped.
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, L, uris({"drop/notes.txt"}))));
  EXPECT_TRUE(all_exist(m_folder, {"drop/notes.txt"}));
  // The screen comes to rest on a.jpg, or on b.jpg if a tick came during the drag, while
  // the slideshow timer goes on ticking.
  std::vector<std::string> kept;
  ASSERT_TRUE(show.wait_for_rest(m_folder, kept));
  EXPECT_TRUE(kept == std::vector<std::string>({"drop/a.jpg", ""}) ||
              kept == std::vector<std::string>({"drop/b.jpg", ""}))
      << "the monitors show [ '" << kept.at(0) << "' '" << kept.at(1) << "' ]";
  // Space would change the screen at once, and the timer it restarts would tick within
  // three seconds; nothing the program does shows that it did nothing, so the screen is
  // watched for two ticks' worth.
  show.key_on(L, "space");
  EXPECT_TRUE(keeps_showing(show, m_folder, kept, 6500ms));
}

// S stops the slideshow; a drop starts it again, so the show moves on from the first
// dropped picture to the second by itself.
TEST_F(Drop, ADropRestartsAPausedShow) {
  RunningShow show({m_folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(m_folder, {"start.jpg", ""}));
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, L, uris({"drop/a.jpg", "drop/b.jpg"}), [&] {
    shown = show.wait_for_change(m_folder, {"start.jpg", ""}, {"drop/a.jpg", ""});
  })));
  ASSERT_TRUE(shown);
  show.key_on(L, "s");
  // Paused: the show comes to rest, on b.jpg if the tick due three seconds after the drop
  // came before the program took S in.
  std::vector<std::string> paused;
  ASSERT_TRUE(show.wait_for_rest(m_folder, paused));

  const std::vector<std::string> dropped = {"drop/c.jpg", "drop/b.jpg"};
  EXPECT_TRUE(dropped_as_copy(drag_onto(show, L, uris(dropped), [&] {
    shown = show.wait_for_change(m_folder, paused, {"drop/c.jpg", ""});
  })));
  EXPECT_TRUE(all_exist(m_folder, dropped));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(show.wait_for_change(m_folder, {"drop/c.jpg", ""}, {"drop/b.jpg", ""}));
}

}  // namespace
}  // namespace vitrine::display_test
