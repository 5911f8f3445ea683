/*
 * Feeds the WebP, HEIF and JPEG XL codecs and finishes their work. A codec is made on a WholeFile,
 * so its library sees one contiguous block of bytes whether the input was memory or an open file.
 * Once the library has decoded, its sample rows become a display image here, and an EXIF block it
 * found is put in the one form the date reader takes. No state is shared between these steps.
 */
#include "picture/codecs/extra/extra_codecs.hpp"

#include <algorithm>
#include <array>

#include "picture/codecs/decode_limits.hpp"

namespace vitrine {

CodecSet every_format_codecs() {
  return CodecSet::standard()
      .with(PictureFormat::webp, make_webp_codec)
      .with(PictureFormat::heif, make_heif_codec)
      .with(PictureFormat::jxl, make_jxl_codec);
}

std::optional<WholeFile> WholeFile::read(const CodecInput& input) {
  WholeFile whole;
  FileReader* file = input.file();
  if (!file) {
    // m_read stays empty here, which is how bytes() knows to give the caller's span.
    whole.m_given = input.bytes();
    return whole;
  }
  // The libraries read from memory: the rest of the file joins the head, up to the
  // reader's own limit.
  const std::span<const std::uint8_t> head = input.bytes();
  whole.m_read.assign(head.begin(), head.end());
  // The stated size only spares reallocations: the loop below reads until a read gives 0 bytes,
  // whatever was stated, and a size above the limit reserves nothing.
  if (file->stated_size() > whole.m_read.size() && file->stated_size() <= max_file_bytes)
    whole.m_read.reserve(static_cast<std::size_t>(file->stated_size()));
  std::array<std::uint8_t, 64 * 1024> chunk;
  for (;;) {
    const Expected<std::size_t, FileError> got = file->read(chunk);
    // A file that could not be read whole is not decoded: the caller says why.
    if (!got) return std::nullopt;
    if (*got == 0) break;
    whole.m_read.insert(whole.m_read.end(), chunk.begin(), chunk.begin() + *got);
  }
  return whole;
}

DisplayImage image_from_samples(const std::uint8_t* samples, Size size, std::size_t stride,
                                Samples layout, ImageMemory memory) {
  DisplayImage image = new_display_image(
      size, layout == Samples::rgb ? Opacity::opaque : Opacity::translucent, memory);
  if (!image) return nullptr;
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* in = samples + std::size_t(y) * stride;
    std::uint32_t* out = image_row(image, y);
    switch (layout) {
      case Samples::rgba_premultiplied:
        // A colour above its alpha is damage; it is held to the alpha, as cairo needs.
        for (int x = 0; x < size.width; ++x, in += 4) {
          const std::uint32_t a = in[3];
          // With alpha 128, the colours 200, 100, 0 become 128, 100, 0, packed as 0x80806400.
          out[x] = a << 24 | std::min<std::uint32_t>(in[0], a) << 16 |
                   std::min<std::uint32_t>(in[1], a) << 8 | std::min<std::uint32_t>(in[2], a);
        }
        break;
      case Samples::rgba:
        rgba_to_pixels(in, out, size.width);
        break;
      case Samples::rgb:
        rgb_to_pixels(in, out, size.width);
        break;
    }
  }
  // The rows were written directly, not through cairo, so it must be told.
  cairo_surface_mark_dirty(image.get());
  return image;
}

std::vector<std::uint8_t> exif_payload(std::span<const std::uint8_t> tiff) {
  static constexpr std::array<std::uint8_t, 6> marker{'E', 'x', 'i', 'f', 0, 0};
  const bool marked =
      tiff.size() >= marker.size() && std::equal(marker.begin(), marker.end(), tiff.begin());
  // An unmarked block of 100 bytes gives 106, a marked one stays at 100, and an empty one gives
  // the marker alone.
  std::vector<std::uint8_t> payload(marked ? tiff.size() : marker.size() + tiff.size());
  const auto rest =
      marked ? payload.begin() : std::copy(marker.begin(), marker.end(), payload.begin());
  std::copy(tiff.begin(), tiff.end(), rest);
  return payload;
}

}  // namespace vitrine
