// Draws pictures into GdkPixbufs (plain and photo ones by filling, labelled ones through
// cairo) and encodes them with libjpeg and libspng, which write every variant of the formats
// that a viewer must read, EXIF blocks included.
#include "picture_maker.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <lcms2.h>
#include <spng.h>
#include <zlib.h>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vitrine::maker {
namespace {

// Turns a PictureSpec into the bytes of a JPEG or PNG, and builds by hand files with false sizes,
// broken data or foreign formats. encode_picture checks the spec, has one of three functions draw
// an 8-bit RGB pixbuf as the picture is stored, not as it is seen upright, and passes it to the
// encoder of the format, which turns the pixels into samples. upright_to_stored ties the
// orientation to the drawing, the marker and the corner that stored_marker_corner reports.
// Failures come back as null, an empty optional, an empty string or false. The two functions that
// write whole sets go on after a failed picture and report it at the end.
constexpr int max_side = 32767;  // cairo's limit for image surfaces

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

// unique_ptr calls its deleter only for a pointer that is not null, so an ErrorPtr may hold the
// null that a successful GLib call leaves.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Orientations 5 to 8 swap width and height: 4000 × 3000 stored with 6 is 3000 × 4000 upright.
// There is no upper check here, as is_valid refuses anything above 8.
bool turns_sideways(int exif_orientation) {
  return exif_orientation >= 5;
}

// Maps upright coordinates to stored ones: drawing the upright picture through this matrix
// into the stored pixels means a viewer applying `exif_orientation` shows it upright.
cairo_matrix_t upright_to_stored(int exif_orientation, double stored_w, double stored_h) {
  cairo_matrix_t m;
  // cairo takes the factors column by column: x' = a·x + c·y + e and y' = b·x + d·y + f for the
  // arguments (a, b, c, d, e, f). The last two move the result back into the stored picture after
  // a mirroring has made coordinates negative.
  switch (exif_orientation) {
    case 2:
      cairo_matrix_init(&m, -1, 0, 0, 1, stored_w, 0);
      break;
    case 3:
      cairo_matrix_init(&m, -1, 0, 0, -1, stored_w, stored_h);
      break;
    case 4:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, stored_h);
      break;
    case 5:
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    // Here x' = y and y' = stored_h - x. With 4000 × 3000 stored, the upright origin lands at (0,
    // 3000), the bottom left, and the upright top right corner (3000, 0) lands at (0, 0).
    case 6:
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, stored_h);
      break;
    case 7:
      cairo_matrix_init(&m, 0, -1, -1, 0, stored_w, stored_h);
      break;
    case 8:
      cairo_matrix_init(&m, 0, 1, -1, 0, stored_w, 0);
      break;
    // 0, which stands for no EXIF entry, and 1 both leave the picture as it is.
    default:
      cairo_matrix_init_identity(&m);
      break;
  }
  return m;
}

// The number of samples a pixel has on its way into libjpeg. It also sets how many channels
// scan_script splits its scans over and the bounds of jpeg_scans, so the three have to agree.
int channel_count(JpegColour colour) {
  switch (colour) {
    case JpegColour::grey:
      return 1;
    case JpegColour::ycc:
      return 3;
    case JpegColour::cmyk:
    case JpegColour::ycck:
      return 4;
  }
  return 3;
}

// The pairs of colour type and depth that PNG allows. A palette index has at most 8 bits, and the
// types with several channels take 8 or 16 bits a sample.
bool png_depth_ok(PngColour colour, int depth) {
  switch (colour) {
    case PngColour::grey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PngColour::palette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return depth == 8 || depth == 16;
  }
}

// The one gate before drawing and encoding: the code behind it relies on these ranges and does not
// check them again. Only the fields of the chosen format are looked at, so a PNG spec may carry
// any JPEG values.
bool is_valid(const PictureSpec& spec) {
  const bool size_ok =
      spec.width >= 1 && spec.width <= max_side && spec.height >= 1 && spec.height <= max_side;
  const bool orientation_ok = spec.exif_orientation >= 0 && spec.exif_orientation <= 8;
  if (!size_ok || !orientation_ok) return false;
  if (spec.format == Format::jpeg) {
    // 0 leaves the script to libjpeg. A count of one's own needs the DC scan and at least one AC
    // scan for each channel, so at least 4 for ycc and 2 for grey; with fewer, scan_script would
    // leave a channel without its AC coefficients.
    const bool scans_ok =
        spec.jpeg_scans == 0 || (spec.jpeg_coding == JpegCoding::progressive &&
                                 spec.jpeg_scans >= 1 + channel_count(spec.jpeg_colour) &&
                                 spec.jpeg_scans <= max_jpeg_scans(spec.jpeg_colour));
    const auto factor_ok = [](int factor) { return factor == 1 || factor == 2; };
    // 65533 is the most that fits in a marker segment: its 16-bit length counts its own two bytes
    // as well, and 65533 + 2 = 65535.
    return scans_ok && spec.jpeg_quality >= 1 && spec.jpeg_quality <= 100 &&
           spec.exif.size() <= 65533 && factor_ok(spec.jpeg_chroma_across) &&
           factor_ok(spec.jpeg_chroma_down) && spec.jpeg_restart_rows >= 0 &&
           spec.jpeg_restart_rows <= 65535;
  }
  // These two types carry alpha in every pixel, and PNG forbids a tRNS chunk beside it.
  const bool alpha_type =
      spec.png_colour == PngColour::grey_alpha || spec.png_colour == PngColour::rgba;
  return png_depth_ok(spec.png_colour, spec.png_bit_depth) &&
         !(alpha_type && spec.png_transparency);
}

// A small generator of noise, so that the same size always gives the same picture.
class Noise {
 public:
  // The added 1 gives seed 0 a state other than zero. From a zero state the shifts and XORs in
  // next() would yield zero for ever.
  explicit Noise(std::uint64_t seed) : m_state(seed * 0x9e3779b97f4a7c15u + 1) {}
  // A xorshift step on 64 bits; the result is bits 16 to 47 of the new state. Unsigned arithmetic
  // makes the sequence the same on every platform.
  std::uint32_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return static_cast<std::uint32_t>(m_state >> 16);
  }

 private:
  std::uint64_t m_state;
};

// gdk_pixbuf_fill takes 0xRRGGBBAA, so the colour (70, 110, 160) becomes 0x466ea0ff, fully opaque.
guint32 rgba(Rgb c) {
  return (guint32{c.r} << 24) | (guint32{c.g} << 16) | (guint32{c.b} << 8) | 0xffu;
}

// Fills the marker square that stands top-left once the picture is turned upright.
bool draw_marker(GdkPixbuf* pixbuf, const PictureSpec& spec) {
  // Map the upright marker square's opposite corners into stored pixels.
  const cairo_matrix_t m = upright_to_stored(spec.exif_orientation, spec.width, spec.height);
  // For 1200 × 800 stored with orientation 6 the side is 200, and the corners (0, 0) and (200,
  // 200) map to (0, 800) and (200, 600). The square then starts at left 0, top 600.
  const int side = marker_side(spec);
  double x0 = 0, y0 = 0, x1 = side, y1 = side;
  cairo_matrix_transform_point(&m, &x0, &y0);
  cairo_matrix_transform_point(&m, &x1, &y1);
  // Mirroring can swap which corner comes first, so the smaller coordinate of the two gives the
  // edge. Rounding keeps a result a hair below a whole number from being cut to the one before.
  const int left = static_cast<int>(std::lround(std::min(x0, x1)));
  const int top = static_cast<int>(std::lround(std::min(y0, y1)));
  // The sub-pixbuf shares the pixels of the picture, so filling it paints the marker straight into
  // the picture.
  PixbufPtr marker{gdk_pixbuf_new_subpixbuf(pixbuf, left, top, side, side)};
  if (!marker) return false;
  gdk_pixbuf_fill(marker.get(), rgba(marker_colour));
  return true;
}

