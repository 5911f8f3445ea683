// Pictures of the formats beyond JPEG and PNG, made by ImageMagick and libjxl's own tool,
// as a user gets them: shown in their colours with --formats=all, alpha over the window's
// black; a folder of them alone has no pictures without the option; and damaged or
// disguised files of these formats between good pictures cost a warning, never the show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

const std::string no_images_message = "No images found in the specified folder\n";
constexpr std::string_view failed_load = "Failed to load image from new pixbuf respect exif func: ";

// Runs `command` through the shell; true when it succeeded.
bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string colour_text(Rgb colour) {
  return "rgb(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
         std::to_string(colour.b) + ")";
}

// A picture of one colour written by ImageMagick in the format its name ends in.
std::string solid(const PictureFolder& folder, const std::string& name, Rgb colour) {
  const std::string path = folder.file(name);
  if (!run("convert -size 400x300 'xc:" + colour_text(colour) + "' '" + path + "'")) return {};
  return path;
}

// The monitor whose centre shows `colour`, within `tolerance`; -1 when none does.
int monitor_showing(RunningShow& show, Rgb colour, int tolerance) {
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    if (near(show.centre_colour(index), colour, tolerance)) return index;
  return -1;
}

// The paths named by the program's load warnings so far, with how often each was named.
std::map<std::string, int> warned(const std::string& stderr_text) {
  std::map<std::string, int> paths;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(failed_load);
    if (at != std::string::npos) ++paths[line.substr(at + failed_load.size())];
  }
  return paths;
}

TEST(Formats, EachShowsInItsColoursWhenAskedFor) {
  PictureFolder folder;
  const struct {
    const char* name;
    Rgb colour;
    int tolerance;  // lossy formats store colours in YCbCr
  } pictures[] = {
      {"lossy.webp", {30, 90, 200}, 10},
      {"photo.heic", {230, 200, 40}, 10},
      {"photo.avif", {130, 50, 160}, 10},
  };
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const std::string path = solid(folder, picture.name, picture.colour);
    ASSERT_FALSE(path.empty());
    RunningShow show({"--formats=all", "--interval=600", path});
    int monitor = -1;
    EXPECT_TRUE(wait_until(
        [&] { return (monitor = monitor_showing(show, picture.colour, picture.tolerance)) >= 0; },
        10s))
        << show.program().stderr_text();
    // Smaller than every monitor, it shows at its own size.
    if (monitor >= 0) {
      EXPECT_TRUE(show.wait_for_size(monitor, picture.colour, 400, 300));
    }
    EXPECT_TRUE(show.program().running());
  }
}

TEST(Formats, AlphaShowsTheWindowThroughAndJpegXlShows) {
  PictureFolder folder;
  const Rgb green{40, 170, 60};
  // The left half green, the right half transparent.
  const std::string alpha = folder.file("alpha.webp");
  ASSERT_TRUE(run("convert -size 400x300 xc:none -fill '" + colour_text(green) +
                  "' -draw 'rectangle 0,0 199,299' '" + alpha + "'"));
  RunningShow show({"--formats=webp", "--interval=600", alpha});
  int monitor = -1;
  // The picture's centre column is where its halves meet: look a little either side.
  const auto sides = [&](int index) {
    const MonitorRect& m = show.monitors().at(index);
    const int cx = m.x + m.width / 2, cy = m.y + m.height / 2;
    return std::pair{show.x().pixel(cx - 50, cy), show.x().pixel(cx + 50, cy)};
  };
  EXPECT_TRUE(wait_until(
      [&] {
        for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index) {
          const auto [left, right] = sides(index);
          if (near(left, green, 4) && is_window_background(right)) monitor = index;
        }
        return monitor >= 0;
      },
      10s))
      << show.program().stderr_text();

  const std::string png = folder.file("source.png");
  const std::string jxl = folder.file("lossless.jxl");
  const Rgb pink{200, 110, 160};
  ASSERT_TRUE(run("convert -size 400x300 'xc:" + colour_text(pink) + "' '" + png + "'"));
  ASSERT_TRUE(run("cjxl --quiet -d 0 '" + png + "' '" + jxl + "' >/dev/null 2>&1"));
  RunningShow jxl_show({"--formats=jxl", "--interval=600", jxl});
  EXPECT_TRUE(wait_until([&] { return monitor_showing(jxl_show, pink, 2) >= 0; }, 10s))
      << jxl_show.program().stderr_text();
}

