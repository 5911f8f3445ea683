// Draws pictures into GdkPixbufs (plain ones by filling, labelled ones through cairo) and saves
// them, adding an EXIF Orientation segment to JPEGs by hand since GdkPixbuf writes none.
#include "picture_maker.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace vitrine::maker {
namespace {

constexpr int max_side = 32767;  // cairo's limit for image surfaces
constexpr const char* jpeg_quality = "90";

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

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

bool turns_sideways(int exif_orientation) {
  return exif_orientation >= 5;
}

// Maps upright coordinates to stored ones: drawing the upright picture through this matrix
// into the stored pixels means a viewer applying `exif_orientation` shows it upright.
cairo_matrix_t upright_to_stored(int exif_orientation, double stored_w, double stored_h) {
  cairo_matrix_t m;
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
    case 6:
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, stored_h);
      break;
    case 7:
      cairo_matrix_init(&m, 0, -1, -1, 0, stored_w, stored_h);
      break;
    case 8:
      cairo_matrix_init(&m, 0, 1, -1, 0, stored_w, 0);
      break;
    default:
      cairo_matrix_init_identity(&m);
      break;
  }
  return m;
}

bool is_valid(const PictureSpec& spec) {
  const bool size_ok =
      spec.width >= 1 && spec.width <= max_side && spec.height >= 1 && spec.height <= max_side;
  const bool orientation_ok = spec.exif_orientation >= 0 && spec.exif_orientation <= 8;
  const bool format_ok = spec.format == Format::jpeg || spec.exif_orientation == 0;
  return size_ok && orientation_ok && format_ok;
}

PixbufPtr draw_plain(const PictureSpec& spec) {
  PixbufPtr pixbuf{gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, spec.width, spec.height)};
  if (!pixbuf) return nullptr;
  auto rgba = [](Rgb c) {
    return (guint32{c.r} << 24) | (guint32{c.g} << 16) | (guint32{c.b} << 8) | 0xffu;
  };
  gdk_pixbuf_fill(pixbuf.get(), rgba(spec.background));

  // Map the upright marker square's opposite corners into stored pixels.
  const cairo_matrix_t m = upright_to_stored(spec.exif_orientation, spec.width, spec.height);
  const int side = marker_side(spec);
  double x0 = 0, y0 = 0, x1 = side, y1 = side;
  cairo_matrix_transform_point(&m, &x0, &y0);
  cairo_matrix_transform_point(&m, &x1, &y1);
  const int left = static_cast<int>(std::lround(std::min(x0, x1)));
  const int top = static_cast<int>(std::lround(std::min(y0, y1)));
  PixbufPtr marker{gdk_pixbuf_new_subpixbuf(pixbuf.get(), left, top, side, side)};
  if (!marker) return nullptr;
  gdk_pixbuf_fill(marker.get(), rgba(marker_colour));
  return pixbuf;
}

// Lines of text centred on one upright x position.
struct TextLine {
  std::string text;
  double size;  // font size relative to the others; scaled to fit later
  bool bold;
};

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
  const double ink = luma > 0.55 ? 0.12 : 0.96;
  cairo_set_source_rgb(cr, ink, ink, ink);

  const double shorter = std::min(w, h);
  const double cx = w / 2, cy = h / 2;
  const double gap = std::max(1.0, shorter * 0.04);

  // A thin frame shows where the picture ends on a dark screen.
  const double frame = std::max(1.0, std::round(shorter / 200));
  cairo_set_line_width(cr, frame);
  cairo_rectangle(cr, frame / 2, frame / 2, w - frame, h - frame);
  cairo_stroke(cr);

  // The arrow stands above the centre; the text sits below it, so the centre keeps the
  // background colour.
  const double arrow_h = std::min(h / 2 - gap - 2 * frame, std::min(h * 0.3, w * 0.5));
  if (arrow_h > 2) {
    const double arrow_w = arrow_h * 0.6;
    const double head_h = arrow_h * 0.45;
    const double shaft_w = arrow_w * 0.32;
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
  lines.push_back({std::to_string(upright_w) + "\xc3\x97" + std::to_string(upright_h), 1.0, false});
  if (spec.exif_orientation != 0) {
    lines.push_back({"EXIF orientation " + std::to_string(spec.exif_orientation), 1.0, false});
  }

  // Size the text from the picture's area, then shrink it until it fits both the width and
  // the space below the centre.
  double scale = std::sqrt(w * h) / 16;
  const double room_w = w - 4 * frame - 2 * gap;
  const double room_h = h / 2 - gap - 2 * frame;
  double block_h = 0;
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
    cairo_move_to(cr, cx - te.x_bearing - te.width / 2, y + fe.ascent);
    cairo_show_text(cr, line.text.c_str());
    y += fe.height;
  }
}