// An even background looks the same in every orientation, so only the marker has to be mapped.
PixbufPtr draw_plain(const PictureSpec& spec) {
  PixbufPtr pixbuf{gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, spec.width, spec.height)};
  if (!pixbuf) return nullptr;
  gdk_pixbuf_fill(pixbuf.get(), rgba(spec.background));
  if (!draw_marker(pixbuf.get(), spec)) return nullptr;
  return pixbuf;
}

// Gradients of ±40 around the background, red across, green down and blue along the
// diagonal, with independent noise of ±16 on every sample.
PixbufPtr draw_photo(const PictureSpec& spec) {
  PixbufPtr pixbuf{gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, spec.width, spec.height)};
  if (!pixbuf) return nullptr;
  const int w = spec.width, h = spec.height;
  std::vector<int> across(static_cast<std::size_t>(w)), down(static_cast<std::size_t>(h));
  // Whole-number ramps from -40 up to just below 40: for a width of 8 they are -40, -30 and so on
  // up to 30. Computing them once per column and row keeps the division out of the pixel loop.
  for (int x = 0; x < w; ++x) across[x] = 80 * x / w - 40;
  for (int y = 0; y < h; ++y) down[y] = 80 * y / h - 40;
  // The seed holds both sides, width in the high half and height in the low one, so 1200 × 800 and
  // 800 × 1200 get different noise.
  Noise noise(static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint32_t>(h));
  auto clamp = [](int v) { return static_cast<guchar>(std::clamp(v, 0, 255)); };
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const Rgb bg = spec.background;
  for (int y = 0; y < h; ++y) {
    // A row may be padded beyond 3 × w bytes, so each row starts from the stride and not from
    // where the last one ended.
    guchar* p = pixels + std::ptrdiff_t{y} * stride;
    for (int x = 0; x < w; ++x, p += 3) {
      // One number serves the whole pixel: three separate fields of 5 bits, each 0 to 31, less 16,
      // give -16 to 15 for red, green and blue.
      const std::uint32_t n = noise.next();
      // The clamp matters for backgrounds near either end: 250 + 30 + 15 would be 295 and wrap
      // round to a dark 39 in a byte; it becomes 255 instead.
      p[0] = clamp(bg.r + across[x] + static_cast<int>(n & 31) - 16);
      p[1] = clamp(bg.g + down[y] + static_cast<int>((n >> 5) & 31) - 16);
      p[2] = clamp(bg.b - (across[x] + down[y]) / 2 + static_cast<int>((n >> 10) & 31) - 16);
    }
  }
  // The marker comes last, so it covers the noise and keeps one even colour.
  if (!draw_marker(pixbuf.get(), spec)) return nullptr;
  return pixbuf;
}

// Lines of text centred on one upright x position.
struct TextLine {
  std::string text;
  double size;  // font size relative to the others; scaled to fit later
  bool bold;
};

// cairo measures and draws with the font set in the context at that moment, so this has to be
// called with the same scale before a line is measured and again before it is shown.
void set_font(cairo_t* cr, const TextLine& line, double scale) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                         line.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, line.size * scale);
}

// Draws the labelled picture in upright coordinates.
void draw_labelled_upright(cairo_t* cr, const PictureSpec& spec, int upright_w, int upright_h) {
  const double w = upright_w, h = upright_h;
  const Rgb bg = spec.background;
  cairo_set_source_rgb(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0);
  cairo_paint(cr);

  // Dark ink on light backgrounds, light ink on dark ones.
  const double luma = (0.2126 * bg.r + 0.7152 * bg.g + 0.0722 * bg.b) / 255.0;
  // The weights put green far above blue, as the eye does: the background (70, 110, 160) has a
  // luma of about 0.41 and gets light ink, (240, 190, 150) about 0.78 and gets dark ink.
  const double ink = luma > 0.55 ? 0.12 : 0.96;
  cairo_set_source_rgb(cr, ink, ink, ink);

  const double shorter = std::min(w, h);
  const double cx = w / 2, cy = h / 2;
  const double gap = std::max(1.0, shorter * 0.04);

  // A thin frame shows where the picture ends on a dark screen.
  const double frame = std::max(1.0, std::round(shorter / 200));
  cairo_set_line_width(cr, frame);
  // A stroke lies half on each side of its path. Moving the path in by half the line width keeps
  // the whole frame inside the picture.
  cairo_rectangle(cr, frame / 2, frame / 2, w - frame, h - frame);
  cairo_stroke(cr);

  // The arrow stands above the centre; the text sits below it, so the centre keeps the
  // background colour.
  const double arrow_h = std::min(h / 2 - gap - 2 * frame, std::min(h * 0.3, w * 0.5));
  // Tiny pictures have no room for an arrow. At 8 × 8 the gap and the frame are 1 each, which
  // leaves 4 - 1 - 2 = 1, and the arrow is left out.
  if (arrow_h > 2) {
    const double arrow_w = arrow_h * 0.6;
    const double head_h = arrow_h * 0.45;
    const double shaft_w = arrow_w * 0.32;
    // At 4000 × 3000 the gap is 120 and the arrow 900 high, so it runs from y = 480 down to 1380
    // and ends one gap above the centre at 1500.
    const double tip = cy - gap - arrow_h, base = cy - gap;
    cairo_move_to(cr, cx, tip);
    cairo_line_to(cr, cx + arrow_w / 2, tip + head_h);
    cairo_line_to(cr, cx + shaft_w / 2, tip + head_h);
    cairo_line_to(cr, cx + shaft_w / 2, base);
    cairo_line_to(cr, cx - shaft_w / 2, base);
    cairo_line_to(cr, cx - shaft_w / 2, tip + head_h);
    cairo_line_to(cr, cx - arrow_w / 2, tip + head_h);
    cairo_close_path(cr);
    cairo_fill(cr);
  }

  std::vector<TextLine> lines;
  if (!spec.label.empty()) lines.push_back({spec.label, 1.6, true});
  // The two escapes are the UTF-8 bytes of the multiplication sign. The numbers are the upright
  // size, which differs from the stored one for orientations 5 to 8.
  lines.push_back({std::to_string(upright_w) + "\xc3\x97" + std::to_string(upright_h), 1.0, false});
  if (spec.exif_orientation != 0) {
    lines.push_back({"EXIF orientation " + std::to_string(spec.exif_orientation), 1.0, false});
  }

  // Size the text from the picture's area, then shrink it until it fits both the width and
  // the space below the centre.
  double scale = std::sqrt(w * h) / 16;
  // Two frame widths and one gap stay free on either side.
  const double room_w = w - 4 * frame - 2 * gap;
  const double room_h = h / 2 - gap - 2 * frame;
  double block_h = 0;
  // The first round measures at the starting size and shrinks by the factor needed. The second
  // measures the result and corrects it once more, since font metrics need not shrink exactly in
  // step with the size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    double widest = 0;
    block_h = 0;
    for (const TextLine& line : lines) {
      set_font(cr, line, scale);
      cairo_text_extents_t te;
      cairo_text_extents(cr, line.text.c_str(), &te);
      cairo_font_extents_t fe;
      cairo_font_extents(cr, &fe);
      widest = std::max(widest, te.width);
      block_h += fe.height;
    }
    // The tighter of the two limits wins: text 1000 wide in a room of 800 gives 0.8, even when its
    // height would fit. The lower bound of 1 keeps an empty measurement from dividing by zero.
    const double fit = std::min(room_w / std::max(widest, 1.0), room_h / std::max(block_h, 1.0));
    if (fit >= 1) break;
    scale *= fit;
  }

  double y = cy + gap;
  for (const TextLine& line : lines) {
    set_font(cr, line, scale);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, line.text.c_str(), &te);
    // cairo_move_to sets the baseline, so the ascent is added to the top of the line. Taking off
    // the bearing and half the width centres the visible ink, not the pen's starting point, on cx.
    cairo_move_to(cr, cx - te.x_bearing - te.width / 2, y + fe.ascent);
    cairo_show_text(cr, line.text.c_str());
    y += fe.height;
  }
}

