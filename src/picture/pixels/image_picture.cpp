/*
 * Converts images between colour profiles and builds pictures that hold one image and, for some
 * sizes, ready copies. A request goes from scaled or shown_as to image_for, which looks for a
 * ready copy, then tries the held pixels, and only then scales and converts. prepared_for makes
 * such copies ahead, so that a later request for the same size and profile is a mere lookup.
 * Images are shared between pictures, so pixels are changed in place only when no one else holds
 * them.
 */
#include "picture/pixels/image_picture.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "picture/pixels/backdrop.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "support/two_threads.hpp"

namespace vitrine {

namespace {

// Below this many pixels a conversion takes a few milliseconds at most, and a thread of
// its own would win little of it.
constexpr std::int64_t pixels_worth_two_threads = 1'000'000;

// cairo keeps translucent colours multiplied by their alpha; colour profiles speak of the
// colours themselves.
void unpremultiply_row(std::uint32_t* row, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t pixel = row[x];
    const std::uint32_t a = pixel >> 24;
    if (a == 255) continue;
    // No colour can be recovered from alpha 0, and the division below would be by zero.
    if (a == 0) {
      row[x] = 0;
      continue;
    }
    // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128, which
    // premultiply_row turns back into 64. The limit of 255 catches a colour above its alpha, which
    // would otherwise spill into the next channel.
    const auto straight = [a](std::uint32_t c) {
      return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    };
    row[x] = (a << 24) | (straight((pixel >> 16) & 0xff) << 16) |
             (straight((pixel >> 8) & 0xff) << 8) | straight(pixel & 0xff);
  }
}

void premultiply_row(std::uint32_t* row, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t pixel = row[x];
    row[x] =
        premultiplied_pixel((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff, pixel >> 24);
  }
}

}  // namespace

// Taken by value: a caller that moves in its only reference has that image converted in place,
// while one that keeps a reference gets a new image and its own stays as it was.
DisplayImage convert_colours(DisplayImage image, const ProfileRef& from, const ProfileRef& to) {
  if (!image || same_profile(from, to)) return image;
  const Size size = image_size(image);
  const Opacity opacity = image_opacity(image);
  if (image.use_count() > 1 || image_read_only(image)) {
    DisplayImage copy = new_display_image(size, opacity);
    if (!copy) return nullptr;
    cairo_surface_flush(image.get());
    // Copied row by row because the two images may have different strides.
    for (int y = 0; y < size.height; ++y)
      std::memcpy(image_row(copy, y), image_row(image, y), std::size_t(size.width) * 4);
    image = std::move(copy);
  }
  cairo_surface_flush(image.get());
  const bool translucent = opacity == Opacity::translucent;
  const ColourProfile& source = from ? *from : *ColourProfile::srgb();
  const ColourProfile& target = to ? *to : *ColourProfile::srgb();
  const int stride = cairo_image_surface_get_stride(image.get());
  const auto convert_rows = [&](int first, int end) {
    if (translucent)
      for (int y = first; y < end; ++y) unpremultiply_row(image_row(image, y), size.width);
    convert_pixels(reinterpret_cast<std::uint8_t*>(image_row(image, first)), size.width,
                   end - first, stride, source, target);
    if (translucent)
      for (int y = first; y < end; ++y) premultiply_row(image_row(image, y), size.width);
  };
  // lcms2 takes about 9 ns a pixel, 16 ms for a picture fitted to a 1920×1080 monitor: a
  // large image is converted in two halves at once. The transform keeps nothing from one
  // call to the next, so both may use it.
  const int half = size.height / 2;
  // Widened before multiplying, so the product cannot overflow int. 1920×1080 is 2,073,600 pixels
  // and is split; 1000×999 is not. With an odd height the second half takes the extra row.
  if (std::int64_t{size.width} * size.height >= pixels_worth_two_threads && has_two_cores())
    run_at_once([&] { convert_rows(0, half); }, [&] { convert_rows(half, size.height); });
  else
    convert_rows(0, size.height);
  cairo_surface_mark_dirty(image.get());
  return image;
}

