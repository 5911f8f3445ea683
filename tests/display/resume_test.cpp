// --resume on the virtual display: a show killed outright starts again at the picture it
// showed last, and without the option nothing is read or written in the user's state
// folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything under `folder`, by path below it.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files.push_back(fs::relative(entry.path(), folder).string());
  return files;
}

// Pictures on one monitor, stepped by the keys alone, with the user's state in a folder of
// the test's own.
class Resume : public ::testing::Test {
 protected:
  Resume() {
    set_layout(row_of_monitors(1, 1280, 720));
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg", "five.jpg"})
      folder.add(name, 320, 240);
    order = folder.listing_order();
  }

  std::unique_ptr<RunningShow> start(bool resume) {
    std::vector<std::string> args = {"--interval=600", folder.path().string()};
    if (resume) args.insert(args.begin(), "--resume");
    return std::make_unique<RunningShow>(
        args, ProgramOptions{.env = {{"XDG_STATE_HOME", state.string()}}});
  }
  // Steps forward from `from` in the folder's order, as many times as asked.
  ::testing::AssertionResult step(RunningShow& show, std::size_t from, std::size_t steps) {
    for (std::size_t index = from; index < from + steps; ++index) {
      show.key_on(0, "Right");
      const auto stepped = show.wait_for_shown(folder, {order[(index + 1) % order.size()]});
      if (!stepped) return stepped;
    }
    return ::testing::AssertionSuccess();
  }
  // Waits until the state file names `name` as the picture shown in the folder.
  bool written_at(const std::string& name) {
    return wait_until(
        [&] { return content_of(book).find("\npicture=" + name + "\n") != std::string::npos; },
        10s);
  }

  LayoutRestorer restore;
  PictureFolder folder;
  PictureFolder scratch;
  const fs::path state = scratch.path() / "state";
  const fs::path book = state / "vitrine" / "resume";
  std::vector<std::string> order;
};

TEST_F(Resume, AShowKilledOutrightStartsAgainAtThePictureItShowedLast) {
  ASSERT_EQ(order.size(), 5u);
  {
    auto show = start(true);
    ASSERT_TRUE(show->wait_for_shown(folder, {order[0]}));
    ASSERT_TRUE(step(*show, 0, 3));
    ASSERT_TRUE(written_at(order[3])) << content_of(book);
    show->program().kill();
  }
  auto again = start(true);
  // Straight to it: no other picture is shown first.
  EXPECT_TRUE(again->wait_for_change(folder, {""}, {order[3]}));
  EXPECT_TRUE(step(*again, 3, 2));
  EXPECT_EQ(again->program().stderr_text(), "");
}

TEST_F(Resume, WithoutTheOptionNothingIsReadOrWrittenInTheStateFolder) {
  {
    auto show = start(false);
    ASSERT_TRUE(show->wait_for_shown(folder, {order[0]}));
    ASSERT_TRUE(step(*show, 0, 2));
    // Time enough for a write to land, were there one.
    std::this_thread::sleep_for(1s);
    show->program().kill();
  }
  EXPECT_EQ(files_under(state), std::vector<std::string>{});

  {
    auto show = start(true);
    ASSERT_TRUE(show->wait_for_shown(folder, {order[0]}));
    ASSERT_TRUE(step(*show, 0, 2));
    ASSERT_TRUE(written_at(order[2])) << content_of(book);
    show->program().kill();
  }
  const std::string written = content_of(book);
  const auto written_at_time = fs::last_write_time(book);
  auto without = start(false);
  EXPECT_TRUE(without->wait_for_change(folder, {""}, {order[0]}));
  EXPECT_TRUE(step(*without, 0, 1));
  std::this_thread::sleep_for(1s);
  without->program().kill();
  EXPECT_EQ(content_of(book), written);
  EXPECT_EQ(fs::last_write_time(book), written_at_time);
}

}  // namespace
}  // namespace vitrine::display_test