PixbufPtr draw_labelled(const PictureSpec& spec) {
  SurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, spec.width, spec.height)};
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  {
    CairoPtr cr{cairo_create(surface.get())};
    const cairo_matrix_t m = upright_to_stored(spec.exif_orientation, spec.width, spec.height);
    cairo_set_matrix(cr.get(), &m);
    const bool sideways = turns_sideways(spec.exif_orientation);
    const int upright_w = sideways ? spec.height : spec.width;
    const int upright_h = sideways ? spec.width : spec.height;
    draw_labelled_upright(cr.get(), spec, upright_w, upright_h);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  }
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
      std::memcpy(&px, s + 4 * x, sizeof px);
      d[3 * x + 0] = static_cast<guchar>(px >> 16);
      d[3 * x + 1] = static_cast<guchar>(px >> 8);
      d[3 * x + 2] = static_cast<guchar>(px);
    }
  }
  return pixbuf;
}

// An APP1 segment holding a little-endian TIFF header and IFD0 with only the Orientation tag.
std::vector<std::uint8_t> exif_segment(int exif_orientation) {
  const auto n = static_cast<std::uint8_t>(exif_orientation);
  std::vector<std::uint8_t> tiff = {
      'I',  'I',  0x2a, 0x00, 0x08, 0x00, 0x00, 0x00,  // byte order, magic, IFD0 at offset 8
      0x01, 0x00,                                      // one entry
      0x12, 0x01, 0x03, 0x00,                          // tag 0x0112 Orientation, type SHORT
      0x01, 0x00, 0x00, 0x00,                          // count 1
      n,    0x00, 0x00, 0x00,                          // value, left-justified
      0x00, 0x00, 0x00, 0x00,                          // no next IFD
  };
  static constexpr std::array<std::uint8_t, 6> exif_id = {'E', 'x', 'i', 'f', 0, 0};
  const std::size_t length = 2 + exif_id.size() + tiff.size();  // the length counts itself
  std::vector<std::uint8_t> segment = {0xff, 0xe1, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xff)};
  segment.insert(segment.end(), exif_id.begin(), exif_id.end());
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

bool save(GdkPixbuf* pixbuf, const std::string& path, const PictureSpec& spec) {
  gchar* raw = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  const gboolean saved =
      spec.format == Format::png
          ? gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "png", &raw_error, nullptr)
          : gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "jpeg", &raw_error, "quality",
                                      jpeg_quality, nullptr);
  ErrorPtr error{raw_error};
  std::unique_ptr<gchar, GFree> encoded{raw};
  if (!saved || !encoded) return false;

  std::string bytes(encoded.get(), size);
  if (spec.exif_orientation != 0) {
    if (size < 2 || static_cast<std::uint8_t>(bytes[0]) != 0xff ||
        static_cast<std::uint8_t>(bytes[1]) != 0xd8) {
      return false;
    }
    const std::vector<std::uint8_t> segment = exif_segment(spec.exif_orientation);
    bytes.insert(2, reinterpret_cast<const char*>(segment.data()), segment.size());
  }

  // g_file_set_contents writes a temporary file and renames it, so a failure leaves no
  // partial picture behind.
  GError* write_error = nullptr;
  const gboolean written = g_file_set_contents(path.c_str(), bytes.data(),
                                               static_cast<gssize>(bytes.size()), &write_error);
  ErrorPtr write_error_owner{write_error};
  return written;
}

struct DemoPicture {
  const char* file;
  int width, height;  // as stored
  Format format;
  int exif_orientation;
  Rgb background;
  const char* label;
};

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
  double x = 0, y = 0;
  cairo_matrix_transform_point(&m, &x, &y);
  const bool right = x > 0.5, bottom = y > 0.5;
  if (bottom) return right ? Corner::bottom_right : Corner::bottom_left;
  return right ? Corner::top_right : Corner::top_left;
}

int marker_side(const PictureSpec& spec) {
  return std::max(1, std::min(spec.width, spec.height) / 4);
}

bool write_picture(const std::string& path, const PictureSpec& spec) {
  if (!is_valid(spec)) return false;
  const PixbufPtr pixbuf = spec.style == Style::plain ? draw_plain(spec) : draw_labelled(spec);
  return pixbuf && save(pixbuf.get(), path, spec);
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
    all_written = write_picture(path, spec) && all_written;
    g_free(path);
  }
  return all_written;
}

void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace vitrine::maker
