// Pictures of the formats beyond JPEG and PNG, made in memory by their own libraries'
// encoders: four coloured quarters (red top left, green top right, blue bottom left, white
// bottom right), so that colours, size and turning can be told from the decoded pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace vitrine::testing {

struct QuarterSpec {
  int width = 64;
  int height = 48;
  // The bottom half fully transparent.
  bool alpha = false;
};

using Bytes = std::vector<std::uint8_t>;

// The quarters as 8-bit RGB or RGBA samples, rows tightly packed.
Bytes quarter_samples(const QuarterSpec& spec);

// WebP, lossy (quality 95) or lossless; with `exif_orientation` above 0, an EXIF chunk
// recording it. Empty when the encoder fails.
Bytes webp_quarters(const QuarterSpec& spec, bool lossless, int exif_orientation = 0);
// `webp` with an EXIF chunk of `exif` and an ICCP chunk of `icc`, each when not empty.
Bytes webp_with_chunks(const Bytes& webp, const Bytes& exif, const Bytes& icc);
// An animated WebP of two frames: all green, then all blue.
Bytes animated_webp();
struct HeifExtras {
  // Its irot/imir boxes saying this (EXIF numbering; libheif writes them).
  int orientation = 1;
  // Colour primaries named in its nclx box (1: BT.709, as sRGB; 12: Display P3).
  int nclx_primaries = 1;
  // An EXIF block (a JPEG APP1 payload) to carry; none when empty.
  Bytes exif = {};
};
// HEIC (HEVC) or AVIF (AV1), lossy at quality 90.
Bytes heif_quarters(const QuarterSpec& spec, bool avif, const HeifExtras& extras = {});
// JPEG XL, lossless, in sRGB or in Display P3.
Bytes jxl_quarters(const QuarterSpec& spec, bool display_p3 = false);

struct JxlSolidSpec {
  int level = 128;  // every sample
  bool grey = false;  // one colour channel
  bool lossless = false;
  Bytes icc = {};  // an ICC profile to carry instead of naming sRGB (RGB only)
};
// A JPEG XL of 32 × 32 pixels of one grey level.
Bytes jxl_solid(const JxlSolidSpec& spec);

}  // namespace vitrine::testing
