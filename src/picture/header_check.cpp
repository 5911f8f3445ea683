#include "picture/header_check.hpp"

#include <vector>

#include "picture/decoding.hpp"
#include "picture/format_signature.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {

namespace {

// Enough for the header of nearly every picture: the size comes after the EXIF block and
// any other leading segments, which rarely reach this far.
constexpr std::size_t header_bytes = std::size_t{1} << 20;
constexpr std::size_t most_bytes = std::size_t{256} << 20;

}  // namespace

bool reads_as_picture(const std::string& path, FormatSet formats) {
  Expected<FileReader, FileError> reader = FileReader::open(path, most_bytes);
  if (!reader) return false;
  std::vector<std::uint8_t> start(header_bytes);
  std::size_t filled = 0;
  while (filled < start.size()) {
    const Expected<std::size_t, FileError> read = reader->read(std::span(start).subspan(filled));
    if (!read) return false;
    if (*read == 0) break;
    filled += *read;
  }
  const std::span<const std::uint8_t> head = std::span(start).first(filled);
  if (read_picture_header(head)) return true;
  if (const std::optional<PictureFormat> format = format_of_content(head);
      format && *format != PictureFormat::jpeg && *format != PictureFormat::png)
    return formats.has(*format);
  // A header further in: the whole file, as the decoder would read it.
  if (filled < start.size()) return false;
  const Expected<FileBytes, FileError> whole = read_file_bytes(path, most_bytes);
  return whole && read_picture_header(whole->bytes());
}

}  // namespace vitrine
