#include "picture/codecs/jpeg/jpeg_parts.hpp"

#include <cstdint>

#include "support/two_threads.hpp"

namespace vitrine {
namespace {

// The share of the rows the first decoder reads, in percent. The second one pays for the
// entropy decoding of them all, so the first takes more: measured on a 6000×4000 photo
// decoded at 3/8 and scaled as its rows came, 70 % evened their times out.
constexpr int upper_share_percent = 70;

int lower_part_first_row(int height) {
  return static_cast<int>(std::int64_t{height} * upper_share_percent / 100);
}

// Rows [0, upper_end) by `decoder` into `upper` and, on a thread of its own at the same
// time, rows [lower_first, end) by `second` into `lower`.
std::optional<LoadFailure> read_two_parts(RowRangeDecoder& decoder, RowSink& upper, int upper_end,
                                          RowRangeDecoder& second, RowSink& lower, int lower_first,
                                          int end) {
  bool upper_read = false;
  bool lower_read = false;
  run_at_once([&] { upper_read = decoder.read_rows(upper, 0, upper_end); },
              [&] { lower_read = second.read_rows(lower, lower_first, end); });
  if (!upper_read) return decoder.failure();
  if (!lower_read) return second.failure();
  return std::nullopt;
}

template <typename Rows>
std::optional<LoadFailure> read_all(RowRangeDecoder& decoder, RowRangeDecoder* second, Size decoded,
                                    Rows& rows) {
  if (second)
    return read_in_parts(decoder, *second, decoded, lower_part_first_row(decoded.height), rows);
  if (!decoder.read_rows(rows, 0, decoded.height)) return decoder.failure();
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> read_in_parts(RowRangeDecoder& decoder, RowRangeDecoder& second,
                                         Size decoded, int first, ScaledRows& rows) {
  ScaledRows lower(rows, first, jpeg_rows_at_once);
  if (!lower.ok()) return LoadFailure::too_large;
  if (const std::optional<LoadFailure> failure =
          read_two_parts(decoder, rows, rows.rows_needed(), second, lower, first, decoded.height))
    return failure;
  if (lower.images().empty()) return LoadFailure::too_large;
  return std::nullopt;
}

std::optional<LoadFailure> read_in_parts(RowRangeDecoder& decoder, RowRangeDecoder& second,
                                         Size decoded, int first, WholeImageRows& rows) {
  // The rows of one image go straight to their places, whichever decoder reads them.
  return read_two_parts(decoder, rows, first, second, rows, first, decoded.height);
}

std::optional<LoadFailure> read_jpeg_rows(RowRangeDecoder& decoder, RowRangeDecoder* second,
                                          Size decoded, ScaledRows& rows) {
  return read_all(decoder, second, decoded, rows);
}

std::optional<LoadFailure> read_jpeg_rows(RowRangeDecoder& decoder, RowRangeDecoder* second,
                                          Size decoded, WholeImageRows& rows) {
  return read_all(decoder, second, decoded, rows);
}

}  // namespace vitrine
