// Memory over a long show of large photos: what the program holds follows what is on
// screen, with shrink-to-fit on and off, and no large shared buffer is left with the
// display server; a picture of few bytes and many pixels costs the program what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

struct Memory {
  long resident_kib = 0;
  long shared_kib = 0;
};

Memory memory_of(pid_t pid) {
  return {status_number(pid, "VmRSS"), status_number(pid, "RssShmem")};
}

// What `pid` holds once the pictures it reads ahead have arrived and the ones it let go
// are freed: memory that stays put over a second.
Memory settled_memory_of(pid_t pid) {
  Memory last = memory_of(pid);
  int steady = 0;
  for (int sample = 0; sample < 40 && steady < 4; ++sample) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const Memory now = memory_of(pid);
    steady = std::abs(now.resident_kib - last.resident_kib) < 1024 ? steady + 1 : 0;
    last = now;
  }
  return last;
}

// The largest System V shared memory segment that `pid` has attached, in bytes: where
// pictures travel to the display server through shared memory.
long long largest_shared_segment(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  long long largest = 0;
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/SYSV") == std::string::npos) continue;
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2)
      largest = std::max(largest, static_cast<long long>(end - start));
  }
  return largest;
}

TEST(Memory, StaysFlatOverLargePhotosAtFullSizeAndFitted) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) folder.add(name, 6000, 4000);
  // Freed memory goes back at once, so what the program holds is what it uses.
  ProgramOptions options;
  options.env["ASAN_OPTIONS"] =
      "detect_leaks=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  // The timer never ticks during the test, not even before the pause: only the keys step.
  RunningShow show({"--interval=600", folder.path().string()}, options);
  ASSERT_TRUE(show.wait_for_shown(folder, {folder.listing_order()[0], ""}));
  show.key_on(0, "s");  // paused

  const std::vector<std::string> order = folder.listing_order();
  std::size_t current = 0;
  const auto step = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string before = order[current % order.size()];
      const std::string after = order[++current % order.size()];
      show.key_on(0, "space");
      ASSERT_TRUE(
          show.wait_for_change(folder, {before, ""}, {after, ""}, std::chrono::seconds(30)));
    }
  };

  step(10);
  const Memory fitted = settled_memory_of(show.program().pid());
  show.key_on(0, "r");  // full size
  step(40);
  const Memory full = settled_memory_of(show.program().pid());
  const long long segment_at_full_size = largest_shared_segment(show.program().pid());
  show.key_on(0, "r");  // fitted again
  step(40);
  const Memory after = settled_memory_of(show.program().pid());
  RecordProperty("fitted_kib", std::to_string(fitted.resident_kib));
  RecordProperty("full_size_kib", std::to_string(full.resident_kib));
  RecordProperty("after_kib", std::to_string(after.resident_kib));

  constexpr long slack_kib = 16 * 1024;
  EXPECT_LE(after.resident_kib, fitted.resident_kib + slack_kib)
      << "fitted " << fitted.resident_kib << " KiB, at full size " << full.resident_kib
      << " KiB, fitted again " << after.resident_kib << " KiB";
  EXPECT_LE(after.shared_kib, fitted.shared_kib + slack_kib);
  EXPECT_LE(segment_at_full_size, 64LL << 20);
  EXPECT_LE(largest_shared_segment(show.program().pid()), 64LL << 20);
}

// A square AVIF of `side` pixels of one grey, (121, 121, 121) once decoded, written by
// libavif's own tool from one raw frame: a few kilobytes, however many pixels. True when it
// was written.
bool write_grey_avif(const std::string& path, int side) {
  FILE* encoder = ::popen(
      ("avifenc --stdin --speed 10 --jobs 4 -o '" + path + "' >/dev/null 2>&1").c_str(), "w");
  if (!encoder) return false;
  // 8-bit 4:2:0 in limited range: luma 120, both chroma planes neutral.
  const std::string header = "YUV4MPEG2 W" + std::to_string(side) + " H" + std::to_string(side) +
                             " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  bool written = std::fwrite(header.data(), 1, header.size(), encoder) == header.size();
  const std::vector<char> luma(static_cast<std::size_t>(side), 120);
  const std::vector<char> chroma(static_cast<std::size_t>(side + 1) / 2, static_cast<char>(128));
  for (int row = 0; row < side && written; ++row)
    written = std::fwrite(luma.data(), 1, luma.size(), encoder) == luma.size();
  for (int row = 0; row < 2 * ((side + 1) / 2) && written; ++row)
    written = std::fwrite(chroma.data(), 1, chroma.size(), encoder) == chroma.size();
  return ::pclose(encoder) == 0 && written;
}

// 11585 × 11585 pixels, 536 MB as the screen keeps them, in two kilobytes of file: its
// decoding helper scales it to the size it is shown at, and the program holds no more than
// that, never the whole picture.
TEST(Memory, AHugeAvifCostsTheProgramOnlyWhatItShows) {
  PictureFolder folder;
  folder.add("a.jpg", 800, 600);
  const std::filesystem::path staging = folder.path().parent_path() / "staging-huge-avif";
  std::filesystem::create_directories(staging);
  const std::string staged = (staging / "huge.avif").string();
  ASSERT_TRUE(write_grey_avif(staged, 11585));
  EXPECT_LT(std::filesystem::file_size(staged), 16u * 1024);

  ProgramOptions options;
  options.env["ASAN_OPTIONS"] =
      "detect_leaks=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  RunningShow show({"--formats=all", "--show-new", "--interval=600", folder.path().string()},
                   options);
  const pid_t pid = show.program().pid();
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> shown = show.shown(folder);
        return std::find(shown.begin(), shown.end(), "a.jpg") != shown.end();
      },
      std::chrono::seconds(20)));
  const Memory before = settled_memory_of(pid);
  // From here on the peak counts from what the program holds now.
  ASSERT_TRUE(static_cast<bool>(std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs")
                                << "5" << std::flush));

  // Moved in whole, it joins the show and is shown at the next step.
  std::filesystem::rename(staged, folder.file("huge.avif"));
  std::filesystem::remove_all(staging);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  show.key_on(0, "space");
  const Rgb grey{121, 121, 121};
  int monitor = -1;
  ASSERT_TRUE(wait_until(
      [&] {
        for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
          if (near(show.centre_colour(index), grey, 4)) monitor = index;
        return monitor >= 0;
      },
      std::chrono::seconds(30)))
      << show.program().stderr_text();
  // Shrunk to fit its monitor: a square as high as the monitor, which is wider than high.
  const MonitorRect& shown_on = show.monitors().at(monitor);
  const int side = std::min(shown_on.width, shown_on.height);
  EXPECT_TRUE(show.wait_for_size(monitor, grey, side, side));

  settled_memory_of(pid);
  const long peak_kib = status_number(pid, "VmHWM");
  RecordProperty("before_kib", std::to_string(before.resident_kib));
  RecordProperty("peak_kib", std::to_string(peak_kib));
  // What it shows takes 8 MB (1440 × 1440 on the default monitors); the whole would take 536.
  EXPECT_LT(peak_kib - before.resident_kib, 100 * 1024)
      << before.resident_kib << " KiB before, at the peak " << peak_kib << " KiB";
  EXPECT_TRUE(show.program().running());
}

}  // namespace
}  // namespace vitrine::display_test
