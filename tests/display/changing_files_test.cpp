// Pictures that change under the show: deleted, truncated or replaced after the folder
// was read and before their turn, or while they are on screen. The show warns or shows
// what is there now, and goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view failed_load = "Failed to load image from new pixbuf respect exif func: ";

// How many load warnings name `path`.
int warnings_for(RunningShow& show, const std::string& path) {
  const std::string line = std::string(failed_load) + path + "\n";
  const std::string text = show.program().stderr_text();
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    ++count;
  return count;
}

// Puts a picture of another colour, made in `staging` as `made_name`, in place of `path`
// at once, as a program saving a file anew does.
void replace_with(const PictureFolder& staging, const std::string& made_name,
                  const std::string& path) {
  std::filesystem::rename(staging.file(made_name), path);
}

// What the monitors show, named from `folder`, or from `staging` with "new:" before.
std::vector<std::string> look(RunningShow& show, const PictureFolder& folder,
                              const PictureFolder& staging) {
  std::vector<std::string> names;
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index) {
    const Rgb colour = show.centre_colour(index);
    std::string name = folder.name_of(colour);
    if (name == "?" && staging.name_of(colour) != "?") name = "new:" + staging.name_of(colour);
    names.push_back(name);
  }
  return names;
}

// Steps `count` times with Space, each step given time to show or warn, and returns every
// name that came on screen.
std::vector<std::string> step(RunningShow& show, const PictureFolder& folder,
                              const PictureFolder& staging, int count) {
  std::vector<std::string> seen;
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string> before = look(show, folder, staging);
    const std::size_t said = show.program().stderr_text().size();
    show.key_on(0, "space");
    wait_until(
        [&] {
          return look(show, folder, staging) != before ||
                 show.program().stderr_text().size() != said;
        },
        3s);
    for (const std::string& name : look(show, folder, staging))
      if (!name.empty()) seen.push_back(name);
  }
  return seen;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ChangingFiles, DeletedTruncatedAndReplacedBeforeTheirTurn) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) folder.add(name, 800, 600);
  PictureFolder staging(7);
  staging.add("new.jpg", 800, 600);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return contains(show.shown(folder), order[0]); }));

  const std::string deleted = folder.file(order[1]);
  const std::string truncated = folder.file(order[2]);
  const std::string replaced = folder.file(order[3]);
  std::filesystem::remove(deleted);
  std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
  replace_with(staging, "new.jpg", replaced);
  std::this_thread::sleep_for(2s);  // the followed folder settles

  const std::vector<std::string> seen = step(show, folder, staging, 2 * 5);
  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  EXPECT_FALSE(contains(seen, order[1])) << "a deleted picture came back";
  EXPECT_EQ(warnings_for(show, deleted), 0) << "a departed file is no failure";
  EXPECT_TRUE(contains(seen, "new:new.jpg")) << "the replaced picture's new content";
  EXPECT_FALSE(contains(seen, order[3])) << "the replaced picture's old content";
  EXPECT_EQ(warnings_for(show, replaced), 0);
  EXPECT_TRUE(contains(seen, order[4]));
  // What is left of the cut picture shows, or it fails with the warning.
  EXPECT_TRUE(contains(seen, order[2]) || contains(seen, "?") || warnings_for(show, truncated) > 0)
      << show.program().stderr_text();
  // The keys are still answered.
  show.key_on(0, "o");
  EXPECT_TRUE(wait_until([&] { return show.windows_titled("Options").size() == 2; }, 2s));
}

TEST(ChangingFiles, ReplacedTruncatedAndDeletedWhileShown) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) folder.add(name, 800, 600);
  PictureFolder staging(7);
  staging.add("new.jpg", 800, 600);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return contains(show.shown(folder), order[0]); }));

  // Replaced while shown: its next turn shows the new content.
  replace_with(staging, "new.jpg", folder.file(order[0]));
  std::this_thread::sleep_for(2s);
  std::vector<std::string> seen = step(show, folder, staging, 4);
  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  EXPECT_TRUE(contains(seen, "new:new.jpg"));
  EXPECT_EQ(warnings_for(show, folder.file(order[0])), 0);

  // Truncated to nothing while shown: the screen keeps its picture, redrawing it after a
  // change of fit is safe, and a later turn fails with the warning or leaves it out.
  const auto shown_now = show.shown(folder);
  std::string on_screen;
  for (const std::string& name : shown_now)
    if (name == order[1] || name == order[2]) on_screen = name;
  ASSERT_FALSE(on_screen.empty()) << "shown: " << shown_now[0] << ", " << shown_now[1];
  std::filesystem::resize_file(folder.file(on_screen), 0);
  show.key_on(0, "r");
  show.key_on(0, "r");
  std::this_thread::sleep_for(2s);
  seen = step(show, folder, staging, 4);
  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  EXPECT_LE(warnings_for(show, folder.file(on_screen)), 4);

  // Deleted while shown: it stays until displaced, then never comes back, without a word.
  const std::string other = on_screen == order[1] ? order[2] : order[1];
  for (int tries = 0; tries < 3 && !contains(show.shown(folder), other); ++tries)
    step(show, folder, staging, 1);
  ASSERT_TRUE(contains(show.shown(folder), other));
  std::filesystem::remove(folder.file(other));
  std::this_thread::sleep_for(1500ms);
  seen = step(show, folder, staging, 4);
  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  EXPECT_EQ(warnings_for(show, folder.file(other)), 0);
  const auto now = show.shown(folder);
  EXPECT_FALSE(contains(now, other)) << "a deleted picture came back";
}

}  // namespace
}  // namespace vitrine::display_test
