/*
 * Holds a picture as cairo pixels plus copies already made at the sizes it is shown at.
 * prepared_for fills those copies through scaled(), which later hands them out again instead of
 * scaling anew.
 */
#include "picture/image_picture.hpp"

#include <algorithm>

#include "picture/image_scaling.hpp"

namespace vitrine {

// The size is read before the image is moved from, which relies on m_size being declared ahead of
// m_pixels.
ImagePicture::ImagePicture(DisplayImage image)
    : m_size(image_size(image)), m_pixels(std::move(image)) {}

ImagePicture::ImagePicture(Size size, DisplayImage pixels, std::vector<DisplayImage> scaled)
    : m_size(size), m_pixels(std::move(pixels)), m_scaled(std::move(scaled)) {}

Size ImagePicture::pixel_size() const {
  return image_size(m_pixels);
}

std::size_t ImagePicture::byte_size() const {
  std::size_t bytes = image_bytes(m_pixels);
  // A copy wanted at pixel_size() is m_pixels itself, so it must not be counted twice.
  for (const DisplayImage& copy : m_scaled)
    if (copy != m_pixels) bytes += image_bytes(copy);
  return bytes;
}

PictureRef ImagePicture::scaled(Size target) const {
  if (target.width < 1 || target.height < 1) return nullptr;
  const auto made = std::find_if(m_scaled.begin(), m_scaled.end(), [&](const DisplayImage& copy) {
    return image_size(copy) == target;
  });
  // The result takes its size from the copy, not from m_size.
  if (made != m_scaled.end()) return std::make_shared<ImagePicture>(*made);
  if (pixel_size() == target) return std::make_shared<ImagePicture>(m_pixels);
  DisplayImage copy = scale_image(m_pixels, target);
  if (!copy) return nullptr;
  return std::make_shared<ImagePicture>(std::move(copy));
}

PictureRef prepared_for(const PictureRef& kept, const std::vector<Size>& sizes) {
  if (!pixels_cover(*kept, sizes)) return nullptr;
  if (sizes.empty()) return kept;
  const auto* picture = dynamic_cast<const ImagePicture*>(kept.get());
  // Other kinds of picture hold no copies here, so they pass unchanged.
  if (!picture) return kept;
  std::vector<DisplayImage> copies;
  for (const Size& size : sizes) {
    const PictureRef copy = picture->scaled(size);
    // One failed copy fails the whole preparation.
    if (!copy) return nullptr;
    copies.push_back(copy->display_image());
  }
  return std::make_shared<ImagePicture>(picture->size(), picture->display_image(),
                                        std::move(copies));
}

}  // namespace vitrine
