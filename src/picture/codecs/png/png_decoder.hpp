// PNG decoding with libspng: the header on its own, then the whole picture, reduced by
// whole blocks where it is shown smaller, within the program's limits. The PNG codec of the
// decoding module (codec.hpp); silent and safe to use from any thread, one decoder per
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "picture/codecs/codec.hpp"
#include "picture/codecs/decode_scale.hpp"
#include "picture/colour.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_rows.hpp"
#include "support/file_bytes.hpp"

struct spng_ctx;

namespace vitrine {

class PngRowTaker;  // what becomes of each decoded row (png_decoder.cpp)

// The PNG decoder for the file `input` reads; a CodecMaker.
std::unique_ptr<Codec> make_png_codec(const CodecInput& input);

class PngDecoder final : public Codec {
 public:
  // Reads from `bytes`, which must outlive the decoder.
  explicit PngDecoder(std::span<const std::uint8_t> bytes);
  // Reads `head`, the bytes already taken from `file`, then the rest of `file` as decoding
  // goes on. Both must outlive the decoder.
  PngDecoder(FileReader& file, std::span<const std::uint8_t> head);
  ~PngDecoder() override;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Reads the image header. False when the bytes are no PNG libspng can read or a side is
  // above the program's limit; failure() then says which. Call once, before the rest.
  bool read_header() override;

  // After read_header: the size as stored. A PNG has no orientation of its own: GdkPixbuf's
  // loader reports none, so it always shows as stored.
  PictureFormat format() const override { return PictureFormat::png; }
  Size stored_size() const override { return m_size; }

  // After read_header: decodes the whole picture straight into a cairo image made in
  // `memory`, row by row (all at once when interlaced): translucent when the PNG has an
  // alpha channel or a transparency chunk, opaque otherwise. 16-bit samples keep their
  // high byte, and no gamma is applied, as with GdkPixbuf's PNG loader. Null when the
  // pixels would pass the program's memory limit or on any decoding error, a truncated
  // file included; failure() then says which. Call at most once.
  //
  // With `reduction` above 1 a picture that is not interlaced comes reduced: each block
  // of `reduction` × `reduction` pixels (fewer at the right and bottom edges) becomes one
  // pixel, their average, as the rows arrive, so that no more than the reduced picture and
  // one row of sums is ever held. An interlaced picture comes whole.
  DisplayImage decode(int reduction = 1, ImageMemory memory = ImageMemory::given);
  // As decode() for a picture that is not interlaced, in two steps: start_rows, then
  // read_rows handing the rows, reduced, to `rows` one at a time as they come. Each is
  // false when decode() would give null, and start_rows for an interlaced picture.
  bool start_rows(int reduction);
  bool read_rows(RowSink& rows);

  // As a codec: reduced by png_reduction of the sizes shown, an interlaced picture whole,
  // its rows handed over one at a time where it is not interlaced.
  std::optional<Size> decoded_size(std::span<const Size> shown) override;
  DisplayImage decode_whole(std::span<const Size> shown, ImageMemory memory) override;
  std::optional<RowLayout> row_layout(std::span<const Size> shown) override;
  bool start_rows(std::span<const Size> shown) override;
  bool read_rows(ScaledRows& rows) override;

  // After read_header: the size decode(reduction) gives a picture that is not interlaced.
  Size reduced_size(int reduction) const;
  // After read_header: how decode() lays the picture out; none when it cannot be decoded
  // within the limits, failure() then saying why.
  struct Layout {
    Opacity opacity;
    bool interlaced;
  };
  std::optional<Layout> layout();

  // Why the last step failed: `too_large` when it met one of the program's limits (a
  // side, a chunk's size, decoded pixels, memory), `decoder_error` when the data is
  // damaged or ends early.
  LoadFailure failure() const override { return m_failure; }

  // After read_header: the colours the file says its pixels are in: its iCCP profile, else
  // for a gAMA (with or without cHRM) that differs from sRGB's a profile made from them;
  // null for sRGB (an sRGB chunk, none of these chunks, or a profile that cannot be used).
  ProfileRef colour_profile() const override;

 private:
  struct FileInput;
  // libspng's read callback for a file: exactly `length` bytes, or the end of the data.
  static int read_from_file(spng_ctx* context, void* input, void* destination, std::size_t length);
  // Notes why a step failed, from libspng's error code, and gives false.
  bool fail(int error);
  // read_rows with the rows taken by `taker` on another thread as this one decodes them;
  // none when that thread cannot be had (nothing is read then).
  std::optional<bool> read_rows_beside(PngRowTaker& taker, std::size_t row_length);

  spng_ctx* m_context;  // owned; null when it could not be made
  std::span<const std::uint8_t> m_bytes;
  std::unique_ptr<FileInput> m_file;  // when reading from a file
  Size m_size;
  // Set by start_rows, for read_rows.
  int m_reduction = 1;
  Opacity m_rows_opacity = Opacity::opaque;
  LoadFailure m_failure = LoadFailure::decoder_error;
};

}  // namespace vitrine
