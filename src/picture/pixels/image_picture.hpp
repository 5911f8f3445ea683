// The program's pictures: cairo images standing upright, in the layout the screen draws,
// with the copies already scaled to the sizes they are shown at.
#pragma once

#include <mutex>
#include <vector>

#include "picture/pixels/display_image.hpp"
#include "picture/picture.hpp"

namespace vitrine {

// A Picture backed by cairo images: the pixels it holds, standing upright, and copies
// already scaled to the sizes it was decoded for. Every size is held once, as the image
// the screen draws. Immutable, so it may be shared between threads.
class ImagePicture final : public Picture {
 public:
  // A copy made for one way of showing the picture: its size, and its colours converted
  // for the monitor's profile.
  struct Copy {
    ShownSize shown;
    DisplayImage image;
  };

  // A picture whose every pixel is in `image` (never null), in the colours of `profile`
  // (null: sRGB).
  explicit ImagePicture(DisplayImage image, ProfileRef profile = nullptr,
                        std::optional<std::string> taken_date = std::nullopt);

  // A picture of `size` upright pixels, of which `pixels` (never null), in the colours of
  // `profile` (null: sRGB), holds a version reduced to fewer pixels, or the whole; `copies`
  // holds copies already made (none null; one may be `pixels` itself); `taken_date` as
  // Picture::taken_date() says. Meant for the decoding threads.
  ImagePicture(Size size, DisplayImage pixels, std::vector<Copy> copies,
               ProfileRef profile = nullptr, std::optional<std::string> taken_date = std::nullopt);

  Size size() const override { return m_size; }
  Size pixel_size() const override;
  // The held pixels and the scaled copies, each counted once.
  std::size_t byte_size() const override;

  // A picture of exactly `target` pixels: sharing the copy made for that size when there
  // is one, or the held pixels when they are that size (no new pixels), else scaled from
  // the held pixels (image_scaling.hpp). Its size() and pixel_size() are both `target`.
  // Null when `target` has a side below 1 or memory for the copy cannot be had.
  PictureRef scaled(Size target) const override;
  ProfileRef profile() const override { return m_profile; }
  // As scaled(), with the colours converted from the picture's profile to `target`'s.
  PictureRef shown_as(const ShownSize& target) const override;

  // The held pixels, upright, pixel_size() of them: the image itself, neither copied nor
  // converted. Fewer than size() when the picture was decoded for smaller shown sizes, so
  // what is put on screen is a picture from scaled(), whose pixels are all of its size.
  DisplayImage display_image() const override { return m_pixels; }
  std::optional<std::string> taken_date() const override { return m_taken_date; }
  // An ImagePicture of make_backdrop (backdrop.hpp) of the held pixels, in the picture's
  // profile, made at the first call on whichever thread makes it and shared from then on.
  PictureRef backdrop() const override;
  // The copies made for the sizes it was decoded for.
  const std::vector<Copy>& copies() const { return m_copies; }

 private:
  // The image of `target`: a copy made for it, the held pixels when they serve, or made
  // now. Null when memory cannot be had.
  DisplayImage image_for(const ShownSize& target) const;

  Size m_size;
  DisplayImage m_pixels;
  std::vector<Copy> m_copies;
  ProfileRef m_profile;
  std::optional<std::string> m_taken_date;
  mutable std::once_flag m_backdrop_made;
  mutable PictureRef m_backdrop;  // written once, under m_backdrop_made
};

// `image`, `from`'s colours converted to `to`'s: the image itself when the profiles are the
// same, changed in place when `image` is no one else's, else a converted copy. Null when
// memory cannot be had. Safe on any thread.
DisplayImage convert_colours(DisplayImage image, const ProfileRef& from, const ProfileRef& to);

// `kept` made ready for `sizes` without decoding again: a picture sharing its pixels, with
// copies scaled (and converted) to each of `sizes` that it does not have yet. Null when the pixels
// `kept` holds fall short of one of `sizes`, or of the full size when `sizes` is empty. For the
// loading service, on its worker threads.
PictureRef prepared_for(const PictureRef& kept, const std::vector<ShownSize>& sizes);

}  // namespace vitrine
