// The codecs of WebP (libwebp), HEIF and AVIF (libheif) and JPEG XL (libjxl), and the
// pieces they share. Linked only into the decoding helper for every format, and into tests
// and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "picture/codecs/codec.hpp"
#include "picture/codecs/codec_set.hpp"

namespace vitrine {

// Every format's codec: JPEG's and PNG's (CodecSet::standard()) and those here.
CodecSet every_format_codecs();

// The codecs here, as CodecMakers: null when a file to be read cannot be read whole.
std::unique_ptr<Codec> make_webp_codec(const CodecInput& input);
std::unique_ptr<Codec> make_heif_codec(const CodecInput& input);
std::unique_ptr<Codec> make_jxl_codec(const CodecInput& input);

// A picture file held whole in memory, as the libraries here read them: an input's own
// bytes, or for an input of an open file, the bytes taken from it and the rest of the file.
class WholeFile {
 public:
  // None when the file cannot be read to its end (the file then says why).
  static std::optional<WholeFile> read(const CodecInput& input);
  std::span<const std::uint8_t> bytes() const {
    return m_read.empty() ? m_given : std::span<const std::uint8_t>(m_read);
  }

 private:
  std::span<const std::uint8_t> m_given;  // the caller's, which outlive the codec
  std::vector<std::uint8_t> m_read;       // read from a file; empty otherwise
};

// What every codec here keeps: the file, and why its last step failed.
class WholeFileCodec : public Codec {
 public:
  LoadFailure failure() const override { return m_failure; }

 protected:
  explicit WholeFileCodec(WholeFile file) : m_file(std::move(file)) {}
  std::span<const std::uint8_t> bytes() const { return m_file.bytes(); }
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
  WholeFile m_file;
  LoadFailure m_failure = LoadFailure::decoder_error;
};

// The codec `Library` (a WholeFileCodec made from a WholeFile) reading `input` held whole;
// null when its file cannot be read whole.
template <typename Library>
std::unique_ptr<Codec> make_whole_file_codec(const CodecInput& input) {
  std::optional<WholeFile> file = WholeFile::read(input);
  if (!file) return nullptr;
  return std::make_unique<Library>(std::move(*file));
}

// How the samples a library hands out are laid out, 8 bits each: RGB, or RGBA with its
// colours straight or already multiplied by their alpha.
enum class Samples { rgb, rgba, rgba_premultiplied };

// A new display image of `size`, made in `memory`, from rows of `samples`, `stride` bytes
// apart, laid out as `layout` says: translucent when they have alpha. Null when memory for
// it cannot be had.
DisplayImage image_from_samples(const std::uint8_t* samples, Size size, std::size_t stride,
                                Samples layout, ImageMemory memory);

// The EXIF block of a container (the TIFF structure, with or without the "Exif\0\0" that a
// JPEG puts before it) as a JPEG's APP1 payload, which the EXIF readers take.
std::vector<std::uint8_t> exif_payload(std::span<const std::uint8_t> tiff);

}  // namespace vitrine
