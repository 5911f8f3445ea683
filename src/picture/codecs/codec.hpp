// The one seam between decoding (decoding.hpp) and the decoder of each format: what a
// codec reads a file from, the steps every codec takes (its header, then its pixels at the
// size it chooses for the sizes the picture is shown at), and how one is made. JPEG, PNG,
// WebP, HEIF/AVIF and JPEG XL are each a Codec; which of them a process has is its
// CodecSet (codec_set.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "picture/colour.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_rows.hpp"
#include "support/file_bytes.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Where a codec reads a picture file from: its bytes, held whole in memory, or an open file
// read as decoding goes on, whose first bytes are already taken from it. What it refers to
// must outlive the codec made from it.
class CodecInput {
 public:
  explicit CodecInput(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  CodecInput(FileReader& file, std::span<const std::uint8_t> head) : m_bytes(head), m_file(&file) {}

  // The whole file, or where file() is not null, the bytes already taken from its start.
  std::span<const std::uint8_t> bytes() const { return m_bytes; }
  // The file to read the rest from; null when bytes() are all of it. A read error ends the
  // data there, and the file remembers it for the caller.
  FileReader* file() const { return m_file; }

 private:
  std::span<const std::uint8_t> m_bytes;
  FileReader* m_file = nullptr;
};

// One picture file of one format, decoded in steps: its header, then its pixels, once.
// `shown` is always the upright sizes the picture is shown at, each within the limits and
// none twice (decoding.hpp); empty when it is wanted whole. Not for several threads at once.
class Codec {
 public:
  virtual ~Codec() = default;

  // Reads what the file says before its pixels. False when the bytes are no picture the
  // codec reads or a side is beyond the program's limit; failure() then says which. Call
  // once, before the rest.
  virtual bool read_header() = 0;

  // After read_header: the format, the size as stored (turned as the format itself turns
  // it: a HEIF's rotation, a JPEG XL's orientation), the EXIF orientation still to be
  // applied (1..8; 1 when none), when the photo was taken ("YYYY:MM:DD HH:MM:SS" as its
  // EXIF data says), and the colours of the pixels the codec gives (null for sRGB, also
  // where the profile the file carries cannot be used).
  virtual PictureFormat format() const = 0;
  virtual Size stored_size() const = 0;
  virtual int orientation() const { return 1; }
  virtual std::optional<std::string> taken_date() const { return std::nullopt; }
  virtual ProfileRef colour_profile() const = 0;

  // After read_header: the size, as stored, at which the codec decodes the picture for
  // `shown`: the smallest it can decode at that still covers each of them on both sides
  // once turned (a JPEG in eighths, a PNG reduced by whole blocks, a WebP by its library's
  // scaler to the size a PNG would be reduced to), the stored size where it cannot reduce
  // or `shown` is empty. None when the pixels would pass the program's limits even so,
  // failure() then saying why.
  virtual std::optional<Size> decoded_size(std::span<const Size> shown) = 0;

  // After read_header: the picture at decoded_size(shown), as stored (not turned), its
  // pixels made in `memory`; translucent only where the picture has alpha. Null on any
  // error, failure() then saying which.
  virtual DisplayImage decode_whole(std::span<const Size> shown, ImageMemory memory) = 0;

  // Instead of decode_whole, a codec that hands its rows over as it decodes them (JPEG, a
  // PNG not interlaced) decodes them into images scaled as the rows come, so that the
  // picture is never held whole. After read_header: how the rows of the picture at
  // decoded_size(shown) come; none where the codec gives it whole only (the default).
  struct RowLayout {
    Opacity opacity;
    int at_once;  // the most rows handed over at a time
  };
  virtual std::optional<RowLayout> row_layout(std::span<const Size> shown) {
    (void)shown;
    return std::nullopt;
  }
  // After row_layout gave one: start_rows takes the library's working memory, before any
  // memory for pixels is taken, and read_rows then hands every row to `rows` as it is
  // decoded. Each is false when the picture fails, failure() then saying why. Only a codec
  // whose row_layout gives one is asked.
  virtual bool start_rows(std::span<const Size> shown) {
    (void)shown;
    return false;
  }
  virtual bool read_rows(ScaledRows& rows) {
    (void)rows;
    return false;
  }

  // Why the last step failed: too_large for the program's limits and memory,
  // decoder_error for damaged or cut data, and for a codec that reads the file a second
  // time on its own, why that reading failed.
  virtual LoadFailure failure() const = 0;
};

// Makes the codec of one format for the file `input` reads; null when that file cannot be
// read as the codec needs it (read whole, for one whose library reads from memory), which
// the file then tells.
using CodecMaker = std::unique_ptr<Codec> (*)(const CodecInput& input);

}  // namespace vitrine
