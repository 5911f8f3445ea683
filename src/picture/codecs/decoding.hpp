// Turning the bytes of a picture file into an upright picture held at the size it will be
// shown at. The format is told by the first bytes, never by the file's name, and the
// picture is read by the codec of that format (codec.hpp) among those the caller gives:
// JPEG and PNG in every process, WebP, HEIF/AVIF and JPEG XL where the caller has their
// codecs (codec_set.hpp); everything else is refused. The header is read first, so the
// full upright size is known before any pixel is decoded, and the picture is decoded at
// the smallest scale its codec has that still covers every size it will be shown at
// (decode_scale.hpp). A picture shown as stored, not turned, whose sizes are all one
// linear step from its decoded rows is scaled as the rows come (image_rows.hpp), where its
// codec hands them over so, and never held whole. Any other is decoded whole, and one
// that is not shown at the size it is decoded at is decoded, and turned, in the process's
// own memory and scaled from there: only its shown sizes are made in the memory images are
// given (display_image.hpp), which a decoding helper hands to the program.
//
// Nothing here logs, and nothing is kept between calls, so it can run on any thread at
// once. (Some codecs' libraries write complaints of their own to the standard error
// stream; the decoding helper silences it.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/codecs/codec_set.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/file_bytes.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// What a file's header tells before its pixels are decoded.
struct PictureHeader {
  PictureFormat format;
  Size stored;      // as stored in the file
  int orientation;  // EXIF orientation, 1..8; 1 when none (PNG: always 1)
  Size upright;     // the size the picture is shown at full size, once turned
};

// The header of the picture in `bytes`, read by its codec among `codecs` without decoding
// any pixel. None when the bytes are of no format `codecs` reads, the header cannot be
// read, or a side is beyond the program's limit.
std::optional<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes,
                                                 const CodecSet& codecs = CodecSet::standard());

// ShownSizes (picture.hpp): sizes with a side below 1 are ignored; a size beyond the
// limits for decoded pixels fails the decoding.

// Decodes the picture in `bytes` and stands it upright. When `shown_sizes` names sizes,
// the picture holds exactly the largest of them (or, where one is the very size it was
// decoded at, reduced towards them, or larger on a side, its pixels as decoded) plus a copy
// scaled to each size exactly, which its scaled() hands out without further work;
// otherwise it holds the whole picture. Its size() is always the full upright size. A
// JPEG that ends early shows what could be decoded. Fails with
//  - not_a_picture: the first bytes are those of no format `codecs` reads (no bytes at all
//    included);
//  - too_large: the picture passes the program's limits (a side above 32767 pixels, more
//    than 512 MiB of decoded pixels, a progressive JPEG of more than 100 scans), or memory
//    for it cannot be had;
//  - decoder_error: a picture damaged beyond decoding, such as one cut inside its header.
LoadResult decode_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes,
                        const CodecSet& codecs = CodecSet::standard());

// decode_bytes, with JPEG's and PNG's codecs, on the content of the file at `path`, read
// safely and piece by piece as decoding goes on: only regular files, at most 256 MiB, never
// blocking on a FIFO or device, never changing the file. Fails as decode_bytes does, and also with
//  - missing: nothing at `path`, a dangling symbolic link included;
//  - unreadable: something at `path` that cannot be opened or read: no permission, a
//    folder, a FIFO, a device, a read error;
//  - too_large: a file of more than 256 MiB.
LoadResult decode_file(const std::string& path, const ShownSizes& shown_sizes = {});

// decode_file on a file already open, from where `file` stands: its start for one just
// opened; with `codecs` as for decode_bytes.
LoadResult decode_open_file(FileReader& file, const ShownSizes& shown_sizes,
                            const CodecSet& codecs = CodecSet::standard());

}  // namespace vitrine
