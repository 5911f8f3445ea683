// Decoding a large JPEG in two parts at once, on two threads. libjpeg reads a scan from
// its start only, one row after another, so the entropy decoding of a JPEG cannot be
// shared out; what comes after it can (the inverse DCTs, the colour conversion, the
// scaling), and for a large photo decoded at a reduced scale that is about a third of
// the work. A second decoder of the same file skips the upper rows, which costs it their
// entropy decoding alone, and decodes the lower ones while the first decodes the upper.
// The JPEG decoder (jpeg_decoder.hpp) decides whether a second decoder pays and makes it;
// here the two read their parts.
#pragma once

#include <optional>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "picture/pixels/image_rows.hpp"

namespace vitrine {

// The most rows a decoder of a JPEG asks a RowSink for at once.
inline constexpr int jpeg_rows_at_once = 4;

// A decoder of the picture, its output started, as the reading of one part sees it: it asks
// its sink for at most jpeg_rows_at_once rows at a time.
class RowRangeDecoder {
 public:
  // Reads the output rows from `first` to `end` (`end` excluded) into `rows`: the rows above
  // are skipped, those below are not read. False when it failed, failure() then saying why.
  virtual bool read_rows(RowSink& rows, int first, int end) = 0;
  virtual LoadFailure failure() const = 0;

 protected:
  ~RowRangeDecoder() = default;
};

// Reads every row of the picture, `decoded` pixels, into `rows`: by `decoder` alone when
// `second` is null, else in two parts at once, `second` being a second decoder of the same
// picture, its output started as `decoder`'s. The pixels are the same either way. Gives why
// it failed, or none.
std::optional<LoadFailure> read_jpeg_rows(RowRangeDecoder& decoder, RowRangeDecoder* second,
                                          Size decoded, ScaledRows& rows);
std::optional<LoadFailure> read_jpeg_rows(RowRangeDecoder& decoder, RowRangeDecoder* second,
                                          Size decoded, WholeImageRows& rows);

// The steps of the above, for a given `second` decoder and the first row of the part it
// reads, `first`, within the picture's `decoded` rows: `decoder` reads the rows above it
// into `rows`, while `second` reads the rest on another thread at the same time, into a
// sink of its own for the scaled rows, into `rows` itself for the picture whole.
std::optional<LoadFailure> read_in_parts(RowRangeDecoder& decoder, RowRangeDecoder& second,
                                         Size decoded, int first, ScaledRows& rows);
std::optional<LoadFailure> read_in_parts(RowRangeDecoder& decoder, RowRangeDecoder& second,
                                         Size decoded, int first, WholeImageRows& rows);

}  // namespace vitrine
