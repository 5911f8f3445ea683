// Loading, turning and fitting a large photo for a 1920×1080 monitor: the program's
// decoding at the size shown against the plain path (GdkPixbuf's file loader, a turn of
// the whole picture, one bilinear scale), and against the floor (libjpeg decoding the same
// file at 1/8 scale). Each benchmark times all three in the same iterations, so that the
// ratios compare like with like on a busy machine; its own time is the program's path.
#include <benchmark/benchmark.h>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <span>
#include <vector>

#include "fakes.hpp"
#include "heap_meter.hpp"
#include "picture/confined/decoder_pool.hpp"
#include "picture/fitting.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/pixels/orientation.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "support/file_bytes.hpp"
#include "temp_folder.hpp"

namespace vitrine {
namespace {

constexpr Size monitor{1920, 1080};

struct Fixture {
  const char* name;
  int width, height;
  maker::Format format;
  maker::JpegCoding coding;
  int orientation;
};

constexpr Fixture fixtures[] = {
    {"baseline_6000x4000_o1", 6000, 4000, maker::Format::jpeg, maker::JpegCoding::baseline, 1},
    {"baseline_6000x4000_o6", 6000, 4000, maker::Format::jpeg, maker::JpegCoding::baseline, 6},
    {"progressive_6000x4000_o1", 6000, 4000, maker::Format::jpeg, maker::JpegCoding::progressive,
     1},
    {"progressive_6000x4000_o6", 6000, 4000, maker::Format::jpeg, maker::JpegCoding::progressive,
     6},
    {"png_4000x3000", 4000, 3000, maker::Format::png, maker::JpegCoding::baseline, 0},
};

// Photo-like fixtures, written once per run into a folder of their own.
class Photos {
 public:
  std::string path(const Fixture& fixture) {
    const std::string path = m_folder.file(
        std::string(fixture.name) + (fixture.format == maker::Format::png ? ".png" : ".jpg"));
    if (std::find(m_written.begin(), m_written.end(), path) == m_written.end()) {
      maker::PictureSpec spec = maker::plain_spec(fixture.width, fixture.height, fixture.format);
      spec.style = maker::Style::photo;
      spec.background = {110, 130, 150};
      spec.jpeg_coding = fixture.coding;
      spec.exif_orientation = fixture.orientation;
      if (!maker::write_picture(path, spec)) return {};
      m_written.push_back(path);
    }
    return path;
  }

 private:
  testing::TempFolder m_folder;
  std::vector<std::string> m_written;
};

Photos& photos() {
  static Photos instance;
  return instance;
}

// ---- The three paths ----

DisplayImage new_path(const std::string& path, const testing::FakeShow& show) {
  const PictureRef loaded = decode_file(path, [](Size upright) {
                              return std::vector<ShownSize>{fitted_size(upright, monitor, true)};
                            }).picture;
  if (!loaded) return nullptr;
  const PictureRef fitted = fit_picture(loaded, show.slot(0).monitor_size(), true);
  if (!fitted) return nullptr;
  return fitted->display_image();
}

GRef<GdkPixbuf> plain_path(const std::string& path) {
  const GRef<GdkPixbuf> upright = testing::reference_load(path);
  if (!upright) return nullptr;
  const Size size{gdk_pixbuf_get_width(upright.get()), gdk_pixbuf_get_height(upright.get())};
  const Size fitted = fitted_size(size, monitor, true);
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(upright.get(), fitted.width, fitted.height, GDK_INTERP_BILINEAR));
}

struct FloorError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void floor_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<FloorError*>(info->err)->jump, 1);
}