PixbufPtr draw_labelled(const PictureSpec& spec) {
  SurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, spec.width, spec.height)};
  // cairo returns an error surface instead of null when it cannot make one, so the status has to
  // be asked for.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  {
    // The block ends the context before the surface's bytes are read below.
    CairoPtr cr{cairo_create(surface.get())};
    const cairo_matrix_t m = upright_to_stored(spec.exif_orientation, spec.width, spec.height);
    // With this matrix in force, everything below is drawn in upright coordinates and lands turned
    // or mirrored in the stored pixels.
    cairo_set_matrix(cr.get(), &m);
    const bool sideways = turns_sideways(spec.exif_orientation);
    const int upright_w = sideways ? spec.height : spec.width;
    const int upright_h = sideways ? spec.width : spec.height;
    draw_labelled_upright(cr.get(), spec, upright_w, upright_h);
    // An error stays in a cairo context and later calls on it do nothing, so one check after all
    // the drawing covers the whole of it.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  }
  // cairo requires a flush before its pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(surface.get());

  PixbufPtr pixbuf{gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, spec.width, spec.height)};
  if (!pixbuf) return nullptr;
  const unsigned char* src = cairo_image_surface_get_data(surface.get());
  const int src_stride = cairo_image_surface_get_stride(surface.get());
  guchar* dst = gdk_pixbuf_get_pixels(pixbuf.get());
  const int dst_stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < spec.height; ++y) {
    const unsigned char* s = src + std::ptrdiff_t{y} * src_stride;
    guchar* d = dst + std::ptrdiff_t{y} * dst_stride;
    for (int x = 0; x < spec.width; ++x) {
      std::uint32_t px;  // cairo keeps 0xXXRRGGBB in native byte order
      // Copying into an integer and shifting gives the same channels on either byte order:
      // 0x466ea0 in the low 24 bits becomes 70, 110, 160. The source has 4 bytes a pixel and the
      // target 3.
      std::memcpy(&px, s + 4 * x, sizeof px);
      d[3 * x + 0] = static_cast<guchar>(px >> 16);
      d[3 * x + 1] = static_cast<guchar>(px >> 8);
      d[3 * x + 2] = static_cast<guchar>(px);
    }
  }
  return pixbuf;
}

// Only the low 16 bits of `value` are written: 0x0112 gives the bytes 01 12 in big-endian order
// and 12 01 in little-endian order.
void put16(std::vector<std::uint8_t>& out, unsigned value, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  }
}

// Writes the two halves through put16, the high one first in big-endian order: 26 becomes 00 00 00
// 1a, or 1a 00 00 00 the other way round.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value, bool big_endian) {
  put16(out, big_endian ? value >> 16 : value & 0xffff, big_endian);
  put16(out, big_endian ? value & 0xffff : value >> 16, big_endian);
}

// The TIFF structure of an EXIF block, without the "Exif\0\0" that JPEG puts before it.
std::vector<std::uint8_t> tiff_block(const ExifEntrySpec& entry) {
  const bool be = entry.big_endian;
  std::vector<std::uint8_t> tiff = {be ? std::uint8_t{'M'} : std::uint8_t{'I'},
                                    be ? std::uint8_t{'M'} : std::uint8_t{'I'}};
  put16(tiff, 0x2a, be);
  // The offset is written as asked, but the padding below stops at 64 bytes. 8 follows the header
  // directly and needs no padding; 40000 gives a block of 64 + 18 = 82 bytes whose offset points
  // far past its end.
  put32(tiff, entry.ifd_offset, be);
  while (tiff.size() < entry.ifd_offset && tiff.size() < 64) tiff.push_back(0);
  put16(tiff, 1, be);  // one entry
  // The tag of the orientation. Type, count and value come from the caller unchecked, so that
  // entries no sound writer would make can be built too.
  put16(tiff, 0x0112, be);
  put16(tiff, static_cast<unsigned>(entry.type), be);
  put32(tiff, entry.count, be);
  // A value that fits is stored left-justified in the four bytes of the value field.
  if (entry.type == 4 || entry.type == 9) {
    put32(tiff, static_cast<std::uint32_t>(entry.value), be);
  } else {
    // The two zero bytes come after the value in either byte order. In big-endian order a 6 is 00
    // 06 00 00 here, but 00 00 00 06 as a four-byte type above.
    put16(tiff, static_cast<unsigned>(entry.value), be);
    put16(tiff, 0, be);
  }
  put32(tiff, 0, be);  // no next IFD
  return tiff;
}

// ---- JPEG, through libjpeg ----

struct JpegErrorJump {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it points to the whole
  std::jmp_buf jump;
};

// libjpeg expects its error_exit not to return. The cast from the jpeg_error_mgr to the whole
// struct works because `pub` is its first member.
[[noreturn]] void jpeg_jump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

// Takes the place of libjpeg's own output, which would print its messages to standard error.
void jpeg_silent(j_common_ptr) {}

// One full-precision-at-last progressive script of `count` scans: the DC coefficients of
// every channel in one scan, then for each channel its AC coefficients split into bands, each
// band sent in one or more scans of successive approximation.
std::vector<jpeg_scan_info> scan_script(int channels, int count) {
  std::vector<jpeg_scan_info> scans;
  // Zeroed, so Ss, Se, Ah and Al are 0: coefficient 0 alone, sent at once in full precision.
  jpeg_scan_info dc{};
  dc.comps_in_scan = channels;
  for (int c = 0; c < channels; ++c) dc.component_index[c] = c;
  scans.push_back(dc);
  const int ac_scans = count - 1;
  for (int c = 0; c < channels; ++c) {
    // The first channels take the remainder: with 3 channels and a count of 12, the 11 AC scans
    // are split 4, 4 and 3.
    const int mine = ac_scans / channels + (c < ac_scans % channels ? 1 : 0);
    // There are 63 AC coefficients, so there can be no more bands than that. Up to 63 scans a
    // channel gets one band for each; beyond that the bands stay at 63 and gain levels.
    const int bands = std::min(63, mine);
    int first = 1;
    for (int band = 0; band < bands; ++band) {
      // The bands cover coefficients 1 to 63 without gap or overlap. Four bands are 16, 16, 16 and
      // 15 wide: 1-16, 17-32, 33-48 and 49-63.
      const int width = 63 / bands + (band < 63 % bands ? 1 : 0);
      const int levels = mine / bands + (band < mine % bands ? 1 : 0);  // at most 11
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Ss = first;
      scan.Se = first + width - 1;
      scan.Ah = 0;
      // The first scan of a band leaves out its lowest levels - 1 bits. With 3 levels it has Al =
      // 2, and the loop below adds the scans (Ah 2, Al 1) and (Ah 1, Al 0), which bring the band
      // to full precision.
      scan.Al = levels - 1;
      scans.push_back(scan);
      for (int bit = levels - 1; bit > 0; --bit) {
        scan.Ah = bit;
        scan.Al = bit - 1;
        scans.push_back(scan);
      }
      first += width;
    }
  }
  return scans;
}

