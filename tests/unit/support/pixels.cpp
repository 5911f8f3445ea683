#include "pixels.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vitrine::testing {
namespace {

const guchar* sample(GdkPixbuf* pixbuf, int x, int y) {
  return gdk_pixbuf_get_pixels(pixbuf) + std::ptrdiff_t{y} * gdk_pixbuf_get_rowstride(pixbuf) +
         x * gdk_pixbuf_get_n_channels(pixbuf);
}

bool same_size(GdkPixbuf* a, GdkPixbuf* b) {
  return gdk_pixbuf_get_width(a) == gdk_pixbuf_get_width(b) &&
         gdk_pixbuf_get_height(a) == gdk_pixbuf_get_height(b);
}

bool is_marker(const guchar* p) {
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

GRef<GdkPixbuf> reference_load(const std::string& path) {
  auto decoded = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!decoded) return nullptr;
  const char* option = gdk_pixbuf_get_option(decoded.get(), "orientation");
  const int orientation = option ? std::atoi(option) : 1;
  switch (orientation) {
    case 3:
      return GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_rotate_simple(decoded.get(), GDK_PIXBUF_ROTATE_UPSIDEDOWN));
    case 6:
      return GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_rotate_simple(decoded.get(), GDK_PIXBUF_ROTATE_CLOCKWISE));
    case 8:
      return GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_rotate_simple(decoded.get(), GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE));
    default:
      return decoded;
  }
}

GRef<GdkPixbuf> reference_load_scaled(const std::string& path, int width, int height) {
  const GRef<GdkPixbuf> upright = reference_load(path);
  if (!upright) return nullptr;
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(upright.get(), width, height, GDK_INTERP_BILINEAR));
}

int max_difference(GdkPixbuf* a, GdkPixbuf* b) {
  if (!same_size(a, b)) return -1;
  const bool both_alpha = gdk_pixbuf_get_has_alpha(a) && gdk_pixbuf_get_has_alpha(b);
  const int channels = both_alpha ? 4 : 3;
  int largest = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(a); ++x) {
      const guchar* p = sample(a, x, y);
      const guchar* q = sample(b, x, y);
      for (int c = 0; c < channels; ++c) largest = std::max(largest, std::abs(p[c] - q[c]));
    }
  }
  return largest;
}

double psnr(GdkPixbuf* a, GdkPixbuf* b) {
  if (!same_size(a, b)) return -1;
  double squares = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(a); ++x) {
      const guchar* p = sample(a, x, y);
      const guchar* q = sample(b, x, y);
      for (int c = 0; c < 3; ++c) squares += double(p[c] - q[c]) * (p[c] - q[c]);
    }
  }
  const double mean = squares / (3.0 * gdk_pixbuf_get_width(a) * gdk_pixbuf_get_height(a));
  if (mean == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 / mean);
}

std::optional<maker::Corner> marker_corner(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int in = std::min(4, std::min(w, h) / 16);
  const std::pair<maker::Corner, std::pair<int, int>> corners[] = {
      {maker::Corner::top_left, {in, in}},
      {maker::Corner::top_right, {w - 1 - in, in}},
      {maker::Corner::bottom_right, {w - 1 - in, h - 1 - in}},
      {maker::Corner::bottom_left, {in, h - 1 - in}},
  };
  std::optional<maker::Corner> found;
  for (const auto& [corner, at] : corners) {
    if (!is_marker(sample(pixbuf, at.first, at.second))) continue;
    if (found) return std::nullopt;  // more than one: not a marker
    found = corner;
  }
  return found;
}

}  // namespace vitrine::testing
