/*
 * Compares the first bytes of a file with fixed signatures at fixed offsets and returns the format
 * of the first that matches, or none. Every comparison ends in one bounds-checked helper, so a
 * short head fails to match instead of being read past its end. No test reaches beyond byte 12.
 */
#include "picture/codecs/format_signature.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vitrine {
namespace {

bool has_at(std::span<const std::uint8_t> head, std::size_t offset,
            std::span<const std::uint8_t> bytes) {
  return head.size() >= offset + bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), head.begin() + offset);
}

// The view's size leaves out the terminating zero, so a four-letter tag compares exactly four
// bytes.
bool has_text_at(std::span<const std::uint8_t> head, std::size_t offset, std::string_view text) {
  return has_at(head, offset,
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

constexpr std::array<std::uint8_t, 3> jpeg_start{0xff, 0xd8, 0xff};
constexpr std::array<std::uint8_t, 8> png_start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 2> jxl_codestream{0xff, 0x0a};
constexpr std::array<std::uint8_t, 12> jxl_container{0, 0, 0, 0x0c, 'J', 'X', 'L', ' ',
                                                      0x0d, 0x0a, 0x87, 0x0a};
// The brands of still HEIF pictures and sequences, HEVC-coded or AV1-coded (AVIF), and the
// generic ones that pictures of either use as their major brand.
constexpr std::array<std::string_view, 12> heif_brands{"heic", "heix", "heim", "heis",
                                                       "hevc", "hevx", "hevm", "hevs",
                                                       "mif1", "msf1", "avif", "avis"};

}  // namespace

std::optional<PictureFormat> format_of_content(std::span<const std::uint8_t> head) {
  if (has_at(head, 0, jpeg_start)) return PictureFormat::jpeg;
  if (has_at(head, 0, png_start)) return PictureFormat::png;
  // Bytes 4 to 7 hold the RIFF length, which differs from file to file and is not compared.
  if (has_text_at(head, 0, "RIFF") && has_text_at(head, 8, "WEBP")) return PictureFormat::webp;
  // Only the major brand at byte 8 counts. Another ISO media file, such as a video branded "isom",
  // falls through to none.
  if (has_text_at(head, 4, "ftyp")) {
    for (std::string_view brand : heif_brands)
      if (has_text_at(head, 8, brand)) return PictureFormat::heif;
  }
  if (has_at(head, 0, jxl_container) || has_at(head, 0, jxl_codestream)) return PictureFormat::jxl;
  return std::nullopt;
}

}  // namespace vitrine
