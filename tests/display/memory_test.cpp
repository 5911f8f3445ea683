// Memory over a long show of large photos: what the program holds follows what is on
// screen, with shrink-to-fit on and off, and no large shared buffer is left with the
// display server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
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

}  // namespace
}  // namespace vitrine::display_test
