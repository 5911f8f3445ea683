// The codecs of WebP (libwebp), HEIF and AVIF (libheif) and JPEG XL (libjxl), and the
// pieces they share. Linked only into the decoding helper, and into tests and the fuzzer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/codecs/decoding.hpp"
#include "picture/codecs/codec.hpp"

namespace vitrine {

// The codec for `format`, reading `bytes`; null for JPEG and PNG, which have decoders of
// their own. A CodecMaker for install_format_codecs.
std::unique_ptr<FormatCodec> make_format_codec(PictureFormat format,
                                               std::span<const std::uint8_t> bytes);

std::unique_ptr<FormatCodec> make_webp_codec(std::span<const std::uint8_t> bytes);
std::unique_ptr<FormatCodec> make_heif_codec(std::span<const std::uint8_t> bytes);
std::unique_ptr<FormatCodec> make_jxl_codec(std::span<const std::uint8_t> bytes);

// What every codec here keeps: why its last step failed.
class FailingCodec : public FormatCodec {
 public:
  LoadFailure failure() const override { return m_failure; }

 protected:
  // Notes `why` and gives false, or null: what a failed step returns.
  bool fail(LoadFailure why) {
    m_failure = why;
    return false;
  }
  DisplayImage failed(LoadFailure why) {
    m_failure = why;
    return nullptr;
  }

 private:
  LoadFailure m_failure = LoadFailure::decoder_error;
};

// A new display image of `size`, made in `memory`, from rows of 8-bit samples, `stride`
// bytes apart: RGB, or RGBA when `alpha` (translucent then), its colours straight or, with
// `premultiplied`, already multiplied by their alpha. Null when memory for it cannot be had.
DisplayImage image_from_samples(const std::uint8_t* samples, Size size, std::size_t stride,
                                bool alpha, ImageMemory memory, bool premultiplied = false);

// The EXIF block of a container (the TIFF structure, with or without the "Exif\0\0" that a
// JPEG puts before it) as a JPEG's APP1 payload, which the EXIF readers take.
std::vector<std::uint8_t> exif_payload(std::span<const std::uint8_t> tiff);

}  // namespace vitrine
