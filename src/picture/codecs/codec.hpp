// The decoders of the formats beyond JPEG and PNG (WebP, HEIF and AVIF, JPEG XL), as the
// decoding module sees them. Their libraries are the least proven code the program could
// run, so only the decoding helper links them and installs them here; the program itself
// never reads these formats.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "picture/colour.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// One picture file held whole in memory, decoded in steps: its header, then its pixels.
class FormatCodec {
 public:
  virtual ~FormatCodec() = default;

  // Reads what the file says before its pixels. False when the bytes are no picture the
  // library can read or a side is beyond the program's limit; failure() then says which.
  // Call once, before the rest.
  virtual bool read_header() = 0;
  // After read_header: the size the library gives the picture, turned as the format itself
  // turns it (a HEIF's rotation, a JPEG XL's orientation).
  virtual Size stored_size() const = 0;
  // After read_header: the EXIF orientation still to be applied (1 when none), for formats
  // whose container leaves turning to the viewer.
  virtual int orientation() const { return 1; }
  // After read_header: when the photo was taken, from its EXIF data.
  virtual std::optional<std::string> taken_date() const { return std::nullopt; }
  // After read_header: the colours of the pixels decode() gives; null for sRGB.
  virtual ProfileRef colour_profile() const = 0;
  // After read_header: the size decode(`size`) gives the picture: `size` (at most
  // stored_size()) where the library scales as it decodes, else stored_size().
  virtual Size decoded_size(Size size) const = 0;
  // After read_header: the first (or only) frame, at decoded_size(`size`), its pixels made
  // in `memory`. Translucent only when the picture has alpha. Null on any error, failure()
  // then saying which. Call at most once.
  virtual DisplayImage decode(Size size, ImageMemory memory) = 0;
  // Why the last step failed: too_large for the program's limits and memory,
  // decoder_error for damaged or cut data.
  virtual LoadFailure failure() const = 0;
};

// Makes the codec for a file of `format` whose bytes are `bytes`, which outlive it; null
// for a format it does not decode.
using CodecMaker = std::unique_ptr<FormatCodec> (*)(PictureFormat format,
                                                    std::span<const std::uint8_t> bytes);

// Installs the codecs of the formats beyond JPEG and PNG; once, before any decoding, in the
// process that is to read them.
void install_format_codecs(CodecMaker make);

}  // namespace vitrine
