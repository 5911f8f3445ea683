// What a blurred backdrop adds to drawing a frame of a monitor's view: a tall picture
// letterboxed on a 1920×1080 and a 3840×2160 window, drawn as the view draws it (the window
// paints no background of its own: the view paints black wherever no picture or backdrop
// stands, then the pictures), on black and on its backdrop, both in the same run; the
// counter "ratio" is the frame on the backdrop over the frame on black. And what the first
// frame of a picture on its backdrop costs, when the view scales the backdrop up.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/picture_view.hpp"
#include "picture/pixels/backdrop.hpp"
#include "picture/pixels/display_image.hpp"

namespace vitrine {
namespace {

using Clock = std::chrono::steady_clock;

// An opaque picture of fine noise, so no painting path can take a shortcut.
DisplayImage noise_picture(Size size) {
  DisplayImage picture = new_display_image(size, Opacity::opaque);
  std::uint32_t state = 12345;
  for (int y = 0; y < size.height; ++y) {
    std::uint32_t* row = image_row(picture, y);
    for (int x = 0; x < size.width; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = 0xff000000u | (state >> 8);
    }
  }
  cairo_surface_mark_dirty(picture.get());
  return picture;
}

// A window of `size` showing a picture of 2:3 fitted to its height, centred.
struct Window {
  explicit Window(Size size)
      : widget{0, 0, size.width, size.height},
        surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height)),
        cr(cairo_create(surface)),
        picture(noise_picture({size.height * 2 / 3, size.height})),
        at{(size.width - size.height * 2 / 3) / 2, 0, size.height * 2 / 3, size.height} {}
  ~Window() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // One frame, as the view paints its scene.
  void draw(PlacedPicture& placed) {
    paint_pictures(cr, {{&placed, at, widget}}, widget, widget);
    cairo_surface_flush(surface);
  }

  Area widget;
  cairo_surface_t* surface;
  cairo_t* cr;
  DisplayImage picture;
  Area at;
};

void BM_FrameOnBackdropAgainstBlack(benchmark::State& state) {
  Window window({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  // As the view holds them: a picture on black has no backdrop.
  PlacedPicture on_black{window.picture, {}, std::nullopt, nullptr};
  PlacedPicture on_backdrop{
      window.picture,
      {},
      std::nullopt,
      std::make_shared<BackdropPainter>(std::nullopt, make_backdrop(window.picture))};
  // The first frame scales the backdrop up; the frames after it are what is measured.
  window.draw(on_backdrop);
  Clock::duration black{};
  Clock::duration backdrop{};
  for (auto _ : state) {
    const auto start = Clock::now();
    window.draw(on_black);
    const auto middle = Clock::now();
    window.draw(on_backdrop);
    const auto end = Clock::now();
    black += middle - start;
    backdrop += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["black_ms"] = std::chrono::duration<double, std::milli>(black).count() / frames;
  state.counters["backdrop_ms"] =
      std::chrono::duration<double, std::milli>(backdrop).count() / frames;
  state.counters["ratio"] = std::chrono::duration<double>(backdrop).count() /
                            std::chrono::duration<double>(black).count();
}
BENCHMARK(BM_FrameOnBackdropAgainstBlack)
    ->ArgNames({"width", "height"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A picture's first frame on its backdrop, which scales the backdrop to its window.
void BM_FirstFrameOnBackdrop(benchmark::State& state) {
  Window window({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  const DisplayImage blurred = make_backdrop(window.picture);
  for (auto _ : state) {
    PlacedPicture placed{
        window.picture, {}, std::nullopt, std::make_shared<BackdropPainter>(std::nullopt, blurred)};
    window.draw(placed);
  }
}
BENCHMARK(BM_FirstFrameOnBackdrop)
    ->ArgNames({"width", "height"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// Making the backdrop of a picture of 3:2 fitted to a 3840×2160 monitor, from its pixels.
void BM_MakeBackdrop(benchmark::State& state) {
  const DisplayImage picture = noise_picture({3240, 2160});
  for (auto _ : state) benchmark::DoNotOptimize(make_backdrop(picture));
}
BENCHMARK(BM_MakeBackdrop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vitrine
