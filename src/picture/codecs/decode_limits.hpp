// The bounds within which the program decodes a picture file. Anything beyond them is
// refused before memory for it is taken, so a damaged or hostile file costs little.
#pragma once

#include <cstddef>

#include "picture/picture.hpp"

namespace vitrine {

inline constexpr std::size_t mebibyte = std::size_t{1} << 20;

// The most bytes read from one file.
inline constexpr std::size_t max_file_bytes = 256 * mebibyte;

// The longest side, in pixels, of a picture as stored.
inline constexpr int max_picture_side = 32767;

// The most bytes of decoded pixels, at the size actually decoded (a large JPEG decoded at
// a reduced scale needs only a part of its full size).
inline constexpr std::size_t max_pixel_bytes = 512 * mebibyte;

// The most memory libjpeg may use for its own work, such as the coefficients a
// progressive JPEG keeps for the whole picture.
inline constexpr std::size_t max_jpeg_work_bytes = 512 * mebibyte;

// Whether pixels of `size` are within the limits for decoded pixels: each side
// 1..max_picture_side and at most max_pixel_bytes of them.
inline bool within_limits(Size size) {
  return size.width >= 1 && size.height >= 1 && size.width <= max_picture_side &&
         size.height <= max_picture_side &&
         std::size_t(size.width) * std::size_t(size.height) * 4 <= max_pixel_bytes;
}

// The most scans a progressive JPEG may have.
inline constexpr int max_progressive_scans = 100;

// The most bytes of a picture's metadata the program reads: a colour profile, an EXIF block.
inline constexpr std::size_t max_metadata_bytes = 16 * mebibyte;

// The most bytes one PNG chunk and all of a PNG's kept chunks together may hold.
inline constexpr std::size_t max_png_chunk_bytes = 16 * mebibyte;
inline constexpr std::size_t max_png_chunk_cache_bytes = 64 * mebibyte;

}  // namespace vitrine
