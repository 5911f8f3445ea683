#include "picture/codecs/jpeg/jpeg_parts.hpp"

#include <cstdint>
#include <memory>

#include "picture/load_result.hpp"
#include "support/two_threads.hpp"

namespace vitrine {
namespace {

// Below this many stored pixels a picture decodes in a few milliseconds, and a second
// decoder (a thread, the header read again) would win too little of that.
constexpr std::int64_t pixels_worth_a_second_decoder = 4'000'000;

// The share of the rows the first decoder reads, in percent. The second one pays for the
// entropy decoding of them all, so the first takes more: measured on a 6000×4000 photo
// decoded at 3/8 and scaled as its rows came, 70 % evened their times out.
constexpr int upper_share_percent = 70;

// A second decoder of `decoder`'s picture, its output started as `decoder`'s was; null
// where one would not help or cannot be had.
std::unique_ptr<JpegDecoder> second_decoder(const JpegDecoder& decoder, int eighths) {
  const Size stored = decoder.stored_size();
  if (std::int64_t{stored.width} * stored.height < pixels_worth_a_second_decoder ||
      !decoder.single_scan() || !has_two_cores())
    return nullptr;
  std::unique_ptr<JpegDecoder> second = decoder.twin();
  if (!second || !second->read_header()) return nullptr;
  // The file read anew may have been rewritten since: the second decoder writes rows of
  // the size it reads, so it must read the very picture the first one does.
  if (!second->output_size(eighths) || !second->same_output(decoder) ||
      !second->start_rows(eighths))
    return nullptr;
  return second;
}

int lower_part_first_row(int height) {
  return static_cast<int>(std::int64_t{height} * upper_share_percent / 100);
}

// Rows [0, upper_end) by `decoder` into `upper` and, on a thread of its own at the same
// time, rows [lower_first, end) by `second` into `lower`.
std::optional<LoadFailure> read_two_parts(JpegDecoder& decoder, RowSink& upper, int upper_end,
                                          JpegDecoder& second, RowSink& lower, int lower_first,
                                          int end) {
  bool upper_read = false;
  bool lower_read = false;
  run_at_once([&] { upper_read = decoder.read_rows(upper, 0, upper_end); },
              [&] { lower_read = second.read_rows(lower, lower_first, end); });
  if (!upper_read) return decoder.failure();
  if (const std::optional<FileError> error = second.own_read_error())
    return load_failure_of(*error);
  if (!lower_read) return second.failure();
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> read_in_parts(JpegDecoder& decoder, JpegDecoder& second, Size decoded,
                                         int first, ScaledRows& rows) {
  ScaledRows lower(rows, first, jpeg_rows_at_once);
  if (!lower.ok()) return LoadFailure::too_large;
  if (const std::optional<LoadFailure> failure =
          read_two_parts(decoder, rows, rows.rows_needed(), second, lower, first, decoded.height))
    return failure;
  if (lower.images().empty()) return LoadFailure::too_large;
  return std::nullopt;
}

std::optional<LoadFailure> read_in_parts(JpegDecoder& decoder, JpegDecoder& second, Size decoded,
                                         int first, WholeImageRows& rows) {
  // The rows of one image go straight to their places, whichever decoder reads them.
  return read_two_parts(decoder, rows, first, second, rows, first, decoded.height);
}

namespace {

template <typename Rows>
std::optional<LoadFailure> read_all(JpegDecoder& decoder, int eighths, Size decoded, Rows& rows) {
  if (const std::unique_ptr<JpegDecoder> second = second_decoder(decoder, eighths))
    return read_in_parts(decoder, *second, decoded, lower_part_first_row(decoded.height), rows);
  if (!decoder.read_rows(rows)) return decoder.failure();
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> read_jpeg_rows(JpegDecoder& decoder, int eighths, Size decoded,
                                          ScaledRows& rows) {
  return read_all(decoder, eighths, decoded, rows);
}

std::optional<LoadFailure> read_jpeg_rows(JpegDecoder& decoder, int eighths, Size decoded,
                                          WholeImageRows& rows) {
  return read_all(decoder, eighths, decoded, rows);
}

}  // namespace vitrine
