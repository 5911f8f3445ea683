// Draws test and demo pictures: plain fixtures with a red corner marker for checking how a
// viewer turns pictures, photo-like ones whose noise costs a decoder what a photograph does,
// and labelled pictures with an arrow and their size for looking at. Writes them as JPEG in
// every coding and colour space a viewer meets, or as PNG of every colour type and depth,
// and makes the damaged and foreign files a viewer must refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrine::maker {

enum class Format { jpeg, png };

// plain: background plus a red marker square in the upright top-left corner.
// labelled: background, a thin frame, an up-pointing arrow above the centre and lines of text
// below it (the label, the upright size and any EXIF orientation).
// photo: the plain style's marker on smooth colour gradients around the background colour,
// overlaid with fine noise (the same for the same size), so that a JPEG of it is as large
// and as slow to decode as a photograph's.
// The plain style leaves the centre pixel in the background colour (from 3×3 up); the
// labelled style keeps a narrow band of background across the middle.
enum class Style { plain, labelled, photo };

// How a JPEG's data is coded: sequential Huffman, progressive Huffman, or sequential
// arithmetic coding.
enum class JpegCoding { baseline, progressive, arithmetic };

// The colour space a JPEG stores: YCbCr, one grey channel, or Adobe's inverted CMYK stored
// as is or as YCCK.
enum class JpegColour { ycc, grey, cmyk, ycck };

// A PNG's colour type.
enum class PngColour { grey, grey_alpha, rgb, rgba, palette };

struct Rgb {
  std::uint8_t r, g, b;
};

// The marker colour of the plain style.
inline constexpr Rgb marker_colour{255, 0, 0};

struct PictureSpec {
  int width = 0, height = 0;  // size as stored in the file (before any EXIF turn)
  Format format = Format::jpeg;
  Rgb background{128, 128, 128};
  // 0 writes no EXIF block; 1..8 writes an EXIF block holding this Orientation value (a JPEG
  // APP1 segment, a PNG eXIf chunk). The pixels are stored pre-turned, so the picture is
  // upright once a viewer applies the value.
  int exif_orientation = 0;
  Style style = Style::plain;
  std::string label;  // name drawn by the labelled style; may be empty

  // JPEG only.
  JpegCoding jpeg_coding = JpegCoding::baseline;
  JpegColour jpeg_colour = JpegColour::ycc;
  int jpeg_quality = 90;  // 1..100
  // Progressive only: 0 for libjpeg's usual scans, else a scan script of exactly this many
  // scans, 1 + the channel count up to max_jpeg_scans(jpeg_colour).
  int jpeg_scans = 0;
  // When not empty, written as the APP1 segment's payload in place of the one
  // exif_orientation makes ("Exif\0\0" and the TIFF structure; see exif_block). The pixels
  // are still stored for exif_orientation. At most 65533 bytes.
  std::vector<std::uint8_t> exif;
  // How many luma samples each chroma sample of a YCbCr JPEG covers, across and down:
  // {2, 2} is libjpeg's usual 4:2:0, {2, 1} 4:2:2, {1, 1} 4:4:4, {1, 2} 4:4:0.
  int jpeg_chroma_across = 2, jpeg_chroma_down = 2;
  // Restart markers every this many rows of blocks; 0 for none.
  int jpeg_restart_rows = 0;