// Members are initialised in the order the class declares them, so m_size must stay declared
// before m_pixels, or the size would be read from a moved-from image.
ImagePicture::ImagePicture(DisplayImage image, ProfileRef profile,
                           std::optional<std::string> taken_date)
    : m_size(image_size(image)),
      m_pixels(std::move(image)),
      m_profile(std::move(profile)),
      m_taken_date(std::move(taken_date)) {}

ImagePicture::ImagePicture(Size size, DisplayImage pixels, std::vector<Copy> copies,
                           ProfileRef profile, std::optional<std::string> taken_date)
    : m_size(size),
      m_pixels(std::move(pixels)),
      m_copies(std::move(copies)),
      m_profile(std::move(profile)),
      m_taken_date(std::move(taken_date)) {}

Size ImagePicture::pixel_size() const {
  return image_size(m_pixels);
}

std::size_t ImagePicture::byte_size() const {
  std::size_t bytes = image_bytes(m_pixels);
  // A copy may be the held image itself, when a size and profile asked for match it; its bytes are
  // counted once.
  for (const Copy& copy : m_copies)
    if (copy.image != m_pixels) bytes += image_bytes(copy.image);
  return bytes;
}

DisplayImage ImagePicture::image_for(const ShownSize& target) const {
  const auto made = std::find_if(m_copies.begin(), m_copies.end(), [&](const Copy& copy) {
    return copy.shown.size == target.size && same_profile(copy.shown.profile, target.profile);
  });
  if (made != m_copies.end()) return made->image;
  if (pixel_size() == target.size && same_profile(m_profile, target.profile)) return m_pixels;
  // Scaling comes first, so only the target's pixels are converted. At equal size `copy` shares
  // m_pixels, and convert_colours, seeing a second holder, works on a duplicate instead of
  // changing this picture.
  DisplayImage copy = pixel_size() == target.size ? m_pixels : scale_image(m_pixels, target.size);
  if (!copy) return nullptr;
  return convert_colours(std::move(copy), m_profile, target.profile);
}

// Asking for the picture's own profile makes the conversion step do nothing.
PictureRef ImagePicture::scaled(Size target) const {
  return shown_as(ShownSize(target, m_profile));
}

PictureRef ImagePicture::shown_as(const ShownSize& target) const {
  if (target.size.width < 1 || target.size.height < 1) return nullptr;
  DisplayImage image = image_for(target);
  if (!image) return nullptr;
  // The new picture's full size is the copy's size, not this picture's, and it starts without
  // ready copies.
  return std::make_shared<ImagePicture>(std::move(image), target.profile, m_taken_date);
}

PictureRef ImagePicture::backdrop() const {
  // Threads that ask at the same time wait for the one making it. A failed attempt counts as made
  // too, so the answer then stays null for this picture's life.
  std::call_once(m_backdrop_made, [this] {
    if (DisplayImage image = make_backdrop(m_pixels))
      m_backdrop = std::make_shared<ImagePicture>(std::move(image), m_profile);
  });
  return m_backdrop;
}

// `kept` must not be null. Null comes back when its pixels are too few, such as 1440×1080 held for
// a 1920×1440 request, or when one of the copies cannot be made.
PictureRef prepared_for(const PictureRef& kept, const std::vector<ShownSize>& sizes) {
  if (!pixels_cover(*kept, sizes)) return nullptr;
  if (sizes.empty()) return kept;
  const auto* picture = dynamic_cast<const ImagePicture*>(kept.get());
  if (!picture) return kept;
  std::vector<ImagePicture::Copy> copies;
  for (const ShownSize& shown : sizes) {
    const PictureRef copy = picture->shown_as(shown);
    if (!copy) return nullptr;
    copies.push_back({shown, copy->display_image()});
  }
  // Shares the held pixels with `kept`, which is left unchanged, and carries copies for `sizes`
  // only.
  return std::make_shared<ImagePicture>(picture->size(), picture->display_image(),
                                        std::move(copies), picture->profile(),
                                        picture->taken_date());
}

}  // namespace vitrine
