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

}  // namespace vitrine
