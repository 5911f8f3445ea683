#include "picture/codecs/header_check.hpp"

#include <algorithm>
#include <vector>

#include "picture/codecs/decoding.hpp"
#include "picture/codecs/format_signature.hpp"

namespace vitrine {

namespace {

// Enough for the header of nearly every picture: the size comes after the EXIF block and
// any other leading segments, which rarely reach this far.
constexpr std::size_t header_bytes = std::size_t{1} << 20;
constexpr std::size_t most_bytes = std::size_t{256} << 20;

// Fills `bytes` from `file` from `filled` on, up to its size or the file's end; false on
// a read error.
bool read_into(FileReader& file, std::vector<std::uint8_t>& bytes, std::size_t& filled) {
  while (filled < bytes.size()) {
    const Expected<std::size_t, FileError> read = file.read(std::span(bytes).subspan(filled));
    if (!read) return false;
    if (*read == 0) break;
    filled += *read;
  }
  return true;
}

}  // namespace

bool reads_as_picture(FileReader& file, FormatSet formats) {
  std::vector<std::uint8_t> start(header_bytes);
  std::size_t filled = 0;
  if (!read_into(file, start, filled)) return false;
  const std::span<const std::uint8_t> head = std::span(start).first(filled);
  if (read_picture_header(head)) return true;
  if (const std::optional<PictureFormat> format = format_of_content(head);
      format && *format != PictureFormat::jpeg && *format != PictureFormat::png)
    return formats.has(*format);
  // A header further in: the whole file, as the decoder would read it.
  if (filled < start.size()) return false;
  while (filled == start.size()) {
    if (start.size() > most_bytes) return false;
    start.resize(std::min(start.size() * 2, most_bytes + 1));
    if (!read_into(file, start, filled)) return false;
  }
  return read_picture_header(std::span(start).first(filled)).has_value();
}

bool reads_as_picture(const std::string& path, FormatSet formats) {
  Expected<FileReader, FileError> reader = FileReader::open(path, most_bytes);
  return reader && reads_as_picture(*reader, formats);
}

}  // namespace vitrine