// Borrows everything from encode_jpeg's locals, which outlive the call to compress_jpeg, and frees
// nothing.
struct JpegJob {
  const PictureSpec* spec;
  const std::uint8_t* samples;  // rows of channel_count(spec->jpeg_colour) bytes a pixel
  const jpeg_scan_info* scans;  // null for libjpeg's own progression
  int scan_count;
  const std::uint8_t* exif;  // null for none
  unsigned exif_size;
};

// Guarded by setjmp: holds no C++ object with a destructor, so libjpeg may jump out of it.
bool compress_jpeg(jpeg_compress_struct& info, JpegErrorJump& error, const JpegJob& job,
                   unsigned char** out, unsigned long* out_size) {
  // Set before the first libjpeg call, so that an error in any of them lands here as a second,
  // nonzero return.
  if (setjmp(error.jump)) return false;
  const PictureSpec& spec = *job.spec;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = static_cast<JDIMENSION>(spec.width);
  info.image_height = static_cast<JDIMENSION>(spec.height);
  info.input_components = channel_count(spec.jpeg_colour);
  // For ycc the samples are RGB and libjpeg converts them itself; ycck likewise goes in as CMYK.
  info.in_color_space = spec.jpeg_colour == JpegColour::grey  ? JCS_GRAYSCALE
                        : spec.jpeg_colour == JpegColour::ycc ? JCS_RGB
                                                              : JCS_CMYK;
  jpeg_set_defaults(&info);
  // jpeg_set_defaults picks the file's colour space from the input's, which is plain CMYK for four
  // channels, so the change to YCCK has to come after it.
  if (spec.jpeg_colour == JpegColour::ycck) jpeg_set_colorspace(&info, JCS_YCCK);
  jpeg_set_quality(&info, spec.jpeg_quality, TRUE);
  if (spec.jpeg_coding == JpegCoding::progressive) {
    if (job.scans) {
      info.scan_info = job.scans;
      info.num_scans = job.scan_count;
    } else {
      jpeg_simple_progression(&info);
    }
  }
  info.arith_code = spec.jpeg_coding == JpegCoding::arithmetic;
  if (spec.jpeg_colour == JpegColour::ycc) {
    // Component 0 is the luma. Raising its factors while both chroma components stay at the
    // default of 1 makes the chroma coarser: 2 across and 1 down stores it at half width and full
    // height.
    info.comp_info[0].h_samp_factor = spec.jpeg_chroma_across;
    info.comp_info[0].v_samp_factor = spec.jpeg_chroma_down;
  }
  info.restart_in_rows = spec.jpeg_restart_rows;
  jpeg_start_compress(&info, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first row.
  if (job.exif) jpeg_write_marker(&info, JPEG_APP0 + 1, job.exif, job.exif_size);
  // Widened before multiplying, so the offset into the samples is computed in size_t and not in 32
  // bits.
  const std::size_t row_bytes = std::size_t{info.image_width} * info.input_components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.samples + info.next_scanline * row_bytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// The drawn RGB pixels as samples of the JPEG's input colour space. CMYK is Adobe's
// inverted kind: 255 means no ink, and the black channel carries the darkness.
std::vector<std::uint8_t> jpeg_samples(GdkPixbuf* pixbuf, JpegColour colour) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int channels = channel_count(colour);
  std::vector<std::uint8_t> samples(std::size_t(w) * h * channels);
  std::uint8_t* out = samples.data();
  for (int y = 0; y < h; ++y) {
    const guchar* p = pixels + std::ptrdiff_t{y} * stride;
    for (int x = 0; x < w; ++x, p += 3) {
      const int r = p[0], g = p[1], b = p[2];
      switch (colour) {
        case JpegColour::ycc:
          *out++ = static_cast<std::uint8_t>(r);
          *out++ = static_cast<std::uint8_t>(g);
          *out++ = static_cast<std::uint8_t>(b);
          break;
        // The weights add up to 256 and the 128 rounds, so white stays 255 and black 0.
        case JpegColour::grey:
          *out++ = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
          break;
        case JpegColour::cmyk:
        case JpegColour::ycck: {
          // The brightest channel becomes black's sample and the others are stretched to match:
          // (70, 110, 160) gives 111, 175, 255, 160, and 111 × 160 / 255 leads back to about 70.
          // Pure black has k = 0 and skips the division.
          const int k = std::max({r, g, b});
          *out++ = static_cast<std::uint8_t>(k ? r * 255 / k : 0);
          *out++ = static_cast<std::uint8_t>(k ? g * 255 / k : 0);
          *out++ = static_cast<std::uint8_t>(k ? b * 255 / k : 0);
          *out++ = static_cast<std::uint8_t>(k);
          break;
        }
      }
    }
  }
  return samples;
}

std::optional<std::string> encode_jpeg(GdkPixbuf* pixbuf, const PictureSpec& spec) {
  const std::vector<std::uint8_t> samples = jpeg_samples(pixbuf, spec.jpeg_colour);
  std::vector<jpeg_scan_info> scans;
  if (spec.jpeg_scans > 0) scans = scan_script(channel_count(spec.jpeg_colour), spec.jpeg_scans);
  std::vector<std::uint8_t> exif = spec.exif;
  // A block given in the spec goes into the file unchanged and takes precedence. The orientation
  // then still decides how the picture is drawn, but no entry is made from it.
  if (exif.empty() && spec.exif_orientation != 0) {
    ExifEntrySpec entry;
    entry.value = spec.exif_orientation;
    exif = exif_block(entry);
  }
  const JpegJob job{&spec,
                    samples.data(),
                    scans.empty() ? nullptr : scans.data(),
                    static_cast<int>(scans.size()),
                    exif.empty() ? nullptr : exif.data(),
                    static_cast<unsigned>(exif.size())};

  // Zeroed and owned here, outside the function that libjpeg may jump out of, so it can be
  // destroyed below whether compression finished or failed.
  jpeg_compress_struct info{};
  JpegErrorJump error{};
  // jpeg_std_error fills the whole table, so the two replacements have to follow it. The pointer
  // has to be in place before jpeg_create_compress, which can itself report an error.
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jpeg_jump;
  error.pub.output_message = jpeg_silent;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool done = compress_jpeg(info, error, job, &out, &out_size);
  jpeg_destroy_compress(&info);
  std::optional<std::string> bytes;
  // After a jump the buffer may hold part of a file, so its bytes are taken only when compression
  // finished.
  if (done && out) bytes.emplace(reinterpret_cast<const char*>(out), out_size);
  // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller. After an
  // early failure it can still be null, which free accepts.
  std::free(out);
  return bytes;
}

// ---- PNG, through libspng ----

struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngFree>;

int png_colour_type(PngColour colour) {
  switch (colour) {
    case PngColour::grey:
      return SPNG_COLOR_TYPE_GRAYSCALE;
    case PngColour::grey_alpha:
      return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case PngColour::rgb:
      return SPNG_COLOR_TYPE_TRUECOLOR;
    case PngColour::rgba:
      return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    case PngColour::palette:
      return SPNG_COLOR_TYPE_INDEXED;
  }
  return SPNG_COLOR_TYPE_TRUECOLOR;
}

// Packs samples of `depth` bits into PNG rows: sub-byte samples from the high bit down,
// 16-bit ones big-endian.
class RowPacker {
 public:
  // Keeps a reference to `out`, which has to outlive the packer.
  RowPacker(std::vector<std::uint8_t>& out, int depth) : m_out(out), m_depth(depth) {}
  void put(unsigned sample) {
    if (m_depth == 16) {
      m_out.push_back(static_cast<std::uint8_t>(sample >> 8));
      m_out.push_back(static_cast<std::uint8_t>(sample));
    } else if (m_depth == 8) {
      m_out.push_back(static_cast<std::uint8_t>(sample));
    } else {
      // The sample has to fit in `depth` bits, as it is ORed in. Depths 1, 2 and 4 divide 8, so
      // the count reaches exactly 8: at depth 2 the samples 1, 2, 3, 0 make 01101100, or 0x6c.
      m_bits = m_bits << m_depth | sample;
      m_count += m_depth;
      if (m_count == 8) end_row();
    }
  }
  // PNG starts every row on a whole byte, so a part-filled one is padded with zeros on the right:
  // 1, 0, 1 at depth 1 becomes 0xa0. put() also calls this for a full byte, where the shift is 0;
  // at depths 8 and 16 there is nothing to do.
  void end_row() {
    if (m_count == 0) return;
    m_out.push_back(static_cast<std::uint8_t>(m_bits << (8 - m_count)));
    m_bits = 0;
    m_count = 0;
  }

 private:
  std::vector<std::uint8_t>& m_out;
  int m_depth;
  unsigned m_bits = 0;
  int m_count = 0;
};

int luma(const guchar* p) {
  return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
}

// `transparency` is filled for every picture but goes into the file only when the spec asks for
// it.
struct PngImage {
  std::vector<std::uint8_t> rows;
  std::vector<spng_plte_entry> palette;
  spng_trns transparency{};
};

PngImage png_image(GdkPixbuf* pixbuf, const PictureSpec& spec) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int depth = spec.png_bit_depth;
  const int entries = 1 << std::min(depth, 8);
  // A sample of 8 bits widened to the depth: the high byte of a 16-bit sample, with a low
  // byte that varies from pixel to pixel.
  auto widen = [depth](int value8, int x, int y) -> unsigned {
    // An 8-bit 200 (0xc8) becomes 0xc8 followed by a low byte computed from the position, so a
    // reader that drops the low byte still gets 200, and the same spec gives the same file.
    if (depth == 16) {
      const unsigned low = ((static_cast<unsigned>(x) * 2654435761u) ^ (y * 40503u)) >> 9 & 0xff;
      return static_cast<unsigned>(value8) << 8 | low;
    }
    // Keeps the top bits: at depth 1, 127 becomes 0 and 200 becomes 1; at depth 8 the shift is 0.
    return static_cast<unsigned>(value8) >> (8 - depth);
  };
  // Runs from 0 at the top left to 255 at the bottom right: the last pixel of 800 × 600 has 1398 ×
  // 255 / 1398. The lower bound of 1 is for a 1 × 1 picture, where the divisor would be 0.
  auto alpha = [w, h](int x, int y) { return (x + y) * 255 / std::max(1, w + h - 2); };

  PngImage image;
  for (int y = 0; y < h; ++y) {
    RowPacker packer(image.rows, depth);
    const guchar* p = pixels + std::ptrdiff_t{y} * stride;
    for (int x = 0; x < w; ++x, p += 3) {
      switch (spec.png_colour) {
        case PngColour::grey:
          packer.put(widen(luma(p), x, y));
          break;
        case PngColour::grey_alpha:
          packer.put(widen(luma(p), x, y));
          packer.put(widen(alpha(x, y), x, y));
          break;
        case PngColour::rgb:
        case PngColour::rgba:
          // Adding the channel to y gives red, green and blue low bytes of their own at 16 bits.
          // The transparent colour below has to use the same offsets.
          for (int c = 0; c < 3; ++c) packer.put(widen(p[c], x, y + c));
          if (spec.png_colour == PngColour::rgba) packer.put(widen(alpha(x, y), x, y));
          break;
        case PngColour::palette:
          // The brightness picks the entry: at depth 2 a luma of 200 gives 200 × 4 / 256 = 3. As
          // luma is at most 255, the index stays below `entries`.
          packer.put(static_cast<unsigned>(luma(p) * entries / 256));
          break;
      }
    }
    packer.end_row();
  }

  if (spec.png_colour == PngColour::palette) {
    for (int i = 0; i < entries; ++i) {
      // Colours and alpha follow from the index, not from the drawn picture. Four entries have
      // levels 0, 85, 170 and 255; red rises with them while blue and alpha fall, so entry 0 is
      // opaque and the last one fully transparent.
      const int level = entries > 1 ? i * 255 / (entries - 1) : 128;
      image.palette.push_back({static_cast<std::uint8_t>(level),
                               static_cast<std::uint8_t>(i * 97 % 256),
                               static_cast<std::uint8_t>(255 - level), 0});
      image.transparency.type3_alpha[i] = static_cast<std::uint8_t>(255 - level);
    }
    image.transparency.n_type3_entries = static_cast<std::uint32_t>(entries);
  } else {
    // The colour of the centre pixel, in the file's own depth, is the transparent one.
    const int cx = w / 2, cy = h / 2;
    const guchar* centre = pixels + std::ptrdiff_t{cy} * stride + cx * 3;
    // Widened with the same position as in the loop above, low byte included. Otherwise the colour
    // at 16 bits would not match the centre pixel and nothing there would turn transparent.
    image.transparency.gray = static_cast<std::uint16_t>(widen(luma(centre), cx, cy));
    image.transparency.red = static_cast<std::uint16_t>(widen(centre[0], cx, cy));
    image.transparency.green = static_cast<std::uint16_t>(widen(centre[1], cx, cy + 1));
    image.transparency.blue = static_cast<std::uint16_t>(widen(centre[2], cx, cy + 2));
  }
  return image;
}

