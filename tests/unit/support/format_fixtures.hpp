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
// An animated WebP of two frames: all green, then all blue.
Bytes animated_webp();
// HEIC (HEVC) or AVIF (AV1), lossy at quality 90, with its irot/imir boxes saying
// `orientation` (EXIF numbering; libheif writes them).
Bytes heif_quarters(const QuarterSpec& spec, bool avif, int orientation = 1);
// JPEG XL, lossless, in sRGB.
Bytes jxl_quarters(const QuarterSpec& spec);

}  // namespace vitrine::testing
