// An upright picture in memory, as the show handles it: a size, the means to make a
// scaled copy, and the image the screen draws. The program's pictures are cairo images;
// tests use light fakes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/colour.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace vitrine {

// A cairo image surface, shared by every picture that shows the same pixels. Immutable
// once made. Made and read through display_image.hpp.
using DisplayImage = std::shared_ptr<cairo_surface_t>;

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Whether two colour profiles are the same, null standing for sRGB.
inline bool same_profile(const ProfileRef& a, const ProfileRef& b) {
  const ColourProfile& first = a ? *a : *ColourProfile::srgb();
  const ColourProfile& second = b ? *b : *ColourProfile::srgb();
  return &first == &second || first.key() == second.key();
}

// How a picture is shown on one monitor: at a size, in the colours of the monitor's
// profile (null: sRGB).
struct ShownSize {
  Size size;
  ProfileRef profile;
  ShownSize(Size shown, ProfileRef monitor = nullptr) : size(shown), profile(std::move(monitor)) {}
  ShownSize(int width, int height) : size{width, height} {}
  friend bool operator==(const ShownSize& a, const ShownSize& b) {
    return a.size == b.size && same_profile(a.profile, b.profile);
  }
};

class Picture {
 public:
  virtual ~Picture() = default;
  // The picture's full upright size: what best fit and fitting work from, also when
  // fewer pixels are held.
  virtual Size size() const = 0;
  // The size of the pixels actually held: size() itself, or less for a picture decoded
  // at a reduced scale for the sizes it is shown at.
  virtual Size pixel_size() const { return size(); }
  // About how many bytes the picture holds in memory.
  virtual std::size_t byte_size() const {
    return static_cast<std::size_t>(pixel_size().width) *
           static_cast<std::size_t>(pixel_size().height) * 4;
  }
  // A new copy of exactly `target` pixels (both sides at least 1), or null when it
  // cannot be made. Its colours are the picture's own.
  virtual std::shared_ptr<const Picture> scaled(Size target) const = 0;
  // The colour profile the held pixels are in; null for sRGB.
  virtual ProfileRef profile() const { return nullptr; }
  // A copy of exactly `target`'s size with its colours converted to `target`'s profile, or
  // null when it cannot be made. Pictures that know no colour profiles only scale.
  virtual std::shared_ptr<const Picture> shown_as(const ShownSize& target) const {
    return scaled(target.size);
  }
  // The cairo image the screen draws the picture from: its held pixels, pixel_size() of
  // them. Null for a picture that has no pixels to draw, as fakes have, or when memory
  // for the image cannot be had. Shared, never changed; safe on any thread.
  virtual DisplayImage display_image() const { return nullptr; }
  // When the photo was taken, "YYYY:MM:DD HH:MM:SS" as its file's EXIF data says; none when
  // the file does not tell. Copies made by scaled() and shown_as() keep it.
  virtual std::optional<std::string> taken_date() const { return std::nullopt; }
  // A small, blurred and darkened copy of the picture, in its colours, that the screen
  // scales up to fill the space around it; made from the pixels held, never by decoding
  // again. Null for a picture that has no pixels, as fakes have, or when memory for it
  // cannot be had.
  virtual std::shared_ptr<const Picture> backdrop() const { return nullptr; }
};

// Whether the pixels `picture` holds serve every one of `sizes` without enlarging, or,
// for no sizes, the whole picture at its full size.
inline bool pixels_cover(const Picture& picture, const std::vector<ShownSize>& sizes) {
  const Size pixels = picture.pixel_size();
  if (sizes.empty()) return pixels == picture.size();
  for (const ShownSize& shown : sizes)
    if (shown.size.width > pixels.width || shown.size.height > pixels.height) return false;
  return true;
}

// Pictures are immutable and shared: a slot that shows one and the cascade that moves
// it on each hold a reference.
using PictureRef = std::shared_ptr<const Picture>;

// The sizes a picture will be shown at, and the monitors' profiles, worked out from its
// full upright size once the file's header has told it. Empty: the picture is wanted at its
// full size, in its own colours. Called on whichever thread decodes; it must only read the
// plain values it holds.
using ShownSizes = std::function<std::vector<ShownSize>(Size upright)>;

}  // namespace vitrine
