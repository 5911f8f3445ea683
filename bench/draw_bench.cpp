// What one pan step of a full-size photo costs to draw, against drawing a fitted picture:
// both paint a 2560×1440 window, the first from a 6000×4000 picture scrolled ten pixels
// further at each step, the second a 2160×1440 picture whole. And what one frame of a fade
// costs on one, two and three monitors of 1920×1080 and 3840×2160, where both pictures
// fill the monitor: a fade keeps 20 frames per second only while a frame on every monitor
// at once takes less than 50 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/picture_view.hpp"
#include "picture/pixels/display_image.hpp"

namespace vitrine {
namespace {

constexpr int window_width = 2560;
constexpr int window_height = 1440;

// An opaque picture of fine noise, so no painting path can take a shortcut.
cairo_surface_t* noise_picture(int width, int height) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(picture);
  unsigned char* rows = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = 0xff000000u | (state >> 8);
    }
  }
  cairo_surface_mark_dirty(picture);
  return picture;
}

// The window's drawing as the toolkit sets it up: the picture's offset, then the part of
// the picture that the window shows.
void draw_window(cairo_t* cr, cairo_surface_t* picture, int left, int top) {
  cairo_save(cr);
  cairo_translate(cr, left, top);
  paint_visible(cr, picture, {-left, -top, window_width, window_height});
  cairo_restore(cr);
}

void BM_DrawFittedPicture(benchmark::State& state) {
  cairo_surface_t* window =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, window_width, window_height);
  cairo_surface_t* picture = noise_picture(2160, 1440);
  cairo_t* cr = cairo_create(window);
  for (auto _ : state) {
    draw_window(cr, picture, (window_width - 2160) / 2, 0);
    cairo_surface_flush(window);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  cairo_surface_destroy(window);
}
BENCHMARK(BM_DrawFittedPicture)->Unit(benchmark::kMillisecond);

void BM_DrawPanStepOfFullSizePhoto(benchmark::State& state) {
  cairo_surface_t* window =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, window_width, window_height);
  cairo_surface_t* picture = noise_picture(6000, 4000);
  cairo_t* cr = cairo_create(window);
  int scrolled = 0;
  for (auto _ : state) {
    scrolled = (scrolled + 10) % (6000 - window_width);
    draw_window(cr, picture, -scrolled, -scrolled / 2);
    cairo_surface_flush(window);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  cairo_surface_destroy(window);
}
BENCHMARK(BM_DrawPanStepOfFullSizePhoto)->Unit(benchmark::kMillisecond);

void BM_FadeFrame(benchmark::State& state) {
  const int monitors = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  struct Monitor {
    cairo_surface_t* window;
    cairo_t* cr;
    cairo_surface_t* outgoing;
    cairo_surface_t* incoming;
  };
  std::vector<Monitor> screens;
  for (int i = 0; i < monitors; ++i) {
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    screens.push_back(
        {window, cairo_create(window), noise_picture(width, height), noise_picture(width, height)});
  }
  double progress = 0;
  for (auto _ : state) {
    progress = std::fmod(progress + 0.05, 1.0);
    for (const Monitor& screen : screens) {
      paint_fade_frame(screen.cr, screen.outgoing, screen.incoming, progress, 0, 0);
      cairo_surface_flush(screen.window);
    }
  }
  for (const Monitor& screen : screens) {
    cairo_destroy(screen.cr);
    cairo_surface_destroy(screen.window);
    cairo_surface_destroy(screen.outgoing);
    cairo_surface_destroy(screen.incoming);
  }
}
BENCHMARK(BM_FadeFrame)
    ->ArgNames({"monitors", "width", "height"})
    ->Args({1, 1920, 1080})
    ->Args({2, 1920, 1080})
    ->Args({3, 1920, 1080})
    ->Args({1, 3840, 2160})
    ->Args({2, 3840, 2160})
    ->Args({3, 3840, 2160})
    ->Unit(benchmark::kMillisecond);

// Making a picture's cairo image, as the decoding threads do for each picture they make
// ready, so that the event loop needs no conversion.
void BM_PresentPicture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  for (auto _ : state) {
    DisplayImage image = make_display_image(pixbuf);
    benchmark::DoNotOptimize(image);
  }
  g_object_unref(pixbuf);
}
BENCHMARK(BM_PresentPicture)->Args({1620, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vitrine
