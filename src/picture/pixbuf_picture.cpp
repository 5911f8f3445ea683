#include "picture/pixbuf_picture.hpp"

#include <algorithm>

namespace vitrine {
namespace {

Size size_of(GdkPixbuf* pixbuf) {
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

}  // namespace

PixbufPicture::PixbufPicture(GRef<GdkPixbuf> pixbuf)
    : m_size(size_of(pixbuf.get())), m_pixels(std::move(pixbuf)) {}

PixbufPicture::PixbufPicture(Size size, GRef<GdkPixbuf> pixels, std::vector<GRef<GdkPixbuf>> scaled)
    : m_size(size), m_pixels(std::move(pixels)), m_scaled(std::move(scaled)) {}

Size PixbufPicture::pixel_size() const {
  return size_of(m_pixels.get());
}

PictureRef PixbufPicture::scaled(Size target) const {
  if (target.width < 1 || target.height < 1) return nullptr;
  const auto made =
      std::find_if(m_scaled.begin(), m_scaled.end(),
                   [&](const GRef<GdkPixbuf>& copy) { return size_of(copy.get()) == target; });
  if (made != m_scaled.end()) return std::make_shared<PixbufPicture>(*made);
  if (pixel_size() == target) return std::make_shared<PixbufPicture>(m_pixels);
  auto copy = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(m_pixels.get(), target.width, target.height, GDK_INTERP_BILINEAR));
  if (!copy) return nullptr;
  return std::make_shared<PixbufPicture>(std::move(copy));
}

PictureRef prepared_for(const PictureRef& kept, const std::vector<Size>& sizes) {
  const Size pixels = kept->pixel_size();
  if (sizes.empty()) return pixels == kept->size() ? kept : nullptr;
  for (const Size& size : sizes)
    if (size.width > pixels.width || size.height > pixels.height) return nullptr;
  const auto* picture = dynamic_cast<const PixbufPicture*>(kept.get());
  if (!picture) return kept;
  std::vector<GRef<GdkPixbuf>> copies;
  for (const Size& size : sizes) {
    if (size == pixels) continue;
    const PictureRef copy = picture->scaled(size);
    if (!copy) return nullptr;
    copies.push_back(GRef<GdkPixbuf>::retain(static_cast<const PixbufPicture&>(*copy).pixbuf()));
  }
  return std::make_shared<PixbufPicture>(
      picture->size(), GRef<GdkPixbuf>::retain(picture->pixbuf()), std::move(copies));
}

}  // namespace vitrine