std::optional<std::string> encode_png(GdkPixbuf* pixbuf, const PictureSpec& spec) {
  PngImage image = png_image(pixbuf, spec);
  SpngPtr context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) return std::nullopt;
  spng_ctx* ctx = context.get();
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(spec.width);
  header.height = static_cast<std::uint32_t>(spec.height);
  header.bit_depth = static_cast<std::uint8_t>(spec.png_bit_depth);
  header.color_type = static_cast<std::uint8_t>(png_colour_type(spec.png_colour));
  header.interlace_method = spec.png_interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  if (spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_ihdr(ctx, &header) != 0) {
    return std::nullopt;
  }
  // An indexed PNG needs its palette. It is set before the transparency, whose alphas belong to
  // the palette's entries.
  if (spec.png_colour == PngColour::palette) {
    spng_plte palette{};
    palette.n_entries = static_cast<std::uint32_t>(image.palette.size());
    std::copy(image.palette.begin(), image.palette.end(), palette.entries);
    if (spng_set_plte(ctx, &palette) != 0) return std::nullopt;
  }
  if (spec.png_transparency && spng_set_trns(ctx, &image.transparency) != 0) return std::nullopt;
  // Declared outside the block, so that the bytes `exif` points to stay alive until the image is
  // encoded. PNG's EXIF chunk holds the bare TIFF structure, hence tiff_block and not exif_block;
  // spec.exif plays no part here.
  std::vector<std::uint8_t> tiff;
  if (spec.exif_orientation != 0) {
    ExifEntrySpec entry;
    entry.value = spec.exif_orientation;
    tiff = tiff_block(entry);
    spng_exif exif{tiff.size(), reinterpret_cast<char*>(tiff.data())};
    if (spng_set_exif(ctx, &exif) != 0) return std::nullopt;
  }
  // SPNG_FMT_RAW means the rows are already in the file's own layout, which is why RowPacker packs
  // bits and writes 16-bit samples big-endian.
  if (spng_encode_image(ctx, image.rows.data(), image.rows.size(), SPNG_FMT_RAW,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  std::size_t length = 0;
  int error = 0;
  // The finished buffer belongs to the caller from here on, so it is copied and freed; the context
  // is freed by its SpngPtr.
  void* encoded = spng_get_png_buffer(ctx, &length, &error);
  if (!encoded || error != 0) return std::nullopt;
  std::string bytes(static_cast<const char*>(encoded), length);
  std::free(encoded);
  return bytes;
}

// ---- Hand-made PNG chunks ----

void append_chunk(std::string& png, const char* type, const std::string& data) {
  std::vector<std::uint8_t> length;
  put32(length, static_cast<std::uint32_t>(data.size()), true);
  png.append(length.begin(), length.end());
  // The checksum covers the type and the data but not the length, and the length counts the data
  // alone. An empty IEND is therefore 4 + 4 + 0 + 4 = 12 bytes. `type` has to have four
  // characters.
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  std::vector<std::uint8_t> crc;
  put32(crc,
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                         static_cast<uInt>(typed.size()))),
        true);
  png.append(crc.begin(), crc.end());
}

