/*
 * Keeps a picture's GdkPixbuf pixels together with the cairo images made from them, so that sizes
 * prepared ahead can be shown without scaling again. prepared_for gathers a copy for each asked
 * size, mostly through scaled(), and bundles them into a new picture; a later scaled() on that
 * picture looks among the copies first and scales the held pixels only when nothing matches.
 * m_size can differ from the size of the held pixels, so matching goes by pixel_size().
 */
#include "picture/pixbuf_picture.hpp"

#include <algorithm>

namespace vitrine {
namespace {

Size size_of(GdkPixbuf* pixbuf) {
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

}  // namespace

PixbufPicture::PixbufPicture(GRef<GdkPixbuf> pixbuf, DisplayImage image)
    : m_size(size_of(pixbuf.get())), m_pixels(std::move(pixbuf)), m_image(std::move(image)) {}

// m_scaled_images ends up with the order and length of m_scaled, since byte_size and scaled use
// one index for both.
PixbufPicture::PixbufPicture(Size size, GRef<GdkPixbuf> pixels, std::vector<GRef<GdkPixbuf>> scaled)
    : m_size(size), m_pixels(std::move(pixels)), m_scaled(std::move(scaled)) {
  for (const GRef<GdkPixbuf>& copy : m_scaled) {
    // A copy that is the held pixels themselves shares their image.
    if (copy == m_pixels && m_image) {
      m_scaled_images.push_back(m_image);
      continue;
    }
    DisplayImage image = make_display_image(copy.get());
    if (copy == m_pixels) m_image = image;
    m_scaled_images.push_back(std::move(image));
  }
  // Without copies, an image is made ahead only for full-size pixels; otherwise display_image()
  // makes one when asked.
  if (m_scaled.empty() && pixel_size() == m_size) m_image = make_display_image(m_pixels.get());
}

Size PixbufPicture::pixel_size() const {
  return size_of(m_pixels.get());
}

std::size_t PixbufPicture::byte_size() const {
  std::size_t bytes = gdk_pixbuf_get_byte_length(m_pixels.get());
  const auto image_bytes = [](const DisplayImage& image) -> std::size_t {
    if (!image) return 0;
    return static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) *
           static_cast<std::size_t>(cairo_image_surface_get_height(image.get()));
  };
  bytes += image_bytes(m_image);
  for (std::size_t index = 0; index < m_scaled.size(); ++index) {
    // Copies and images shared with the held ones are already in the sum.
    if (m_scaled[index] != m_pixels) bytes += gdk_pixbuf_get_byte_length(m_scaled[index].get());
    if (m_scaled_images[index] != m_image) bytes += image_bytes(m_scaled_images[index]);
  }
  return bytes;
}

DisplayImage PixbufPicture::display_image() const {
  // An image made here is not kept, so without m_image each call converts the pixels again.
  return m_image ? m_image : make_display_image(m_pixels.get());
}

PictureRef PixbufPicture::scaled(Size target) const {
  if (target.width < 1 || target.height < 1) return nullptr;
  const auto made =
      std::find_if(m_scaled.begin(), m_scaled.end(),
                   [&](const GRef<GdkPixbuf>& copy) { return size_of(copy.get()) == target; });
  if (made != m_scaled.end())
    return std::make_shared<PixbufPicture>(*made, m_scaled_images[made - m_scaled.begin()]);
  if (pixel_size() == target) return std::make_shared<PixbufPicture>(m_pixels, m_image);
  auto copy = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(m_pixels.get(), target.width, target.height, GDK_INTERP_BILINEAR));
  // GdkPixbuf gives null when it has no memory for the scaled copy.
  if (!copy) return nullptr;
  return std::make_shared<PixbufPicture>(std::move(copy));
}

PictureRef prepared_for(const PictureRef& kept, const std::vector<Size>& sizes) {
  if (!pixels_cover(*kept, sizes)) return nullptr;
  if (sizes.empty()) return kept;
  const Size pixels = kept->pixel_size();
  const auto* picture = dynamic_cast<const PixbufPicture*>(kept.get());
  if (!picture) return kept;
  std::vector<GRef<GdkPixbuf>> copies;
  for (const Size& size : sizes) {
    // Reusing the held pixels lets the constructor share one image between them and this copy.
    if (size == pixels) {
      copies.push_back(GRef<GdkPixbuf>::retain(picture->pixbuf()));
      continue;
    }
    const PictureRef copy = picture->scaled(size);
    // One failed copy gives up the whole set, so a returned picture has every size asked for.
    if (!copy) return nullptr;
    copies.push_back(GRef<GdkPixbuf>::retain(static_cast<const PixbufPicture&>(*copy).pixbuf()));
  }
  return std::make_shared<PixbufPicture>(
      picture->size(), GRef<GdkPixbuf>::retain(picture->pixbuf()), std::move(copies));
}

}  // namespace vitrine
