// Turning the bytes of a picture file into an upright picture held at the size it will be
// shown at. The format is told by the first bytes, never by the file's name: JPEG through
// libjpeg-turbo, PNG through libspng, and where the codecs are installed and the caller
// allows them, WebP, HEIF/AVIF and JPEG XL (format_codec.hpp); everything else is
// refused. The header is read first, so the full upright size is known before any pixel is
// decoded, and a JPEG is decoded at a scale that still covers every size it will be shown
// at. A picture shown as stored, not turned, whose sizes are all one linear step from its
// decoded rows is scaled as the rows come (image_rows.hpp) and never held whole. Any other
// is decoded whole, and one that is not shown at the size it is decoded at is decoded, and
// turned, in the process's own memory and scaled from there: only its shown sizes are made
// in the memory images are given (display_image.hpp), which a decoding helper hands to the
// program.
//
// Nothing here logs, and nothing is kept between calls but the codecs installed once, so
// it can run on any thread at once. (Some codecs' libraries write complaints of their own
// to the standard error stream; the decoding helper silences it.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/file_bytes.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Whether pixels of `size` are within the program's limits for decoded pixels: each side
// 1..32767 and at most 512 MiB of them.
bool within_limits(Size size);

// What a file's header tells before its pixels are decoded.
struct PictureHeader {
  PictureFormat format;
  Size stored;      // as stored in the file
  int orientation;  // EXIF orientation, 1..8; 1 when none (PNG: always 1)
  Size upright;     // the size the picture is shown at full size, once turned
};

// The header of a JPEG or PNG in `bytes`, read without decoding any pixel. None when the
// bytes are neither, the header cannot be read, or a side is beyond the program's limit.
std::optional<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes);

// ShownSizes (picture.hpp): sizes with a side below 1 are ignored; a size beyond the
// limits for decoded pixels fails the decoding.

// The factor by which a PNG stored at `stored` pixels is reduced as it is decoded so that
// it still covers every size in `shown` on both sides: the largest such whole number, or
// 1 when none is larger or `shown` is empty.
int png_reduction(Size stored, std::span<const Size> shown);

// The scale, in eighths (1..8), at which a JPEG stored at `stored` pixels is decoded so
// that, once turned by `orientation`, it still covers every size in `shown` on both
// sides: the smallest such scale, or 8 when none is smaller or `shown` is empty. Sizes are
// those libjpeg decodes at: each side times the eighths over 8, rounded up.
int jpeg_scale_eighths(Size stored, int orientation, std::span<const Size> shown);

// Decodes the picture in `bytes` and stands it upright. When `shown_sizes` names sizes,
// the picture holds exactly the largest of them (or, where one is the very size it was
// decoded at, reduced towards them, or larger on a side, its pixels as decoded) plus a copy
// scaled to each size exactly, which its scaled() hands out without further work;
// otherwise it holds the whole picture. Its size() is always the full upright size. A
// JPEG that ends early shows what could be decoded. Fails with
//  - not_a_picture: the first bytes are those of no format allowed and decodable here (no
//    bytes at all included);
//  - too_large: the picture passes the program's limits (a side above 32767 pixels, more
//    than 512 MiB of decoded pixels, a progressive JPEG of more than 100 scans), or memory
//    for it cannot be had;
//  - decoder_error: a picture damaged beyond decoding, such as one cut inside its header.
//
// `formats` beyond JPEG and PNG are decoded only where their codecs are installed
// (format_codec.hpp); elsewhere, and when not in `formats`, they are not_a_picture.
LoadResult decode_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes,
                        FormatSet formats = FormatSet::standard());

// decode_bytes on the content of the file at `path`, read safely and piece by piece as
// decoding goes on: only regular files, at most 256 MiB, never blocking on a FIFO or
// device, never changing the file. Fails as decode_bytes does, and also with
//  - missing: nothing at `path`, a dangling symbolic link included;
//  - unreadable: something at `path` that cannot be opened or read: no permission, a
//    folder, a FIFO, a device, a read error;
//  - too_large: a file of more than 256 MiB.
LoadResult decode_file(const std::string& path, const ShownSizes& shown_sizes = {});

// decode_file on a file already open, from where `file` stands: its start for one just
// opened; with `formats` as for decode_bytes.
LoadResult decode_open_file(FileReader& file, const ShownSizes& shown_sizes,
                            FormatSet formats = FormatSet::standard());

}  // namespace vitrine