std::string png_start(std::uint32_t width, std::uint32_t height, int depth, int colour_type) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::vector<std::uint8_t> header;
  put32(header, width, true);
  put32(header, height, true);
  // The three zeros are the compression method, the filter method and no interlacing.
  header.insert(header.end(), {static_cast<std::uint8_t>(depth),
                               static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  append_chunk(png, "IHDR", std::string(header.begin(), header.end()));
  return png;
}

// Raw deflate data for `count` zero bytes ended by a full flush, so that copies of it
// follow each other in one stream.
std::string flushed_zeros(std::size_t count) {
  z_stream stream{};
  // Negative window bits make raw deflate data, without zlib's header and checksum; zero_png
  // writes those around the blocks itself.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::vector<Bytef> zeros(count, 0);
  std::string out(deflateBound(&stream, count) + 64, '\0');
  stream.next_in = const_cast<Bytef*>(zeros.data());
  stream.avail_in = static_cast<uInt>(count);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A full flush ends on a whole byte and forgets the history, so the block refers to nothing
  // before it. Without that, copies of it could not simply be strung together.
  deflate(&stream, Z_FULL_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// ---- Foreign formats ----

std::string saved_by_gdk_pixbuf(const char* type) {
  // An 8 × 8 square of the marker colour. The result is empty when GdkPixbuf cannot save `type`.
  PixbufPtr pixbuf{gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8)};
  if (!pixbuf) return {};
  gdk_pixbuf_fill(pixbuf.get(), rgba(marker_colour));
  gchar* raw = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &size, type, &raw_error, nullptr);
  ErrorPtr error{raw_error};
  std::unique_ptr<gchar, GFree> encoded{raw};
  return saved && encoded ? std::string(encoded.get(), size) : std::string();
}

std::string riff_chunk(const char* id, const std::string& data) {
  std::vector<std::uint8_t> size;
  put32(size, static_cast<std::uint32_t>(data.size()), false);
  std::string chunk = std::string(id, 4) + std::string(size.begin(), size.end()) + data;
  // RIFF chunks start at even offsets. The padding byte is not counted in the size: 5 bytes of
  // data give a size of 5 and a chunk of 4 + 4 + 5 + 1 = 14 bytes.
  if (data.size() % 2) chunk += '\0';
  return chunk;
}

// An animated cursor: a RIFF "ACON" file with its header and one icon frame.
std::string ani_file() {
  std::vector<std::uint8_t> header;
  // Nine values of four bytes make 36, which is also the first value.
  for (std::uint32_t value : {36u, 1u, 1u, 0u, 0u, 0u, 0u, 10u, 1u}) put32(header, value, false);
  const std::string frames = "fram" + riff_chunk("icon", saved_by_gdk_pixbuf("ico"));
  const std::string body = "ACON" + riff_chunk("anih", std::string(header.begin(), header.end())) +
                           riff_chunk("LIST", frames);
  return riff_chunk("RIFF", body);
}

struct DemoPicture {
  const char* file;
  int width, height;  // as stored
  Format format;
  int exif_orientation;
  Rgb background;
  const char* label;
};

// Sizes are as stored, so the entries with orientation 6 or 8 show with their sides swapped: 4000
// × 3000 with 6 is seen as 3000 × 4000.
constexpr std::array<DemoPicture, 12> demo_pictures = {{
    {"01-landscape-4000x3000.jpg", 4000, 3000, Format::jpeg, 0, {70, 110, 160}, "01 Landscape"},
    {"02-landscape-1920x1080.jpg", 1920, 1080, Format::jpeg, 0, {118, 160, 120}, "02 Full HD"},
    {"03-portrait-3000x4000.jpg", 3000, 4000, Format::jpeg, 0, {190, 110, 80}, "03 Portrait"},
    {"04-square-2400x2400.jpg", 2400, 2400, Format::jpeg, 0, {215, 180, 80}, "04 Square"},
    {"05-portrait-exif6.jpg", 4000, 3000, Format::jpeg, 6, {60, 140, 140}, "05 Turned right"},
    {"06-landscape-exif3.jpg", 4000, 3000, Format::jpeg, 3, {130, 80, 130}, "06 Upside down"},
    {"07-portrait-exif8.jpg", 3600, 2400, Format::jpeg, 8, {200, 130, 150}, "07 Turned left"},
    {"08-large-6000x4000.jpg", 6000, 4000, Format::jpeg, 0, {40, 60, 100}, "08 Large"},
    {"09-panorama-6000x1500.jpg", 6000, 1500, Format::jpeg, 0, {120, 170, 210}, "09 Panorama"},
    {"10-tall-1080x3840.jpg", 1080, 3840, Format::jpeg, 0, {110, 125, 60}, "10 Tall"},
    {"11-square-1200x1200.png", 1200, 1200, Format::png, 0, {170, 160, 210}, "11 Square PNG"},
    {"12-small-640x480.png", 640, 480, Format::png, 0, {240, 190, 150}, "12 Small PNG"},
}};

}  // namespace

Corner stored_marker_corner(int exif_orientation) {
  // Where the upright origin lands in a 1×1 stored picture names the corner.
  const cairo_matrix_t m = upright_to_stored(exif_orientation, 1, 1);
  // The origin lands on a coordinate of 0 or 1 each way, and 0.5 tells them apart. Orientation 6
  // gives (0, 1), the bottom left.
  double x = 0, y = 0;
  cairo_matrix_transform_point(&m, &x, &y);
  const bool right = x > 0.5, bottom = y > 0.5;
  if (bottom) return right ? Corner::bottom_right : Corner::bottom_left;
  return right ? Corner::top_right : Corner::top_left;
}

// The shorter side is the same stored and upright, so the result holds in both views. Sides below
// 4 would give 0 without the lower bound.
int marker_side(const PictureSpec& spec) {
  return std::max(1, std::min(spec.width, spec.height) / 4);
}

// The DC scan, then 63 bands of one coefficient in 11 levels for each channel, the most that
// scan_script lays out: 694 for grey, 2080 for ycc and 2773 for four channels.
int max_jpeg_scans(JpegColour colour) {
  return 1 + channel_count(colour) * 63 * 11;
}

