// Decoding a large JPEG in two parts at once, on two threads. libjpeg reads a scan from
// its start only, one row after another, so the entropy decoding of a JPEG cannot be
// shared out; what comes after it can (the inverse DCTs, the colour conversion, the
// scaling), and for a large photo decoded at a reduced scale that is about a third of
// the work. A second decoder of the same file skips the upper rows, which costs it their
// entropy decoding alone, and decodes the lower ones while the first decodes the upper.
#pragma once

#include <optional>

#include "picture/pixels/image_rows.hpp"
#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/load_result.hpp"

namespace vitrine {

// Reads every row of `decoder`, whose output of `decoded` pixels was started with
// start_rows(eighths), into `rows`: in two parts at once when the picture is one scan and
// large enough for a second decoder to pay, and the file can be read twice; all by
// `decoder` otherwise. The pixels are the same either way. Gives why it failed, or none.
std::optional<LoadFailure> read_jpeg_rows(JpegDecoder& decoder, int eighths, Size decoded,
                                          ScaledRows& rows);
std::optional<LoadFailure> read_jpeg_rows(JpegDecoder& decoder, int eighths, Size decoded,
                                          WholeImageRows& rows);

// The steps of the above, for a given `second` decoder of the same picture (its output
// started as `decoder`'s) and the first row of the part it reads, `first`, within the
// picture's `decoded` rows: `decoder` reads the rows above it into `rows`, while `second`
// reads the rest on another thread at the same time, into a sink of its own for the scaled
// rows, into `rows` itself for the picture whole.
std::optional<LoadFailure> read_in_parts(JpegDecoder& decoder, JpegDecoder& second, Size decoded,
                                         int first, ScaledRows& rows);
std::optional<LoadFailure> read_in_parts(JpegDecoder& decoder, JpegDecoder& second, Size decoded,
                                         int first, WholeImageRows& rows);

}  // namespace vitrine