// Decodes the JPEG in `bytes` at 1/8 scale into `out`, which must have room for it.
bool decode_eighth(jpeg_decompress_struct& info, FloorError& error, const FileBytes& bytes,
                   JSAMPLE* out) {
  if (setjmp(error.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.bytes().data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out + std::size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

// Reads the file and decodes it at 1/8 scale: what any JPEG viewer must at least do.
bool floor_path(const std::string& path, std::vector<JSAMPLE>& out) {
  const Expected<FileBytes, FileError> bytes = read_file_bytes(path, std::size_t{256} << 20);
  if (!bytes) return false;
  jpeg_decompress_struct info{};
  FloorError error{};
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = floor_error_exit;
  const bool done = decode_eighth(info, error, *bytes, out.data());
  jpeg_destroy_decompress(&info);
  return done;
}

// ---- The benchmark ----

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Work>
double seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadOrientFit(benchmark::State& state, const Fixture& fixture) {
  const std::string path = photos().path(fixture);
  if (path.empty()) {
    state.SkipWithError("could not write the fixture");
    return;
  }
  const testing::FakeShow show({monitor});
  const bool jpeg = fixture.format == maker::Format::jpeg;
  std::vector<JSAMPLE> eighth(std::size_t(fixture.width / 8 + 1) * (fixture.height / 8 + 1) * 3);

  // Output and memory, measured once outside the timed loop.
  testing::HeapPeak new_peak;
  const DisplayImage new_output = new_path(path, show);
  const std::size_t new_bytes = new_peak.bytes();
  testing::HeapPeak plain_peak;
  const GRef<GdkPixbuf> plain_output = plain_path(path);
  const std::size_t plain_bytes = plain_peak.bytes();
  if (!new_output || !plain_output || (jpeg && !floor_path(path, eighth))) {
    state.SkipWithError("a path failed to load the fixture");
    return;
  }

  std::vector<double> new_times, plain_times, floor_times;
  for (auto _ : state) {
    const double new_time = seconds([&] { benchmark::DoNotOptimize(new_path(path, show)); });
    state.SetIterationTime(new_time);
    new_times.push_back(new_time);
    plain_times.push_back(seconds([&] { benchmark::DoNotOptimize(plain_path(path)); }));
    if (jpeg) floor_times.push_back(seconds([&] { floor_path(path, eighth); }));
  }

  const double new_ms = median(new_times) * 1e3, plain_ms = median(plain_times) * 1e3;
  state.counters["new_ms"] = new_ms;
  state.counters["plain_ms"] = plain_ms;
  state.counters["speedup"] = plain_ms / new_ms;
  if (jpeg) {
    const double floor_ms = median(floor_times) * 1e3;
    state.counters["floor_ms"] = floor_ms;
    state.counters["vs_floor"] = new_ms / floor_ms;
  }
  state.counters["psnr_db"] = testing::psnr(new_output.get(), plain_output.get());
  state.counters["new_peak_MB"] = new_bytes / 1e6;
  state.counters["plain_peak_MB"] = plain_bytes / 1e6;
  state.counters["memory_ratio"] =
      static_cast<double>(plain_bytes) / std::max<std::size_t>(1, new_bytes);
}

// ---- What a colour profile costs ----

// Decode and fit of the 24-megapixel photo tagged with a wide-gamut profile, shown on an
// sRGB monitor, against the same photo untagged, in the same iterations.
void BM_ColourProfileCost(benchmark::State& state) {
  const std::string untagged = photos().path(fixtures[0]);
  const auto bytes = read_file_bytes(untagged, std::size_t{1} << 30);
  if (untagged.empty() || !bytes) {
    state.SkipWithError("could not write the fixture");
    return;
  }
  // The profile goes in an APP2 segment right after the start marker.
  // A wide-gamut profile, as a camera tags its photos.
  const std::vector<std::uint8_t> icc = maker::rgb_icc_profile(2.2, maker::adobe_rgb_primaries);
  const std::string tag("ICC_PROFILE\0\x01\x01", 14);
  const std::size_t length = 2 + tag.size() + icc.size();
  std::string file(reinterpret_cast<const char*>(bytes->bytes().data()), 2);
  file += {'\xff', '\xe2', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
  file += tag;
  file.append(reinterpret_cast<const char*>(icc.data()), icc.size());
  file.append(reinterpret_cast<const char*>(bytes->bytes().data()) + 2, bytes->size() - 2);
  testing::TempFolder folder;
  const std::string tagged = folder.touch("tagged.jpg", file);
  const testing::FakeShow show({monitor});

  std::vector<double> tagged_times, untagged_times;
  for (auto _ : state) {
    const double tagged_time = seconds([&] { benchmark::DoNotOptimize(new_path(tagged, show)); });
    state.SetIterationTime(tagged_time);
    tagged_times.push_back(tagged_time);
    untagged_times.push_back(seconds([&] { benchmark::DoNotOptimize(new_path(untagged, show)); }));
  }
  const double tagged_ms = median(tagged_times) * 1e3;
  const double untagged_ms = median(untagged_times) * 1e3;
  state.counters["tagged_ms"] = tagged_ms;
  state.counters["untagged_ms"] = untagged_ms;
  state.counters["tagged_vs_untagged"] = tagged_ms / untagged_ms;
}

#ifdef VITRINE_DECODER_PATH
// ---- What decoding in a helper process costs ----

// The same picture decoded and fitted in the program and by a decoding helper, in the same
// iterations: the helper's added time per picture, for a large photo and a small picture.
void BM_HelperCost(benchmark::State& state, const Fixture& fixture) {
  const std::string path = photos().path(fixture);
  DecoderPool::Settings settings;
  settings.helper = VITRINE_DECODER_PATH;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  if (path.empty() || !pool) {
    state.SkipWithError("could not write the fixture or start a helper");
    return;
  }
  const ShownSizes shown = [](Size upright) {
    return std::vector<ShownSize>{fitted_size(upright, monitor, true)};
  };
  const IdentityCheck decode_always = [](const FileIdentity&) {
    return std::optional<LoadResult>();
  };
  std::vector<double> helper_times, here_times;
  for (auto _ : state) {
    const double helper_time = seconds([&] {
      const DecodeAttempt attempt = pool->decode(path, shown, FormatSet::standard(), decode_always);
      if (!attempt.result) state.SkipWithError("the helper failed");
      benchmark::DoNotOptimize(attempt);
    });
    state.SetIterationTime(helper_time);
    helper_times.push_back(helper_time);
    here_times.push_back(seconds([&] { benchmark::DoNotOptimize(decode_file(path, shown)); }));
  }
  const double helper_ms = median(helper_times) * 1e3, here_ms = median(here_times) * 1e3;
  state.counters["helper_ms"] = helper_ms;
  state.counters["in_program_ms"] = here_ms;
  state.counters["added_ms"] = helper_ms - here_ms;
  state.counters["helper_vs_program"] = helper_ms / here_ms;
}

constexpr Fixture helper_fixtures[] = {
    fixtures[0],
    {"baseline_800x600_o1", 800, 600, maker::Format::jpeg, maker::JpegCoding::baseline, 1},
};
#endif

// Every benchmark here times its own iterations, in milliseconds, for two seconds.
void timed(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

void register_per_fixture(const char* name, void (*run)(benchmark::State&, const Fixture&),
                          std::span<const Fixture> cases) {
  for (const Fixture& fixture : cases)
    timed(benchmark::RegisterBenchmark((std::string(name) + "/" + fixture.name).c_str(), run,
                                       fixture));
}

[[maybe_unused]] const bool registered = [] {
#ifdef VITRINE_DECODER_PATH
  register_per_fixture("BM_HelperCost", BM_HelperCost, helper_fixtures);
#endif
  timed(benchmark::RegisterBenchmark("BM_ColourProfileCost", BM_ColourProfileCost));
  register_per_fixture("BM_LoadOrientFit", BM_LoadOrientFit, fixtures);
  return true;
}();

}  // namespace
}  // namespace vitrine
