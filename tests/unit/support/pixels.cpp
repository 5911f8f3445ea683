/*
 * Loads reference pictures through GdkPixbuf and compares decoded pictures pixel by pixel. Two
 * GdkPixbufs are compared on their stored samples; a comparison with a cairo image goes through
 * Samples, which turns both kinds into premultiplied RGBA. The marker search uses Samples too. The
 * comparisons check sizes before reading a pixel, so one pair of loop bounds serves both pictures.
 */
#include "pixels.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vitrine::testing {
namespace {

// Rows are found by the rowstride, which may include padding beyond width times channels. Widening
// y first keeps the offset of a large picture from overflowing int.
const guchar* sample(GdkPixbuf* pixbuf, int x, int y) {
  return gdk_pixbuf_get_pixels(pixbuf) + std::ptrdiff_t{y} * gdk_pixbuf_get_rowstride(pixbuf) +
         x * gdk_pixbuf_get_n_channels(pixbuf);
}

bool same_size(GdkPixbuf* a, GdkPixbuf* b) {
  return gdk_pixbuf_get_width(a) == gdk_pixbuf_get_width(b) &&
         gdk_pixbuf_get_height(a) == gdk_pixbuf_get_height(b);
}

// The limits leave room for small colour shifts, yet white fails on its green and blue samples.
bool is_marker(const guchar* p) {
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

// Red, green, blue and alpha of one pixel.
using Rgba = std::array<int, 4>;

// The pixels of a GdkPixbuf or a cairo image, as the screen gets them: premultiplied.
class Samples {
 public:
  // Samples takes no reference, so the picture must outlive it. Each constructor sets one of the
  // two pointers, and at() chooses its way of reading by whether m_pixbuf is set.
  explicit Samples(GdkPixbuf* pixbuf)
      : m_pixbuf(pixbuf),
        m_width(gdk_pixbuf_get_width(pixbuf)),
        m_height(gdk_pixbuf_get_height(pixbuf)),
        m_alpha(gdk_pixbuf_get_has_alpha(pixbuf)) {}
  explicit Samples(cairo_surface_t* image)
      : m_image(image),
        m_width(cairo_image_surface_get_width(image)),
        m_height(cairo_image_surface_get_height(image)),
        m_alpha(cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
    // Cairo may still have drawing pending; it must be finished before the pixel memory is read
    // directly.
    cairo_surface_flush(image);
  }

  int width() const { return m_width; }
  int height() const { return m_height; }
  bool alpha() const { return m_alpha; }
  bool same_size(const Samples& other) const {
    return m_width == other.m_width && m_height == other.m_height;
  }

  Rgba at(int x, int y) const {
    if (m_pixbuf) {
      const guchar* p = sample(m_pixbuf, x, y);
      const int a = m_alpha ? p[3] : 255;
      // Rounds to the nearest whole value: 200 at alpha 128 is 100.39 and becomes 100.
      const auto times_alpha = [a](int c) { return static_cast<int>(std::lround(c * a / 255.0)); };
      return {times_alpha(p[0]), times_alpha(p[1]), times_alpha(p[2]), a};
    }
    // Cairo keeps a pixel as one 32-bit word in the machine's byte order, so shifting the word
    // works on either order where indexing bytes would not. 0x80402010 gives red 64, green 32,
    // blue 16 and alpha 128.
    std::uint32_t pixel;
    std::memcpy(&pixel,
                cairo_image_surface_get_data(m_image) +
                    std::ptrdiff_t{y} * cairo_image_surface_get_stride(m_image) + 4 * x,
                4);
    // The top byte of an RGB24 pixel is unused and may hold anything, so it is replaced by 255.
    return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff),
            m_alpha ? int(pixel >> 24) : 255};
  }

 private:
  GdkPixbuf* m_pixbuf = nullptr;
  cairo_surface_t* m_image = nullptr;
  int m_width, m_height;
  bool m_alpha;
};

// Over all four channels, a picture without alpha counting as opaque.
int max_difference(const Samples& a, const Samples& b) {
  if (!a.same_size(b)) return -1;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba p = a.at(x, y), q = b.at(x, y);
      for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(p[c] - q[c]));
    }
  }
  return largest;
}

