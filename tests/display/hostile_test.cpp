// A folder of files a viewer must refuse or survive, between good pictures, stepped
// through key by key on two monitors: the program stays up and answers its keys, keeps
// its memory bounded, warns once for each failed attempt, shows every good picture in
// order and leaves every file as it found it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_manifest.hpp"
#include "picture_maker.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view failed_load = "Failed to load image from new pixbuf respect exif func: ";

// The paths named by the program's load warnings so far, one per warning, as written.
std::vector<std::string> warned_paths(const std::string& stderr_text) {
  std::vector<std::string> paths;
  std::istringstream lines(stderr_text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(failed_load);
    if (at != std::string::npos) paths.push_back(line.substr(at + failed_load.size()));
  }
  return paths;
}

TEST(Hostile, BadFilesBetweenGoodOnesNeverHurtTheShow) {
  PictureFolder folder;
  ASSERT_TRUE(maker::write_hostile_set(folder.path().string()));
  // The set's own good pictures are photos; the test's solid colours tell which is shown.
  for (const char* name :
       {"01-good.jpg", "02-good.png", "03-good-exif6.jpg", "04-good-jpeg-named.png"})
    std::filesystem::remove(folder.file(name));
  folder.add("good-a.jpg", 800, 600);
  folder.add("good-b.png", 800, 600);
  folder.add("good-c.jpg", 800, 600, 3);
  folder.add("\xff\xfe-good-d.jpg", 800, 600);
  folder.add("good-e.jpg", 800, 600);
  // Bad names: bytes that are not UTF-8, and a newline.
  folder.add_text("\xff-not-utf8-text.jpg", "not a picture");
  folder.add_text("new\nline.jpg", "not a picture");
  // A good picture the program may not read: it runs as an unprivileged user below.
  ASSERT_TRUE(maker::write_picture(folder.file("unreadable.jpg"), maker::plain_spec(640, 480)));
  std::filesystem::permissions(folder.file("unreadable.jpg"), std::filesystem::perms::none);
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
  const Manifest before = take_manifest(folder.path());
  const std::vector<std::string> entries = folder.listing();
  const std::vector<std::string> good = folder.listing_order();
  ASSERT_EQ(good.size(), 5u);

  ProgramOptions options;
  // Freed memory goes back at once, so the peak is what the program itself held.
  options.env["ASAN_OPTIONS"] =
      "detect_leaks=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  // As root every file is readable; an unprivileged user is refused the unreadable one.
  if (geteuid() == 0)
    options.run_through = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  // The timer never ticks during the test: only the keys step.
  RunningShow show({"--interval=600", folder.path().string()}, options);

  const auto warnings = [&] { return warned_paths(show.program().stderr_text()).size(); };
  const auto centres = [&] {
    std::vector<Rgb> colours;
    for (int index = 0; index < 2; ++index) colours.push_back(show.centre_colour(index));
    return colours;
  };
  const auto new_name = [&](const std::vector<std::string>& before_step) -> std::string {
    for (const std::string& name : show.shown(folder))
      if (!name.empty() && name != "?" &&
          std::find(before_step.begin(), before_step.end(), name) == before_step.end())
        return name;
    return "";
  };

  constexpr int rounds = 2;
  const std::size_t steps = rounds * entries.size();
  std::vector<std::string> seen;
  std::vector<std::string> shown_before(2, "");
  std::vector<Rgb> colours_before = centres();
  std::size_t warned_before = 0;
  for (std::size_t step = 0; step < steps; ++step) {
    // The first step is the show's own, at start.
    if (step > 0) show.key_on(0, "space");
    // A step ends with a warning or with a picture on screen. Damaged files that still
    // decode show as themselves, and one may look like the one before it: after a few
    // quiet seconds the step counts as done.
    std::string arrived;
    wait_until(
        [&] {
          arrived = new_name(shown_before);
          return !arrived.empty() || warnings() > warned_before || centres() != colours_before;
        },
        3s);
    // Whatever came, let it settle.
    std::this_thread::sleep_for(100ms);
    if (arrived.empty()) arrived = new_name(shown_before);
    ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
    if (!arrived.empty()) seen.push_back(arrived);
    shown_before = show.shown(folder);
    colours_before = centres();
    warned_before = warnings();

    // Every few steps the options windows come and go at once.
    if (step % 6 == 5) {
      for (const std::size_t wanted : {2u, 0u}) {
        show.key_on(0, "o");
        EXPECT_TRUE(wait_until([&] { return show.windows_titled("Options").size() == wanted; }, 1s))
            << "O not answered within a second after step " << step;
      }
      colours_before = centres();
    }
  }

  std::vector<std::string> expected;
  for (int round = 0; round < rounds; ++round)
    expected.insert(expected.end(), good.begin(), good.end());
  EXPECT_EQ(seen, expected);

  // One warning per failed attempt, each on a line of its own: every file that failed
  // failed once a round. Damaged files that still decode show instead.
  const std::vector<std::string> warned = warned_paths(show.program().stderr_text());
  std::map<std::string, int> per_path;
  for (const std::string& path : warned) ++per_path[path];
  for (const auto& [path, count] : per_path) {
    EXPECT_EQ(count, rounds) << path;
    EXPECT_EQ(path.find('\xff'), std::string::npos) << "raw bytes in " << path;
  }
  for (const std::string& name : good) EXPECT_FALSE(per_path.contains(folder.file(name))) << name;
  const std::vector<std::string> must_fail = {"empty.jpg",
                                              "text.jpg",
                                              "cut-after-2.jpg",
                                              "cut-after-20.jpg",
                                              "bad-crc.png",
                                              "header-65535x65535.png",
                                              "zeros-20000x20000.png",
                                              "frame-65500x65500.jpg",
                                              "gif.jpg",
                                              "bmp.jpg",
                                              "tiff.jpg",
                                              "ico.jpg",
                                              "ani.jpg",
                                              "xpm.jpg",
                                              "svg.jpg",
                                              "fifo.jpg",
                                              "zero.jpg",
                                              "dangling.jpg",
                                              "folder.jpg",
                                              "unreadable.jpg",
                                              "new\\nline.jpg"};
  for (const std::string& name : must_fail)
    EXPECT_TRUE(per_path.contains(folder.file(name))) << name << " gave no warning";
  for (const std::string& name : entries) {
    if (name.starts_with("scans-")) {
      EXPECT_TRUE(per_path.contains(folder.file(name))) << name << " gave no warning";
    }
  }
  EXPECT_TRUE(per_path.contains(folder.file("\\xff-not-utf8-text.jpg")) ||
              per_path.contains(folder.file("\\xFF-not-utf8-text.jpg")))
      << show.program().stderr_text();

  const long peak_kib = status_number(show.program().pid(), "VmHWM");
  RecordProperty("peak_kib", std::to_string(peak_kib));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, 700 * 1024);
  EXPECT_TRUE(show.program().running());
  show.program().kill();

  EXPECT_EQ(manifest_changes(before, take_manifest(folder.path())), "");
}

}  // namespace
}  // namespace vitrine::display_test