TEST(Formats, WithoutTheOptionAFolderOfThemHasNoPictures) {
  PictureFolder folder;
  ASSERT_FALSE(solid(folder, "a.webp", {30, 90, 200}).empty());
  ASSERT_FALSE(solid(folder, "b.heic", {230, 200, 40}).empty());
  ASSERT_FALSE(solid(folder, "c.avif", {130, 50, 160}).empty());
  RunningShow show({folder.path().string()});
  // The fixed line, then the formats found and the option that shows them.
  const std::string written = no_images_message + "vitrine: Only webp,heif pictures in " +
                              folder.path().string() +
                              ", a format not asked for: show them with "
                              "--formats=jpeg,png,webp,heif\n";
  EXPECT_TRUE(wait_until([&] { return show.program().stderr_text() == written; }))
      << "it wrote: '" << show.program().stderr_text() << "'";
  // Nothing comes later either: the windows stay empty.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(show.program().stderr_text(), written);
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    EXPECT_TRUE(is_window_background(show.centre_colour(index))) << index;
}

TEST(Formats, DamagedAndDisguisedFilesCostAWarningNeverTheShow) {
  PictureFolder folder;
  folder.add("good-a.jpg", 800, 600);
  folder.add("good-b.jpg", 800, 600);
  // A JPEG named as a WebP shows by its content.
  std::filesystem::copy_file(folder.file(folder.add("disguised.jpg", 800, 600)),
                             folder.file("disguised-jpeg.webp"));
  std::filesystem::remove(folder.file("disguised.jpg"));
  const Rgb disguised_colour = folder.colour_of("disguised.jpg");
  std::vector<std::string> bad;
  for (const std::string format : {"webp", "heic", "avif"}) {
    const std::string whole = solid(folder, "whole." + format, {90, 60, 30});
    ASSERT_FALSE(whole.empty());
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(whole);
    // Cut after its first 40 bytes, and with everything after them overwritten.
    std::ofstream(folder.file("cut." + format), std::ios::binary) << bytes.substr(0, 40);
    std::string scrambled = bytes;
    for (std::size_t i = 40; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(i * 77);
    std::ofstream(folder.file("scrambled." + format), std::ios::binary) << scrambled;
    // A scrambled file may still decode as something; it must only never hurt the show.
    bad.push_back("cut." + format);
  }
  // A lossless WebP whose header claims 16384 × 16384 pixels (a gigabyte of them) and
  // holds a few bytes more.
  const std::string huge("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\xff\xff\xff\x0f"
                         "\0\0\0\0\0\0\0\0\0",
                         34);
  std::ofstream(folder.file("huge.webp"), std::ios::binary) << huge;
  bad.push_back("huge.webp");
  // A JPEG XL codestream that ends after its signature, and text named as each format.
  std::ofstream(folder.file("cut.jxl"), std::ios::binary) << std::string("\xff\x0a\x01", 3);
  bad.push_back("cut.jxl");
  for (const std::string name : {"text.webp", "text.heic", "text.avif", "text.jxl"}) {
    folder.add_text(name, "not a picture");
    bad.push_back(name);
  }

  RunningShow show({"--formats=all", "--interval=600", folder.path().string()});
  const std::size_t entries = folder.listing().size();
  bool disguised_shown = false;
  std::size_t warnings_before = 0;
  // Two rounds, key by key; a step ends with a warning or a new picture on screen.
  for (std::size_t step = 0; step < 2 * entries; ++step) {
    const std::vector<Rgb> before = {show.centre_colour(0), show.centre_colour(1)};
    if (step > 0) show.key_on(0, "space");
    wait_until(
        [&] {
          std::size_t count = 0;
          for (const auto& [path, times] : warned(show.program().stderr_text())) count += times;
          return count > warnings_before || show.centre_colour(0) != before[0] ||
                 show.centre_colour(1) != before[1];
        },
        3s);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
    warnings_before = 0;
    for (const auto& [path, times] : warned(show.program().stderr_text())) warnings_before += times;
    if (monitor_showing(show, disguised_colour, 8) >= 0) disguised_shown = true;
  }
  EXPECT_TRUE(disguised_shown);
  const std::map<std::string, int> per_path = warned(show.program().stderr_text());
  for (const std::string& name : bad) {
    const auto found = per_path.find(folder.file(name));
    ASSERT_NE(found, per_path.end()) << name << " gave no warning\n" << show.program().stderr_text();
    EXPECT_EQ(found->second, 2) << name;
  }
  for (const std::string name : {"good-a.jpg", "good-b.jpg", "disguised-jpeg.webp"})
    EXPECT_FALSE(per_path.contains(folder.file(name))) << name;
  EXPECT_TRUE(show.program().running());
}

}  // namespace
}  // namespace vitrine::display_test
