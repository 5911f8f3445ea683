// Draws test and demo pictures: plain fixtures with a red corner marker for checking how a
// viewer turns pictures, and labelled pictures with an arrow and their size for looking at.
#pragma once

#include <cstdint>
#include <string>

namespace vitrine::maker {

enum class Format { jpeg, png };

// plain: background plus a red marker square in the upright top-left corner.
// labelled: background, a thin frame, an up-pointing arrow above the centre and lines of text
// below it (the label, the upright size and any EXIF orientation).
// The plain style leaves the centre pixel in the background colour (from 3×3 up); the
// labelled style keeps a narrow band of background across the middle.
enum class Style { plain, labelled };

struct Rgb {
  std::uint8_t r, g, b;
};

// The marker colour of the plain style.
inline constexpr Rgb marker_colour{255, 0, 0};

struct PictureSpec {
  int width = 0, height = 0;  // size as stored in the file (before any EXIF turn)
  Format format = Format::jpeg;
  Rgb background{128, 128, 128};
  // 0 writes no EXIF segment; 1..8 writes an EXIF APP1 segment holding this Orientation value.
  // The pixels are stored pre-turned, so the picture is upright once a viewer applies the value.
  // JPEG only.
  int exif_orientation = 0;
  Style style = Style::plain;
  std::string label;  // name drawn by the labelled style; may be empty
};

// A plain grey picture of `width` × `height` in `format`, to adjust further as needed.
inline PictureSpec plain_spec(int width, int height, Format format = Format::jpeg) {
  PictureSpec spec;
  spec.width = width;
  spec.height = height;
  spec.format = format;
  return spec;
}

// A corner of the pixels as they are stored in the file.
enum class Corner { top_left, top_right, bottom_right, bottom_left };

// The stored corner that becomes the upright top-left once a viewer applies the full EXIF
// meaning of `exif_orientation` (0 and 1 both mean "as stored"), and so the stored corner that
// holds the plain style's marker:
//
//   value  viewer's turn                      marker stored at
//   0, 1   none                               top-left
//   2      mirror left-right                  top-right
//   3      180°                               bottom-right
//   4      mirror top-bottom                  bottom-left
//   5      mirror along the main diagonal     top-left
//   6      90° clockwise                      bottom-left
//   7      mirror along the other diagonal    bottom-right
//   8      90° counter-clockwise              top-right
//
// A viewer that honours only 3, 6 and 8 and shows other values as stored therefore shows the
// marker top-left for 0, 1, 3, 5, 6 and 8, top-right for 2, bottom-left for 4 and
// bottom-right for 7.
// Requires 0 <= exif_orientation <= 8.
Corner stored_marker_corner(int exif_orientation);

// Side of the plain style's marker square in pixels: max(1, min(width, height) / 4). The
// shorter side is the same whether the picture is upright or stored.
// Requires spec.width > 0 and spec.height > 0.
int marker_side(const PictureSpec& spec);

// Draws `spec` and writes it to `path` (JPEG at quality 90, or PNG), replacing any file there.
// Returns false, leaving no partial file behind, when the size is outside 1..32767 on either
// side, the orientation is outside 0..8, an orientation is asked of a PNG, or drawing or
// writing fails.
bool write_picture(const std::string& path, const PictureSpec& spec);

// Creates `folder` (and its parents) if needed and writes a dozen labelled demo pictures into
// it: landscape, portrait, square, panorama, small and large ones up to 6000×4000, JPEG and
// PNG, some JPEGs turned by EXIF orientation 3, 6 and 8. Files are named like
// "01-landscape-4000x3000.jpg" and "05-portrait-exif6.jpg". Returns false if any fails.
bool write_demo_set(const std::string& folder);

// Frees the font caches that cairo and fontconfig keep after the labelled style has drawn
// text, so a leak checker at exit sees nothing of theirs. Call it at most at the end of a
// program, when no other thread is drawing.
void release_font_caches();

}  // namespace vitrine::maker
