// JPEG decoding with libjpeg-turbo: the header on its own, then the pixels at a reduced
// scale of eighths, within the program's limits, a large picture in two parts at once
// (jpeg_parts.hpp). The JPEG codec of the decoding module (codec.hpp); silent and safe to
// use from any thread, one decoder per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/codecs/codec.hpp"
#include "picture/codecs/decode_scale.hpp"
#include "picture/codecs/jpeg/jpeg_parts.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_rows.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {

// The JPEG decoder for the file `input` reads; a CodecMaker.
std::unique_ptr<Codec> make_jpeg_codec(const CodecInput& input);

class JpegDecoder final : public Codec, public RowRangeDecoder {
 public:
  // Reads from `bytes`, which must outlive the decoder.
  explicit JpegDecoder(std::span<const std::uint8_t> bytes);
  // Reads `head`, the bytes already taken from `file`, then the rest of `file` as decoding
  // goes on. Both must outlive the decoder. A read error ends the data there.
  JpegDecoder(FileReader& file, std::span<const std::uint8_t> head);
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the markers up to the first scan. False when the bytes are no JPEG libjpeg can
  // read, the colour space is not one the program shows, or a side is above the
  // program's limit; failure() then says which. Call once, before the rest.
  bool read_header() override;

  // After read_header: the size as stored and the EXIF orientation (1 when none).
  PictureFormat format() const override { return PictureFormat::jpeg; }
  Size stored_size() const override;
  int orientation() const override;
  // After read_header: when the photo was taken, "YYYY:MM:DD HH:MM:SS" as its EXIF
  // DateTimeOriginal says (see read_taken_date); none when no EXIF block tells.
  std::optional<std::string> taken_date() const override;
  // After read_header: the ICC profile the file carries, empty when none. A CMYK picture's
  // CMYK profile is used by decode() itself, which then gives sRGB.
  std::vector<std::uint8_t> icc_profile() const;
  // After read_header: the RGB profile of icc_profile(); null for none, for one that cannot
  // be used, and for a CMYK picture's.
  ProfileRef colour_profile() const override;

  // After read_header: decodes the picture at `eighths`/8 of its stored size (1..8),
  // as stored (not turned), straight into an opaque cairo image: libjpeg writes the
  // pixels in cairo's order, CMYK pictures are converted row by row. Null when the pixels would
  // pass the program's memory limits, when a progressive picture has too many scans, or on a
  // decoding error; failure() then says which. Data missing at the end of the file
  // leaves the rest of the picture grey, as libjpeg decodes it. Call at most once. One
  // decoder reads every row.
  DisplayImage decode(int eighths);
  // As decode() in two steps: start_rows, in which libjpeg takes its working memory, then
  // read_rows handing the output rows from `first` to `end` (`end` excluded) to `rows` as
  // they come, at most jpeg_rows_at_once at a time: the rows above are skipped, which costs
  // their entropy decoding and nothing else, and those below are not read. Each is false
  // when decode() would give null; a decoder reading a file of its own (a twin) also fails
  // when that reading failed, failure() then saying why. Call read_rows at most once.
  bool start_rows(int eighths);
  bool read_rows(RowSink& rows, int first, int end) override;

  // As a codec: at jpeg_scale_eighths of the sizes shown, a large picture in two parts at
  // once where a second decoder pays (jpeg_parts.hpp).
  std::optional<Size> decoded_size(std::span<const Size> shown) override;
  DisplayImage decode_whole(std::span<const Size> shown, ImageMemory memory) override;
  std::optional<RowLayout> row_layout(std::span<const Size> shown) override;
  bool start_rows(std::span<const Size> shown) override;
  bool read_rows(ScaledRows& rows) override;

  // A second decoder of the same picture, reading it from its start on its own, for
  // another thread to decode other rows of it at the same time; null when the file cannot
  // be read twice at once. Its read_header and the rest are still to be called.
  std::unique_ptr<JpegDecoder> twin() const;
  // After output_size for both: whether this decoder gives rows of the same size and
  // colour space as `other`, from a picture of the same stored size.
  bool same_output(const JpegDecoder& other) const;
  // After read_header: whether the picture is one scan, decoded as it is read. Rows of a
  // picture of several scans (progressive ones) can only be had once every scan is in.
  bool single_scan() const;
  // Why a twin's own reading of its file failed; none while it has not (or for a decoder
  // reading the caller's file, which tells that itself).
  std::optional<FileError> own_read_error() const;
  // After read_header: the size decode(eighths) gives; none where decode() would fail for
  // it before reading any pixel, failure() then saying why.
  std::optional<Size> output_size(int eighths);

  // Why the last step failed: `too_large` when it met one of the program's limits (a
  // side, decoded pixels, libjpeg's working memory, progressive scans), `decoder_error`
  // when the data is damaged or of a kind the program does not show, and for a twin, why
  // its own reading of its file failed.
  LoadFailure failure() const override;

 private:
  explicit JpegDecoder(FileReader&& own_file);
  // The scale in eighths for the sizes shown.
  int eighths_for(std::span<const Size> shown) const;
  // After start_rows: a second decoder of the picture, its output started as this one's,
  // where one would help and can be had; null otherwise.
  std::unique_ptr<JpegDecoder> second_decoder() const;
  // After start_rows: every row into `rows`, in two parts at once where a second decoder
  // pays.
  template <typename Rows>
  bool read_all_rows(Rows& rows);

  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace vitrine
