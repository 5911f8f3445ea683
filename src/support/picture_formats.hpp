// The picture formats the program knows, the file-name extensions that name each, and the
// choice of formats a show takes: JPEG and PNG unless more are asked for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vitrine {

// heif covers HEIC and AVIF alike: both are read through libheif.
enum class PictureFormat : std::uint8_t { jpeg, png, webp, heif, jxl };

// A set of formats, small enough to pass by value and to send as one byte.
class FormatSet {
 public:
  constexpr FormatSet() = default;
  constexpr FormatSet(std::initializer_list<PictureFormat> formats) {
    for (PictureFormat format : formats) m_bits |= bit(format);
  }
  // What a show takes unless asked otherwise: JPEG and PNG.
  static constexpr FormatSet standard() { return {PictureFormat::jpeg, PictureFormat::png}; }
  static constexpr FormatSet all() {
    return {PictureFormat::jpeg, PictureFormat::png, PictureFormat::webp, PictureFormat::heif,
            PictureFormat::jxl};
  }
  // The set whose byte() is `bits`; none for a byte with bits of no format.
  static std::optional<FormatSet> from_byte(std::uint8_t bits) {
    if (bits & ~all().m_bits) return std::nullopt;
    FormatSet set;
    set.m_bits = bits;
    return set;
  }

  constexpr bool has(PictureFormat format) const { return (m_bits & bit(format)) != 0; }
  constexpr bool empty() const { return m_bits == 0; }
  // Whether it holds a format beyond JPEG and PNG.
  constexpr bool beyond_standard() const { return (m_bits & ~standard().m_bits) != 0; }
  constexpr std::uint8_t byte() const { return m_bits; }
  constexpr bool operator==(const FormatSet&) const = default;

 private:
  static constexpr std::uint8_t bit(PictureFormat format) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(format));
  }
  std::uint8_t m_bits = 0;
};

// The format whose files end in `extension` (the text after the last dot, in any ASCII
// letter case): jpg and jpeg; png; webp; heic, heif, hif and avif; jxl. None for others.
std::optional<PictureFormat> format_of_extension(std::string_view extension);

// A comma-separated list of format names: jpeg (or jpg), png, webp, heif (or heic or avif:
// the same), jxl, or all. None when the list is empty or names anything else; a name given twice
// counts once.
std::optional<FormatSet> parse_formats(std::string_view list);

// The set written as parse_formats reads it, names in the order above.
std::string format_names(FormatSet formats);

}  // namespace vitrine