std::optional<std::string> encode_picture(const PictureSpec& spec) {
  if (!is_valid(spec)) return std::nullopt;
  PixbufPtr pixbuf;
  switch (spec.style) {
    case Style::plain:
      pixbuf = draw_plain(spec);
      break;
    case Style::labelled:
      pixbuf = draw_labelled(spec);
      break;
    case Style::photo:
      pixbuf = draw_photo(spec);
      break;
  }
  if (!pixbuf) return std::nullopt;
  return spec.format == Format::jpeg ? encode_jpeg(pixbuf.get(), spec)
                                     : encode_png(pixbuf.get(), spec);
}

bool write_picture(const std::string& path, const PictureSpec& spec) {
  const std::optional<std::string> bytes = encode_picture(spec);
  // Returns before the file is touched, so a picture that cannot be encoded leaves an earlier file
  // at `path` as it was.
  if (!bytes) return false;
  // g_file_set_contents writes a temporary file and renames it, so a failure leaves no
  // partial picture behind.
  GError* write_error = nullptr;
  const gboolean written = g_file_set_contents(path.c_str(), bytes->data(),
                                               static_cast<gssize>(bytes->size()), &write_error);
  ErrorPtr write_error_owner{write_error};
  return written;
}

std::vector<std::uint8_t> exif_block(const ExifEntrySpec& entry) {
  std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  const std::vector<std::uint8_t> tiff = tiff_block(entry);
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

std::vector<std::uint8_t> exif_date_block(const std::string& date, bool big_endian,
                                          bool terminated) {
  const bool be = big_endian;
  std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> tiff = {be ? std::uint8_t{'M'} : std::uint8_t{'I'},
                                    be ? std::uint8_t{'M'} : std::uint8_t{'I'}};
  put16(tiff, 0x2a, be);
  put32(tiff, 8, be);
  // IFD0 at 8: one entry, the Exif IFD pointer, then no next IFD; 18 bytes.
  put16(tiff, 1, be);
  // Points to the second directory. The offsets count from the start of the TIFF header, not of
  // the block: 8 + 18 = 26, and 26 + 18 = 44 for the text.
  put16(tiff, 0x8769, be);
  put16(tiff, 4, be);  // LONG
  put32(tiff, 1, be);
  put32(tiff, 26, be);
  put32(tiff, 0, be);
  // The Exif IFD at 26: one entry whose value, longer than four bytes, follows at 44.
  const std::uint32_t count = static_cast<std::uint32_t>(date.size() + (terminated ? 1 : 0));
  put16(tiff, 1, be);
  put16(tiff, 0x9003, be);
  put16(tiff, 2, be);  // ASCII
  // The count includes the closing zero only if one is written: a date of 19 characters gives 20
  // with it and 19 without. The fixed offset below suits a text of more than four bytes, as a
  // shorter one belongs in the value field.
  put32(tiff, count, be);
  put32(tiff, 44, be);
  put32(tiff, 0, be);
  tiff.insert(tiff.end(), date.begin(), date.end());
  if (terminated) tiff.push_back(0);
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

std::string png_claiming_size(std::uint32_t width, std::uint32_t height) {
  std::string png = png_start(width, height, 8, 2);
  // A filter byte and one RGB pixel. The header promises far more: a row 65535 wide alone takes 1
  // + 3 × 65535 = 196606 bytes.
  const Bytef row_start[] = {0, 0, 0, 0};
  std::string data(compressBound(sizeof row_start), '\0');
  uLongf length = static_cast<uLongf>(data.size());
  // `length` goes in as the room available and comes back as the size used, to which the string is
  // then cut.
  compress(reinterpret_cast<Bytef*>(data.data()), &length, row_start, sizeof row_start);
  data.resize(length);
  append_chunk(png, "IDAT", data);
  append_chunk(png, "IEND", "");
  return png;
}

std::string jpeg_claiming_size(int width, int height, JpegCoding coding) {
  PictureSpec spec = plain_spec(16, 16);
  spec.jpeg_coding = coding;
  std::optional<std::string> jpeg = encode_picture(spec);
  if (!jpeg) return {};
  std::string& bytes = *jpeg;
  // Walk the marker segments to the frame header and change its size.
  std::size_t at = 2;
  // Starts after the two bytes that open the file. The bound keeps at + 8, the last byte changed
  // below, inside the string.
  while (at + 9 < bytes.size() && static_cast<std::uint8_t>(bytes[at]) == 0xff) {
    const auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                       marker != 0xcc;  // any start of frame, not DHT, JPG or DAC
    if (frame) {
      // After the marker come two bytes of length and one of precision, so the height is at 5 and
      // the width at 7, both big-endian: 65500 is written as ff dc. The compressed data remains
      // that of a 16 × 16 picture.
      bytes[at + 5] = static_cast<char>(height >> 8);
      bytes[at + 6] = static_cast<char>(height & 0xff);
      bytes[at + 7] = static_cast<char>(width >> 8);
      bytes[at + 8] = static_cast<char>(width & 0xff);
      return bytes;
    }
    const std::size_t length =
        static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
    // The length counts its own two bytes but not the two of the marker, which are added here.
    at += 2 + length;
  }
  return {};
}

std::string zero_png(int width, int height) {
  // Each row is a filter byte and `width` samples, all zero. Rows are compressed a block
  // at a time, and the same compressed block repeated makes the whole stream.
  const std::size_t row = static_cast<std::size_t>(width) + 1;
  // Blocks hold about 4 MiB, but at least one row. For 20000 × 20000 a row is 20001 bytes, which
  // gives 209 rows a block, 95 blocks and 145 rows left over.
  const std::size_t rows_per_block = std::max<std::size_t>(1, (std::size_t{4} << 20) / row);
  const std::size_t blocks = static_cast<std::size_t>(height) / rows_per_block;
  const std::size_t rest = static_cast<std::size_t>(height) % rows_per_block;
  std::string stream("\x78\xda", 2);  // zlib header: deflate, 32 KiB window, best compression
  const std::string block = flushed_zeros(rows_per_block * row);
  for (std::size_t i = 0; i < blocks; ++i) stream += block;
  if (rest) stream += flushed_zeros(rest * row);
  stream += std::string("\x03\x00", 2);  // an empty final block
  // The Adler-32 of zeros: the low sum stays 1, the high one adds 1 for every byte.
  const std::uint64_t total = static_cast<std::uint64_t>(height) * row;
  std::vector<std::uint8_t> check;
  // For 20000 rows of 20001 bytes the total is 400020000, and its remainder by 65521 is 14295;
  // that goes in the high half and the 1 in the low half.
  put32(check, static_cast<std::uint32_t>((total % 65521) << 16 | 1), true);
  stream.append(check.begin(), check.end());

  std::string png =
      png_start(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 0);
  append_chunk(png, "IDAT", stream);
  append_chunk(png, "IEND", "");
  return png;
}

std::string foreign_picture(ForeignFormat format) {
  switch (format) {
    case ForeignFormat::gif: {
      // A 1 × 1 GIF with a two-colour table.
      static constexpr unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1, 0, 0x80, 0,
                                              0,   0xff, 0,   0,   0,   0,   0, 0x2c, 0, 0, 0,    0,
                                              1,   0,    1,   0,   0,   2,   2, 0x44, 1, 0, 0x3b};
      // The length is passed on because the bytes contain zeros, at which a plain C string would
      // end.
      return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
    }
    case ForeignFormat::bmp:
      return saved_by_gdk_pixbuf("bmp");
    case ForeignFormat::tiff:
      return saved_by_gdk_pixbuf("tiff");
    case ForeignFormat::ico:
      return saved_by_gdk_pixbuf("ico");
    case ForeignFormat::ani:
      return ani_file();
    case ForeignFormat::xpm:
      return "/* XPM */\nstatic char *picture[] = {\n\"2 2 1 1\",\n\"a c #ff0000\",\n\"aa\",\n"
             "\"aa\"};\n";
    case ForeignFormat::svg:
      return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
             "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>\n";
  }
  return {};
}

bool write_demo_set(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return false;
  bool all_written = true;
  for (const DemoPicture& demo : demo_pictures) {
    PictureSpec spec;
    spec.width = demo.width;
    spec.height = demo.height;
    spec.format = demo.format;
    spec.background = demo.background;
    spec.exif_orientation = demo.exif_orientation;
    spec.style = Style::labelled;
    spec.label = demo.label;
    gchar* path = g_build_filename(folder.c_str(), demo.file, nullptr);
    // write_picture stands before the &&, so the remaining pictures are still written after one
    // has failed.
    all_written = write_picture(path, spec) && all_written;
    g_free(path);
  }
  return all_written;
}

bool write_hostile_set(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return false;
  auto path_of = [&folder](const std::string& name) {
    gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    std::string result = path;
    g_free(path);
    return result;
  };
  bool all_written = true;
  // Notes a failure in all_written and carries on, so one bad file does not keep the rest from
  // being made.
  auto write = [&](const std::string& name, const std::string& bytes) {
    GError* raw_error = nullptr;
    const gboolean written = g_file_set_contents(path_of(name).c_str(), bytes.data(),
                                                 static_cast<gssize>(bytes.size()), &raw_error);
    ErrorPtr error{raw_error};
    all_written = written && all_written;
  };
  // A picture that cannot be encoded is noted as a failure and yields an empty string, which the
  // callers below can still cut or write.
  auto encoded = [&](const PictureSpec& spec) {
    std::optional<std::string> bytes = encode_picture(spec);
    all_written = bytes.has_value() && all_written;
    return bytes.value_or(std::string());
  };
  auto photo = [](int width, int height, Format format, Rgb background) {
    PictureSpec spec = plain_spec(width, height, format);
    spec.style = Style::photo;
    spec.background = background;
    return spec;
  };

  // Kept in a variable, as the cut files below are made from the same bytes.
  const std::string jpeg = encoded(photo(1200, 800, Format::jpeg, {90, 120, 170}));
  write("01-good.jpg", jpeg);
  write("02-good.png", encoded(photo(800, 600, Format::png, {170, 120, 90})));
  PictureSpec turned = photo(1200, 800, Format::jpeg, {120, 170, 90});
  turned.exif_orientation = 6;
  write("03-good-exif6.jpg", encoded(turned));
  write("04-good-jpeg-named.png", encoded(photo(640, 480, Format::jpeg, {150, 150, 150})));

  write("empty.jpg", "");
  write("text.jpg", "This is not a picture.\n");
  write("cut-after-2.jpg", jpeg.substr(0, 2));
  write("cut-after-20.jpg", jpeg.substr(0, 20));
  write("cut-at-half.jpg", jpeg.substr(0, jpeg.size() / 2));
  // The last two bytes are the end marker, so the picture data is whole and just the ending is
  // gone.
  write("cut-before-end.jpg", jpeg.substr(0, jpeg.size() - 2));
  std::string bad_crc = encoded(photo(64, 48, Format::png, {128, 128, 128}));
  // Changes one bit and recomputes no checksum. The size check keeps an empty string, left by a
  // failed encoding, from being indexed.
  if (bad_crc.size() > 40) bad_crc[bad_crc.size() / 2] ^= 0x20;
  write("bad-crc.png", bad_crc);
  write("header-65535x65535.png", png_claiming_size(65535, 65535));
  write("zeros-20000x20000.png", zero_png(20000, 20000));
  write("frame-65500x65500.jpg", jpeg_claiming_size(65500, 65500));
  PictureSpec scans = photo(64, 48, Format::jpeg, {128, 128, 128});
  scans.jpeg_coding = JpegCoding::progressive;
  // is_valid takes a scan count only with progressive coding. 1 + 3 × 63 × 11 = 2080, so the file
  // is named scans-2080.jpg.
  scans.jpeg_scans = max_jpeg_scans(JpegColour::ycc);
  write("scans-" + std::to_string(scans.jpeg_scans) + ".jpg", encoded(scans));
  const std::pair<const char*, ExifEntrySpec> exif_cases[] = {
      {"exif-0.jpg", {.value = 0}},
      {"exif-9.jpg", {.value = 9}},
      {"exif-65535.jpg", {.value = 65535}},
      {"exif-long.jpg", {.value = 6, .type = 4}},
      {"exif-past-end.jpg", {.value = 6, .ifd_offset = 40000}},
  };
  for (const auto& [name, entry] : exif_cases) {
    PictureSpec spec = photo(320, 240, Format::jpeg, {100, 100, 160});
    // Passed as finished bytes, so is_valid sees only the size of the block. Set through
    // exif_orientation, a value such as 9 would be refused.
    spec.exif = exif_block(entry);
    write(name, encoded(spec));
  }
  const std::pair<const char*, ForeignFormat> foreign[] = {
      {"gif.jpg", ForeignFormat::gif},   {"bmp.jpg", ForeignFormat::bmp},
      {"tiff.jpg", ForeignFormat::tiff}, {"ico.jpg", ForeignFormat::ico},
      {"ani.jpg", ForeignFormat::ani},   {"xpm.jpg", ForeignFormat::xpm},
      {"svg.jpg", ForeignFormat::svg},
  };
  for (const auto& [name, format] : foreign) write(name, foreign_picture(format));

#ifndef _WIN32
  // Made anew on every run; an earlier one is replaced.
  const std::string fifo = path_of("fifo.jpg");
  // mkfifo fails if the name exists, so an earlier one goes first. The result is ignored, as on a
  // first run there is nothing to remove.
  unlink(fifo.c_str());
  all_written = mkfifo(fifo.c_str(), 0644) == 0 && all_written;
  const std::pair<const char*, const char*> links[] = {{"zero.jpg", "/dev/zero"},
                                                       {"dangling.jpg", "no-such-file.jpg"}};
  for (const auto& [name, target] : links) {
    const std::string link = path_of(name);
    // unlink removes the link itself and not what it points to; symlink, like mkfifo, would fail
    // on an existing name.
    unlink(link.c_str());
    all_written = symlink(target, link.c_str()) == 0 && all_written;
  }
  all_written = g_mkdir_with_parents(path_of("folder.jpg").c_str(), 0755) == 0 && all_written;
#endif
  return all_written;
}

void release_font_caches() {
  // cairo goes first, as its font caches hold fontconfig objects that FcFini would otherwise take
  // away beneath them. No cairo object may be in use when this is called.
  cairo_debug_reset_static_data();
  FcFini();
}

std::vector<std::uint8_t> rgb_icc_profile(double gamma, const Primaries& primaries) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE xy{{primaries.red_x, primaries.red_y, 1.0},
                           {primaries.green_x, primaries.green_y, 1.0},
                           {primaries.blue_x, primaries.blue_y, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // One curve serves all three channels. The profile keeps its own copy, so the curve can be freed
  // right after the profile is made.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xy, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // With no buffer this call just reports the size needed; the second one fills the vector made to
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace vitrine::maker
