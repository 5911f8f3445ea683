/*
 * Turns text into picture formats and back by walking small constant tables. Extensions match in
 * any ASCII letter case, but names in a list must match exactly, so "JPG" works as an extension
 * and fails in a list. A non-empty set written by format_names is read back by parse_formats as
 * the same set; the empty set gives empty text, which parse_formats refuses.
 */
#include "support/picture_formats.hpp"

#include <array>
#include <utility>

namespace vitrine {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `lower` must already be lower case. The size check keeps lower[i] in
// range.
bool equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

constexpr std::array<std::pair<std::string_view, PictureFormat>, 9> extensions{{
    {"jpg", PictureFormat::jpeg},
    {"jpeg", PictureFormat::jpeg},
    {"png", PictureFormat::png},
    {"webp", PictureFormat::webp},
    {"heic", PictureFormat::heif},
    {"heif", PictureFormat::heif},
    {"hif", PictureFormat::heif},
    {"avif", PictureFormat::heif},
    {"jxl", PictureFormat::jxl},
}};

// Each format's own name, in the order of PictureFormat, as format_names writes it.
constexpr std::array<std::string_view, 5> written_names{"jpeg", "png", "webp", "heif", "jxl"};

// The names parse_formats takes: each format's own, and the extensions people know them by.
constexpr std::array<std::pair<std::string_view, PictureFormat>, 8> names{{
    {"jpeg", PictureFormat::jpeg},
    {"jpg", PictureFormat::jpeg},
    {"png", PictureFormat::png},
    {"webp", PictureFormat::webp},
    {"heif", PictureFormat::heif},
    {"heic", PictureFormat::heif},
    {"avif", PictureFormat::heif},
    {"jxl", PictureFormat::jxl},
}};

}  // namespace

std::optional<PictureFormat> format_of_extension(std::string_view extension) {
  for (const auto& [name, format] : extensions)
    if (equal_ignoring_case(extension, name)) return format;
  return std::nullopt;
}

std::optional<FormatSet> parse_formats(std::string_view list) {
  std::uint8_t bits = 0;
  // "jpeg,heic" sets bit 0, then bit 3, giving 9; format_names writes that as "jpeg,heif".
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "all") {
      bits |= FormatSet::all().byte();
    } else {
      bool known = false;
      for (const auto& [each, format] : names) {
        if (name == each) {
          bits |= FormatSet{format}.byte();
          known = true;
        }
      }
      // One unknown name rejects the whole list. An empty name matches nothing either, so "",
      // "png," and "png,,jxl" all end here, as does "png, jxl" for its space.
      if (!known) return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // Cannot fail here: each bit came from a FormatSet.
  return FormatSet::from_byte(bits);
}

std::string format_names(FormatSet formats) {
  std::string text;
  for (std::size_t index = 0; index < written_names.size(); ++index) {
    if (!formats.has(static_cast<PictureFormat>(index))) continue;
    if (!text.empty()) text += ',';
    text += written_names[index];
  }
  return text;
}

}  // namespace vitrine
