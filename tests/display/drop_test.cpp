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

#include "drag.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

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
