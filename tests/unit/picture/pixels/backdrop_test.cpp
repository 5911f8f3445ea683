// A picture's backdrop: a small copy of it, blurred and darkened, whose colours stand where
// the picture's do, in the picture's own profile, made once and shared by every thread that
// asks for it.
#include "picture/pixels/backdrop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "picture/pixels/image_picture.hpp"
#include "picture_maker.hpp"

namespace vitrine::testing {
namespace {

struct Channels {
  int red;
  int green;
  int blue;
  int alpha;
};

Channels channels_at(const DisplayImage& image, int x, int y) {
  const std::uint32_t pixel = image_row(image, y)[x];
  const int alpha = image_opacity(image) == Opacity::opaque ? 255 : int(pixel >> 24);
  return {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff), alpha};
}

// A picture whose left half is pure red and right half pure blue.
DisplayImage red_and_blue(Size size) {
  DisplayImage image = new_display_image(size, Opacity::opaque);
  for (int y = 0; y < size.height; ++y) {
    std::uint32_t* row = image_row(image, y);
    for (int x = 0; x < size.width; ++x)
      row[x] = x < size.width / 2 ? premultiplied_pixel(255, 0, 0, 255)
                                  : premultiplied_pixel(0, 0, 255, 255);
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

DisplayImage plain(Size size, Opacity opacity, std::uint32_t pixel) {
  DisplayImage image = new_display_image(size, opacity);
  for (int y = 0; y < size.height; ++y) std::fill_n(image_row(image, y), size.width, pixel);
  cairo_surface_mark_dirty(image.get());
  return image;
}

TEST(Backdrop, KeepsEachSidesColourDarkened) {
  const ImagePicture picture(red_and_blue({1200, 800}));
  const PictureRef backdrop = picture.backdrop();
  ASSERT_TRUE(backdrop);
  const DisplayImage image = backdrop->display_image();
  const Size size = image_size(image);
  EXPECT_EQ(size.width, backdrop_long_side);
  const int middle = size.height / 2;
  const Channels left = channels_at(image, 0, middle);
  const Channels right = channels_at(image, size.width - 1, middle);
  // Each edge keeps its side's colour, near the full darkened red or blue.
  EXPECT_GT(left.red, 120);
  EXPECT_LT(left.blue, 20);
  EXPECT_GT(right.blue, 120);
  EXPECT_LT(right.red, 20);
  // Darker than the picture: nowhere above about three fifths of full brightness.
  for (int x = 0; x < size.width; ++x) {
    const Channels at = channels_at(image, x, middle);
    EXPECT_LE(std::max({at.red, at.green, at.blue}), 255 * backdrop_brightness / 256 + 1) << x;
  }
  // Blurred: the middle is a mix of both, and the colour changes over several pixels.
  const Channels centre = channels_at(image, size.width / 2, middle);
  EXPECT_GT(centre.red, 30);
  EXPECT_GT(centre.blue, 30);
  int mixed = 0;
  for (int x = 0; x < size.width; ++x) {
    const Channels at = channels_at(image, x, middle);
    if (at.red > 15 && at.blue > 15) ++mixed;
  }
  EXPECT_GE(mixed, 6);
}

// Pictures of every shape give backdrops of their shape, none larger than the long side
// allows nor empty, in their own opacity.
TEST(Backdrop, SizeIsBoundedForEveryShape) {
  struct Case {
    Size picture;
    Size backdrop;
    Opacity opacity;
  };
  const Case cases[] = {
      {{1, 1}, {1, 1}, Opacity::opaque},
      {{1, 900}, {1, 64}, Opacity::opaque},
      {{900, 1}, {64, 1}, Opacity::translucent},
      {{3, 1000}, {1, 64}, Opacity::opaque},
      {{40, 30}, {40, 30}, Opacity::opaque},
      {{6000, 4000}, {64, 43}, Opacity::opaque},
      {{1080, 1920}, {36, 64}, Opacity::translucent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
    const std::uint32_t pixel = c.opacity == Opacity::opaque
                                    ? premultiplied_pixel(200, 100, 50, 255)
                                    : premultiplied_pixel(200, 100, 50, 128);
    const ImagePicture picture(plain(c.picture, c.opacity, pixel));
    const PictureRef backdrop = picture.backdrop();
    ASSERT_TRUE(backdrop);
    const DisplayImage image = backdrop->display_image();
    EXPECT_EQ(image_size(image), c.backdrop);
    EXPECT_EQ(backdrop_size(c.picture), c.backdrop);
    EXPECT_EQ(image_opacity(image), c.opacity);
    // One colour stays that colour, darkened, wherever the blur reaches past the edges.
    const Channels at = channels_at(image, c.backdrop.width - 1, c.backdrop.height - 1);
    const Channels expected =
        c.opacity == Opacity::opaque ? Channels{114, 57, 28, 255} : Channels{57, 28, 14, 128};
    EXPECT_NEAR(at.red, expected.red, 1);
    EXPECT_NEAR(at.green, expected.green, 1);
    EXPECT_NEAR(at.blue, expected.blue, 1);
    EXPECT_NEAR(at.alpha, expected.alpha, 1);
  }
}

// The backdrop is in the picture's colours, so that showing it on a monitor converts it as
// the picture is converted.
TEST(Backdrop, KeepsThePicturesProfile) {
  const ProfileRef adobe =
      ColourProfile::from_icc(maker::rgb_icc_profile(2.2, maker::adobe_rgb_primaries));
  ASSERT_TRUE(adobe);
  const ImagePicture picture(
      plain({300, 200}, Opacity::opaque, premultiplied_pixel(20, 200, 40, 255)), adobe);
  const PictureRef backdrop = picture.backdrop();
  ASSERT_TRUE(backdrop);
  EXPECT_TRUE(same_profile(backdrop->profile(), adobe));
  const Size size = backdrop->size();
  const PictureRef on_srgb = backdrop->shown_as(ShownSize(size, ColourProfile::srgb()));
  ASSERT_TRUE(on_srgb);
  EXPECT_EQ(on_srgb->size(), size);
  const Channels own = channels_at(backdrop->display_image(), 0, 0);
  const Channels converted = channels_at(on_srgb->display_image(), 0, 0);
  // Adobe RGB's green is more saturated than sRGB's: in sRGB the red channel drops.
  EXPECT_NE(own.red, converted.red);
}

// Made once: every thread that asks, at once or later, gets the same copy.
TEST(Backdrop, MadeOnceForEveryThread) {
  const auto picture = std::make_shared<ImagePicture>(red_and_blue({2000, 1000}));
  std::vector<PictureRef> seen(4);
  {
    std::vector<std::jthread> threads;
    for (PictureRef& each : seen) threads.emplace_back([&] { each = picture->backdrop(); });
  }
  for (const PictureRef& each : seen) {
    ASSERT_TRUE(each);
    EXPECT_EQ(each, seen.front());
  }
  EXPECT_EQ(picture->backdrop(), seen.front());
}

}  // namespace
}  // namespace vitrine::testing
