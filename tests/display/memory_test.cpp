// Memory over a long show of large photos: what the program holds follows what is on
// screen, with shrink-to-fit on and off, and no large shared buffer is left with the
// display server; a picture of few bytes and many pixels costs the program what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The four bytes of `value`, the highest first.
std::string big_endian(std::uint32_t value) {
  return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The bytes of a PNG chunk of `type` holding `data`: its length, type, data and CRC-32.
std::string png_chunk(const char* type, const std::string& data) {
  const std::string typed = std::string(type, 4) + data;
  std::uint32_t crc = 0xffffffffu;
  for (const char byte : typed) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xedb88320u : 0);
  }
  return big_endian(static_cast<std::uint32_t>(data.size())) + typed + big_endian(~crc);
}

// A zlib stream of `count` zero bytes (at least one), made by hand as one block of
// deflate's fixed codes: a zero, then copies of the 258 bytes before at a distance of one,
// 13 bits each, and the zeros left over.
std::string zlib_zeros(std::uint64_t count) {
  std::string out("\x78\x01", 2);  // deflate with a 32 KiB window
  std::uint32_t pending = 0;
  int pending_bits = 0;
  // Deflate packs its bits from the lowest of each byte up, and Huffman codes from their
  // highest bit.
  const auto put = [&](std::uint32_t value, int bits) {
    pending |= value << pending_bits;
    pending_bits += bits;
    for (; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
      out += static_cast<char>(pending & 0xff);
  };
  const auto put_code = [&](std::uint32_t code, int bits) {
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < bits; ++bit) reversed |= ((code >> bit) & 1) << (bits - 1 - bit);
    put(reversed, bits);
  };
  put(1, 1);          // the last block
  put(1, 2);          // of fixed codes
  put_code(0x30, 8);  // the literal zero
  std::uint64_t left = count - 1;
  for (; left >= 258; left -= 258) {
    put_code(0xc5, 8);  // length 258
    put_code(0, 5);     // distance 1
  }
  for (; left > 0; --left) put_code(0x30, 8);
  put_code(0, 7);  // the end of the block
  if (pending_bits > 0) out += static_cast<char>(pending & 0xff);
  // The Adler-32 of zeros: its low sum stays 1, its high one counts the bytes.
  const std::uint32_t adler = static_cast<std::uint32_t>(count % 65521) << 16 | 1;
  for (const int shift : {24, 16, 8, 0}) out += static_cast<char>(adler >> shift);
  return out;
}

// A square PNG of `side` pixels, interlaced (Adam7), all of `colour`: each pixel a one-bit
// index into a palette of that colour alone, so that every byte of its rows is zero, and a
// picture of 11585 × 11585 takes some 100 KB. True when it was written.
bool write_one_colour_interlaced_png(const std::string& path, int side, Rgb colour) {
  // Each pass of the seven takes every `step`th pixel from `first` on, across and down.
  const struct {
    int first_x, first_y, step_x, step_y;
  } passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t row_bytes = 0;
  for (const auto& pass : passes) {
    const std::uint64_t width =
        side > pass.first_x ? (side - pass.first_x + pass.step_x - 1) / pass.step_x : 0;
    const std::uint64_t height =
        side > pass.first_y ? (side - pass.first_y + pass.step_y - 1) / pass.step_y : 0;
    // A row is its filter byte (0: none) and its indices, eight to a byte.
    if (width > 0) row_bytes += height * (1 + (width + 7) / 8);
  }
  // One bit a pixel, a palette, Adam7.
  const std::string header = big_endian(static_cast<std::uint32_t>(side)) +
                             big_endian(static_cast<std::uint32_t>(side)) +
                             std::string("\x01\x03\x00\x00\x01", 5);
  const std::string palette{static_cast<char>(colour.r), static_cast<char>(colour.g),
                            static_cast<char>(colour.b)};
  std::ofstream file(path, std::ios::binary);
  file << std::string("\x89PNG\r\n\x1a\n", 8) << png_chunk("IHDR", header)
       << png_chunk("PLTE", palette) << png_chunk("IDAT", zlib_zeros(row_bytes))
       << png_chunk("IEND", "");
  return static_cast<bool>(file.flush());
}

// Shows a square picture of many pixels of `colour`, which `write` writes to the path it is
// given, a file of few bytes: moved in whole into the folder of a running show, it joins
// the show and is shown at the next step, shrunk to fit its monitor. Its decoding helper
// hands the program the size it is shown at, never the whole picture, and the program's
// peak grows by little more than that. The file must take fewer than `most_bytes`;
// `options` are the show's own.
void expect_costs_the_program_only_what_it_shows(
    const std::string& name, const std::function<bool(const std::string&)>& write,
    std::uintmax_t most_bytes, Rgb colour, std::vector<std::string> options) {
  PictureFolder folder;
  folder.add("a.jpg", 800, 600);
  const std::filesystem::path staging = folder.path().parent_path() / ("staging-" + name);
  std::filesystem::create_directories(staging);
  const std::string staged = (staging / name).string();
  ASSERT_TRUE(write(staged));
  EXPECT_LT(std::filesystem::file_size(staged), most_bytes);

  ProgramOptions program;
  program.env["ASAN_OPTIONS"] =
      "detect_leaks=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  for (const char* option : {"--show-new", "--interval=600"}) options.push_back(option);
  options.push_back(folder.path().string());
  RunningShow show(options, program);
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

  std::filesystem::rename(staged, folder.file(name));
  std::filesystem::remove_all(staging);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  show.key_on(0, "space");
  int monitor = -1;
  ASSERT_TRUE(wait_until(
      [&] {
        for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
          if (near(show.centre_colour(index), colour, 4)) monitor = index;
        return monitor >= 0;
      },
      std::chrono::seconds(30)))
      << show.program().stderr_text();
  // Shrunk to fit its monitor: a square as high as the monitor, which is wider than high.
  const MonitorRect& shown_on = show.monitors().at(monitor);
  const int side = std::min(shown_on.width, shown_on.height);
  EXPECT_TRUE(show.wait_for_size(monitor, colour, side, side));

  settled_memory_of(pid);
  const long peak_kib = status_number(pid, "VmHWM");
  ::testing::Test::RecordProperty("before_kib", std::to_string(before.resident_kib));
  ::testing::Test::RecordProperty("peak_kib", std::to_string(peak_kib));
  // What it shows takes 8 MB (1440 × 1440 on the default monitors); the whole would take 536.
  EXPECT_LT(peak_kib - before.resident_kib, 100 * 1024)
      << before.resident_kib << " KiB before, at the peak " << peak_kib << " KiB";
  EXPECT_TRUE(show.program().running());
}

// 11585 × 11585 pixels, 536 MB as the screen keeps them, in two kilobytes of file.
TEST(Memory, AHugeAvifCostsTheProgramOnlyWhatItShows) {
  expect_costs_the_program_only_what_it_shows(
      "huge.avif", [](const std::string& path) { return write_grey_avif(path, 11585); }, 16 * 1024,
      {121, 121, 121}, {"--formats=all"});
}

// The same pixels in an interlaced PNG of a hundred kilobytes, whose decoder gives the whole
// picture at once.
TEST(Memory, AHugeInterlacedPngCostsTheProgramOnlyWhatItShows) {
  const Rgb grey{121, 121, 121};
  expect_costs_the_program_only_what_it_shows(
      "huge.png",
      [&](const std::string& path) { return write_one_colour_interlaced_png(path, 11585, grey); },
      256 * 1024, grey, {});
}

}  // namespace
}  // namespace vitrine::display_test
