// Pictures are decoded only in the confined helpers: with no helper to be had, nothing is
// decoded and the monitors say why; files arriving in the shown folder are looked at by the
// helpers, so the program's memory does not grow with what arrives; and helpers that stop
// answering cost the show at most one wait.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "picture_maker.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// Whether any monitor shows a picture of `folder`.
bool shows_any(RunningShow& show, const PictureFolder& folder) {
  for (const std::string& name : show.shown(folder))
    if (!name.empty() && name != "?") return true;
  return false;
}

// Options that start the program from `program` instead of the one the tests built.
ProgramOptions started_as(const std::filesystem::path& program, ProgramOptions options = {}) {
  options.run_through = {"/bin/sh", "-c", "shift; exec \"$0\" \"$@\"", program.string()};
  return options;
}

TEST(ConfinedDecoding, WithoutHelpersNothingIsDecodedAndTheMonitorsSayWhy) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  folder.add("b.png", 640, 480);
  // The program alone, without the helper programs that stand beside it in the build.
  const std::filesystem::path alone = folder.path().parent_path() / "program-without-helpers";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(program_path(), alone / "vitrine",
                             std::filesystem::copy_options::overwrite_existing);
  RunningShow show({"--interval=0.5", folder.path().string()}, started_as(alone / "vitrine"));
  // Several steps go by: none shows a picture, and a notice stands on every monitor.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(shows_any(show, folder));
  for (std::size_t monitor = 0; monitor < show.monitors().size(); ++monitor) {
    EXPECT_TRUE(wait_until([&] { return show.notice_light(static_cast<int>(monitor)) > 0; }, 5s))
        << "no notice on monitor " << monitor;
  }
  EXPECT_TRUE(show.program().running());
  EXPECT_NE(show.program().stderr_text().find(folder.file("a.jpg")), std::string::npos)
      << show.program().stderr_text();
  std::filesystem::remove_all(alone);
}

// A file of `bytes` bytes that begins like a JPEG and is none.
void write_junk(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20, '\x5a');
  block[0] = '\xff';
  block[1] = '\xd8';
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    block[0] = block[1] = '\x5a';
  }
}

// A good JPEG with `segments` large APP1 segments in front of its header.
void write_jpeg_with_segments(const std::string& path, int segments) {
  const std::string plain = path + ".plain.jpg";
  ASSERT_TRUE(maker::write_picture(plain, maker::plain_spec(64, 48)));
  std::ifstream in(plain, std::ios::binary);
  std::vector<char> jpeg((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(plain);
  std::ofstream out(path, std::ios::binary);
  out.write(jpeg.data(), 2);  // the start of image
  std::vector<char> segment(65535 + 2, '\x11');
  segment[0] = '\xff';
  segment[1] = '\xe1';
  segment[2] = '\xff';
  segment[3] = '\xff';
  std::copy_n("Exif\0\0", 6, segment.begin() + 4);
  for (int i = 0; i < segments; ++i)
    out.write(segment.data(), static_cast<std::streamsize>(segment.size()));
  out.write(jpeg.data() + 2, static_cast<std::streamsize>(jpeg.size() - 2));
}

TEST(ConfinedDecoding, WhatArrivesInTheFolderIsReadByTheHelpersNotTheProgram) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  folder.add("b.jpg", 640, 480);
  ProgramOptions options;
  // Freed memory goes back at once, so the peak is what the program itself held.
  options.env["ASAN_OPTIONS"] =
      "detect_leaks=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  RunningShow show({"--interval=600", folder.path().string()}, options);
  ASSERT_TRUE(wait_until([&] { return shows_any(show, folder); }, 20s));
  std::this_thread::sleep_for(1s);
  const long before_kib = status_number(show.program().pid(), "VmHWM");
  ASSERT_GT(before_kib, 0);

  // Written elsewhere and moved in, each arrives whole at once.
  const std::filesystem::path staging = folder.path().parent_path() / "staging-arrivals";
  std::filesystem::create_directories(staging);
  write_junk((staging / "junk.jpg").string(), std::size_t{200} << 20);
  write_jpeg_with_segments((staging / "segments.jpg").string(), 3900);
  std::filesystem::rename(staging / "junk.jpg", folder.path() / "junk.jpg");
  std::filesystem::rename(staging / "segments.jpg", folder.path() / "segments.jpg");
  std::filesystem::remove_all(staging);
  // Long enough for both to settle and be looked at.
  std::this_thread::sleep_for(8s);
  const long after_kib = status_number(show.program().pid(), "VmHWM");
  EXPECT_LT(after_kib - before_kib, 40 * 1024)
      << before_kib << " KiB before, " << after_kib << " after";
  // The show goes on with its pictures.
  const std::vector<std::string> now = show.shown(folder);
  show.key_on(0, "space");
  EXPECT_TRUE(wait_until([&] { return show.shown(folder) != now; }, 20s));
  EXPECT_TRUE(show.program().running());
}

// The decoding and opening helpers the program has started, alive now.
std::vector<pid_t> helpers_of(pid_t program) {
  std::vector<pid_t> helpers;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == program &&
        (command.starts_with("vitrine-decoder") || command == "vitrine-opener"))
      helpers.push_back(std::stoi(name));
  }
  return helpers;
}

TEST(ConfinedDecoding, StoppedHelpersCostAtMostOneWaitAndNoPictureIsLost) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) folder.add(name, 640, 480);
  RunningShow show({"--interval=600", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return shows_any(show, folder); }, 20s));
  std::this_thread::sleep_for(1s);
  const std::vector<pid_t> stopped = helpers_of(show.program().pid());
  ASSERT_GE(stopped.size(), 2u);
  for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
  // Every picture comes round again, each step within one wait of ten seconds, however
  // many of them the stopped helpers held: none is taken for a file that hangs.
  std::set<std::string> seen;
  for (int step = 0; step < 6; ++step) {
    const std::vector<std::string> before = show.shown(folder);
    show.key_on(0, "space");
    EXPECT_TRUE(wait_until(
        [&] {
          const std::vector<std::string> now = show.shown(folder);
          return now != before && std::count(now.begin(), now.end(), "?") == 0;
        },
        15s))
        << "step " << step << "; stderr: " << show.program().stderr_text();
    for (const std::string& name : show.shown(folder))
      if (!name.empty()) seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(show.program().stderr_text().find("Failed to load"), std::string::npos)
      << show.program().stderr_text();
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
}

}  // namespace
}  // namespace vitrine::display_test