  // PNG only.
  PngColour png_colour = PngColour::rgb;
  // 1, 2, 4, 8 or 16 as the colour type allows (grey: all; palette: up to 8; others: 8, 16).
  // 16-bit samples carry the 8-bit value in their high byte and varying low bytes.
  int png_bit_depth = 8;
  // A tRNS chunk: for grey and rgb the colour of the centre pixel becomes transparent, for
  // a palette every entry gets its own alpha. Not for the colour types with alpha.
  bool png_transparency = false;
  bool png_interlaced = false;  // Adam7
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

// The most scans a progressive JPEG of `colour` can be given: one for the DC coefficients,
// then for each channel and each AC coefficient up to eleven scans of successive
// approximation.
int max_jpeg_scans(JpegColour colour);

// Draws `spec` and encodes it (JPEG with libjpeg, PNG with libspng). None when the size is
// outside 1..32767 on either side, the orientation is outside 0..8, an option does not fit
// the format (see PictureSpec), or drawing or encoding fails.
std::optional<std::string> encode_picture(const PictureSpec& spec);

// encode_picture written to `path`, replacing any file there. Returns false, leaving no
// partial file behind, when encoding or writing fails.
bool write_picture(const std::string& path, const PictureSpec& spec);

// The payload of an EXIF APP1 segment: "Exif\0\0", a TIFF header in the given byte order
// and IFD0 at `ifd_offset` (from the TIFF header; the entry follows at once when it is 8)
// holding one entry: tag 0x0112 Orientation with this type (3 is SHORT), count and value.
struct ExifEntrySpec {
  int value = 1;
  int type = 3;
  std::uint32_t count = 1;
  bool big_endian = false;
  std::uint32_t ifd_offset = 8;
};
std::vector<std::uint8_t> exif_block(const ExifEntrySpec& entry);

// The payload of an EXIF APP1 segment that says when the photo was taken: IFD0 holding only
// the link to the Exif IFD, which holds tag 0x9003 DateTimeOriginal of type ASCII with the
// bytes of `date` and, with `terminated`, the ending zero (counted in the entry's count).
std::vector<std::uint8_t> exif_date_block(const std::string& date, bool big_endian = false,
                                          bool terminated = true);

// A complete PNG file of a few dozen bytes whose header claims `width` × `height` RGB
// pixels, followed by a scrap of image data and the end chunk.
std::string png_claiming_size(std::uint32_t width, std::uint32_t height);

// A small JPEG coded as `coding` whose frame header is changed to claim `width` × `height`
// pixels (at most 65535 each); its data is that of a 16 × 16 picture.
std::string jpeg_claiming_size(int width, int height, JpegCoding coding = JpegCoding::baseline);

// A valid PNG of `width` × `height` 8-bit grey pixels, all zero: a few hundred kilobytes
// that decode to width × height bytes and more. Made in well under a second.
std::string zero_png(int width, int height);

// Small files of formats GdkPixbuf decodes but the program does not show.
enum class ForeignFormat { gif, bmp, tiff, ico, ani, xpm, svg };
std::string foreign_picture(ForeignFormat format);

// Creates `folder` (and its parents) if needed and writes a dozen labelled demo pictures into
// it: landscape, portrait, square, panorama, small and large ones up to 6000×4000, JPEG and
// PNG, some JPEGs turned by EXIF orientation 3, 6 and 8. Files are named like
// "01-landscape-4000x3000.jpg" and "05-portrait-exif6.jpg". Returns false if any fails.
bool write_demo_set(const std::string& folder);

// Creates `folder` (and its parents) if needed and fills it with files a viewer must refuse
// or survive, named like pictures, between a few good pictures: empty, text, cut JPEGs
// (after 2 and 20 bytes, at half, just before the end), PNGs with a bad CRC, a header
// claiming 65535 × 65535 and 20000 × 20000 zeros, a JPEG frame claiming 65500 × 65500, a
// progressive JPEG of the most scans, damaged EXIF blocks, GIF, BMP, TIFF, ICO, ANI, XPM
// and SVG files named .jpg, and where the system has them a FIFO, a link to /dev/zero, a
// dangling link and a folder named .jpg. Returns false if any fails.
bool write_hostile_set(const std::string& folder);

// Frees the font caches that cairo and fontconfig keep after the labelled style has drawn
// text, so a leak checker at exit sees nothing of theirs. Call it at most at the end of a
// program, when no other thread is drawing.
void release_font_caches();

// The bytes of an RGB ICC profile with D65 white, the primaries given as CIE xy (red,
// green, blue) and a pure power `gamma` (1.0: linear light), made with lcms2.
struct Primaries {
  double red_x, red_y, green_x, green_y, blue_x, blue_y;
};
inline constexpr Primaries srgb_primaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
inline constexpr Primaries adobe_rgb_primaries{0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
std::vector<std::uint8_t> rgb_icc_profile(double gamma,
                                          const Primaries& primaries = srgb_primaries);

}  // namespace vitrine::maker
