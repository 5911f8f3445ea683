// How long the show takes for its heaviest steps: decoding and fitting a large photo,
// and one advance in each placement mode.
#include <benchmark/benchmark.h>

#include "fakes.hpp"
#include "picture/fitting.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture_maker.hpp"
#include "temp_folder.hpp"

namespace vitrine {
namespace {

// Pictures written once per run into a folder of their own.
class BenchPictures {
 public:
  BenchPictures() {
    write("large.jpg", 6000, 4000);
    for (int i = 0; i < 6; ++i) write("photo" + std::to_string(i) + ".jpg", 3000, 2000);
  }
  std::string path(const std::string& name) const { return m_folder.file(name); }

 private:
  void write(const std::string& name, int width, int height) {
    maker::PictureSpec spec = maker::plain_spec(width, height);
    spec.background = {90, 140, 200};
    maker::write_picture(path(name), spec);
  }
  testing::TempFolder m_folder;
};

// The static local is built on the first call, so the files are written once, however often the
// library reruns a benchmark to settle its iteration count, and the folder lasts until the program
// exits.
const BenchPictures& pictures() {
  static const BenchPictures instance;
  return instance;
}

void BM_LoadAndFitLargePhoto(benchmark::State& state) {
  // Asked for before the loop, so that writing the pictures is not timed.
  const std::string path = pictures().path("large.jpg");
  for (auto _ : state) {
    PictureRef loaded = decode_file(path).picture;
    PictureRef fitted = fit_picture(loaded, {1920, 1080}, true);
    // Nothing else uses the result, so without this the compiler could drop work being timed.
    benchmark::DoNotOptimize(fitted);
  }
}
BENCHMARK(BM_LoadAndFitLargePhoto)->Unit(benchmark::kMillisecond);

void BM_Advance(benchmark::State& state) {
  // Declared before the show, which is given it, and so destroyed after it.
  testing::FakeScheduler scheduler;
  Show show(decode_file, scheduler);
  for (int i = 0; i < 3; ++i)
    show.add_monitor(std::make_unique<testing::FakeSurface>(Size{1920, 1080}), {1920, 1080});
  // The benchmark's argument is cast unchecked, so the numbers registered below must be values of
  // PlacementMode.
  show.set_mode(static_cast<PlacementMode>(state.range(0)));
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(pictures().path("photo" + std::to_string(i) + ".jpg"));
  show.set_list(paths);
  // One show serves the whole loop: each advance starts where the previous one left it.
  for (auto _ : state) show.advance(Direction::forward);
}
BENCHMARK(BM_Advance)->Arg(1)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vitrine

BENCHMARK_MAIN();
