#include "picture/codecs/extra/extra_codecs.hpp"

#include <algorithm>
#include <array>


namespace vitrine {

std::unique_ptr<FormatCodec> make_format_codec(PictureFormat format,
                                               std::span<const std::uint8_t> bytes) {
  switch (format) {
    case PictureFormat::webp:
      return make_webp_codec(bytes);
    case PictureFormat::heif:
      return make_heif_codec(bytes);
    case PictureFormat::jxl:
      return make_jxl_codec(bytes);
    case PictureFormat::jpeg:
    case PictureFormat::png:
      break;
  }
  return nullptr;
}

DisplayImage image_from_samples(const std::uint8_t* samples, Size size, std::size_t stride,
                                bool alpha, ImageMemory memory, bool premultiplied) {
  DisplayImage image =
      new_display_image(size, alpha ? Opacity::translucent : Opacity::opaque, memory);
  if (!image) return nullptr;
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* in = samples + std::size_t(y) * stride;
    std::uint32_t* out = image_row(image, y);
    if (alpha && premultiplied) {
      // A colour above its alpha is damage; it is held to the alpha, as cairo needs.
      for (int x = 0; x < size.width; ++x, in += 4) {
        const std::uint32_t a = in[3];
        out[x] = a << 24 | std::min<std::uint32_t>(in[0], a) << 16 |
                 std::min<std::uint32_t>(in[1], a) << 8 | std::min<std::uint32_t>(in[2], a);
      }
    } else if (alpha) {
      rgba_to_pixels(in, out, size.width);
    } else {
      rgb_to_pixels(in, out, size.width);
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

std::vector<std::uint8_t> exif_payload(std::span<const std::uint8_t> tiff) {
  static constexpr std::array<std::uint8_t, 6> marker{'E', 'x', 'i', 'f', 0, 0};
  const bool marked =
      tiff.size() >= marker.size() && std::equal(marker.begin(), marker.end(), tiff.begin());
  std::vector<std::uint8_t> payload(marked ? tiff.size() : marker.size() + tiff.size());
  const auto rest = marked ? payload.begin() : std::copy(marker.begin(), marker.end(), payload.begin());
  std::copy(tiff.begin(), tiff.end(), rest);
  return payload;
}

}  // namespace vitrine