// Alpha is not compared itself, but since the colours are premultiplied, a difference in alpha
// shows up in every pixel that isn't black.
double psnr(const Samples& a, const Samples& b) {
  if (!a.same_size(b)) return -1;
  double squares = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba p = a.at(x, y), q = b.at(x, y);
      for (int c = 0; c < 3; ++c) squares += double(p[c] - q[c]) * (p[c] - q[c]);
    }
  }
  const double mean = squares / (3.0 * a.width() * a.height());
  // Identical pictures would divide by zero below, so they get a fixed 100.
  if (mean == 0) return 100;
  // A mean squared error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
  return 10 * std::log10(255.0 * 255.0 / mean);
}

// The corner holding the marker, in colours as the screen gets them.
std::optional<maker::Corner> find_marker(const Samples& samples) {
  const int w = samples.width();
  const int h = samples.height();
  // Samples at most 4 pixels inside the edge, less in small pictures: 64 × 48 gives 48 / 16 = 3,
  // and a side under 16 gives 0, the corner pixel itself.
  const int in = std::min(4, std::min(w, h) / 16);
  const std::pair<maker::Corner, std::pair<int, int>> corners[] = {
      {maker::Corner::top_left, {in, in}},
      {maker::Corner::top_right, {w - 1 - in, in}},
      {maker::Corner::bottom_right, {w - 1 - in, h - 1 - in}},
      {maker::Corner::bottom_left, {in, h - 1 - in}},
  };
  std::optional<maker::Corner> found;
  for (const auto& [corner, at] : corners) {
    // Premultiplied colours mean that pure red at alpha 128 reads as 128 and does not count as the
    // marker.
    const Rgba p = samples.at(at.first, at.second);
    const guchar colour[3] = {guchar(p[0]), guchar(p[1]), guchar(p[2])};
    if (!is_marker(colour)) continue;
    if (found) return std::nullopt;  // more than one: not a marker
    found = corner;
  }
  return found;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields an iterator already equal to the end, hence the empty
  // result.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

GRef<GdkPixbuf> reference_load(const std::string& path) {
  auto decoded = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!decoded) return nullptr;
  const char* option = gdk_pixbuf_get_option(decoded.get(), "orientation");
  // A file without the option counts as upright, and text that isn't a number becomes 0, which
  // takes the default branch below.
  const int orientation = option ? std::atoi(option) : 1;
  // Each turn makes a new pixbuf, adopted by the returned GRef, while `decoded` releases the
  // unturned one. Mirrored orientations such as 2 or 5 come back as decoded.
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
  // Scaling comes after the turn, so `width` and `height` are those of the upright picture: a 400
  // × 300 file with orientation 6 is 300 × 400 by now.
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(upright.get(), width, height, GDK_INTERP_BILINEAR));
}

int max_difference(GdkPixbuf* a, GdkPixbuf* b) {
  if (!same_size(a, b)) return -1;
  // With alpha in only one picture, just the colours are compared. sample() steps by each
  // picture's own channel count, so RGB and RGBA can be mixed.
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

// Works on stored colours, not premultiplied ones, so colours hidden under transparent pixels
// count here, unlike in the cairo comparison.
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

int max_difference(cairo_surface_t* image, GdkPixbuf* reference) {
  // Wrapping both in Samples selects the overload that compares premultiplied colours and always
  // includes alpha.
  return max_difference(Samples(image), Samples(reference));
}

int max_difference(cairo_surface_t* a, cairo_surface_t* b) {
  return max_difference(Samples(a), Samples(b));
}

double psnr(cairo_surface_t* image, GdkPixbuf* reference) {
  return psnr(Samples(image), Samples(reference));
}

std::optional<maker::Corner> marker_corner(cairo_surface_t* image) {
  return find_marker(Samples(image));
}

std::optional<maker::Corner> marker_corner(GdkPixbuf* pixbuf) {
  return find_marker(Samples(pixbuf));
}

}  // namespace vitrine::testing
