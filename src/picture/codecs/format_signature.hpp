// Telling a picture file's format by its first bytes, the way the decoders are chosen:
// never by the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "support/picture_formats.hpp"

namespace vitrine {

// As many first bytes as it takes to tell every format apart.
inline constexpr std::size_t signature_bytes = 12;

// The format whose signature `head` begins with: JPEG's start-of-image marker, PNG's
// eight bytes, a RIFF file of type WEBP, an ISO media file whose major brand is one of
// HEIF's (HEIC and AVIF among them), or a JPEG XL codestream or container. None for
// anything else, and for a head too short to tell.
std::optional<PictureFormat> format_of_content(std::span<const std::uint8_t> head);

}  // namespace vitrine
