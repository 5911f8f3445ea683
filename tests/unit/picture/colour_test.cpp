// Colour spaces: pictures tagged with a profile converted for monitors with theirs.
#include "picture/colour.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "picture/codecs/decoding.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"

namespace vitrine::testing {
namespace {

// Colour conversion is checked at two levels. Single pixels go straight through convert_pixels
// between two profiles; then whole files, with a profile or gamma chunk spliced in by hand, are
// decoded for a monitor and read back at their centre. Greys are used throughout, so one channel,
// green, is enough to judge the result. The expected levels follow from the gamma curves, with a
// few levels of tolerance.
std::vector<std::uint8_t> power_profile(double gamma) {
  return maker::rgb_icc_profile(gamma);
}

// One cairo pixel of grey `level` with `alpha`, as bytes in memory.
std::vector<std::uint8_t> grey_pixel(std::uint8_t level, std::uint8_t alpha = 255) {
  // A cairo pixel is a 32-bit word in native byte order with alpha in its top byte, so alpha comes
  // last in memory on little-endian machines and first on big-endian ones. The three colours are
  // equal, so their order does not matter here.
  if constexpr (std::endian::native == std::endian::little) return {level, level, level, alpha};
  return {alpha, level, level, level};
}

int green_of(const std::vector<std::uint8_t>& pixel) {
  // Memory holds B, G, R, A on little-endian machines and A, R, G, B on big-endian ones, which
  // puts green at 1 or 2.
  return pixel[std::endian::native == std::endian::little ? 1 : 2];
}

struct ConversionCase {
  const char* name;
  double picture_gamma;  // 0: untagged, sRGB
  double monitor_gamma;  // 0: sRGB
  std::uint8_t level;
  int expected;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheGreyTheMonitorNeeds) {
  const ConversionCase& c = GetParam();
  const ProfileRef picture = c.picture_gamma > 0
                                 ? ColourProfile::from_icc(power_profile(c.picture_gamma))
                                 : ColourProfile::srgb();
  const ProfileRef monitor = c.monitor_gamma > 0
                                 ? ColourProfile::from_icc(power_profile(c.monitor_gamma))
                                 : ColourProfile::srgb();
  ASSERT_TRUE(picture && monitor);
  // An alpha of 200 rather than 255 shows up a conversion that makes pixels opaque or runs alpha
  // through the colour curve.
  std::vector<std::uint8_t> pixels = grey_pixel(c.level, 200);
  ASSERT_TRUE(convert_pixels(pixels.data(), 1, 1, 4, *picture, *monitor));
  EXPECT_NEAR(green_of(pixels), c.expected, 4);
  EXPECT_EQ(pixels[std::endian::native == std::endian::little ? 3 : 0], 200) << "alpha kept";
}

// For the first row, 128 / 255 is 0.502 in linear light; sRGB encodes that as 1.055 ×
// 0.502^(1/2.4) − 0.055 = 0.737, which is level 188. The second row is the same step backwards.
INSTANTIATE_TEST_SUITE_P(Greys, Conversion,
                         ::testing::Values(
                             // A picture tagged linear-light: its mid-grey is sRGB's 188.
                             ConversionCase{"LinearPictureOnAnSrgbMonitor", 1.0, 0, 128, 188},
                             // sRGB's 188 on a monitor whose profile is linear-light.
                             ConversionCase{"SrgbPictureOnALinearMonitor", 0, 1.0, 188, 128},
                             // Nothing to do between the same profiles.
                             ConversionCase{"SrgbOnSrgb", 0, 0, 77, 77},
                             // A gamma-2.2 picture is close to sRGB in the mid-tones.
                             ConversionCase{"Gamma22PictureOnAnSrgbMonitor", 2.2, 0, 128, 128}),
                         [](const auto& info) { return std::string(info.param.name); });

// rows [first, end) of `image` as an image of their own.
DisplayImage rows_of(const DisplayImage& image, int first, int end) {
  const Size size = image_size(image);
  DisplayImage part = new_display_image({size.width, end - first}, image_opacity(image));
  for (int y = first; y < end; ++y)
    std::memcpy(image_row(part, y - first), image_row(image, y), std::size_t(size.width) * 4);
  cairo_surface_mark_dirty(part.get());
  return part;
}

// A picture large enough to be converted in two halves at once gives, row for row, what
// converting its parts on their own gives: every row converted once, opaque or translucent.
TEST(ColourProfiles, ALargePictureIsConvertedRowForRowAsItsParts) {
  const ProfileRef wide =
      ColourProfile::from_icc(maker::rgb_icc_profile(2.2, maker::adobe_rgb_primaries));
  ASSERT_TRUE(wide);
  const Size size{1201, 1001};
  std::mt19937 random(7);
  for (const Opacity opacity : {Opacity::opaque, Opacity::translucent}) {
    DisplayImage image = new_display_image(size, opacity);
    for (int y = 0; y < size.height; ++y) {
      std::uint32_t* row = image_row(image, y);
      for (int x = 0; x < size.width; ++x) {
        const std::uint32_t alpha = opacity == Opacity::opaque ? 255 : random() % 256;
        row[x] = premultiplied_pixel(random() % 256, random() % 256, random() % 256, alpha);
      }
    }
    cairo_surface_mark_dirty(image.get());
    // Parts small enough to be converted on one thread, cut where the halves meet and not.
    const int cuts[] = {0, 300, size.height / 2, size.height / 2 + 1, size.height};
    std::vector<DisplayImage> parts;
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
      parts.push_back(convert_colours(rows_of(image, cuts[i], cuts[i + 1]), wide, nullptr));
    const DisplayImage whole = convert_colours(image, wide, nullptr);
    ASSERT_TRUE(whole);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      ASSERT_TRUE(parts[i]);
      EXPECT_EQ(max_difference(rows_of(whole, cuts[i], cuts[i + 1]).get(), parts[i].get()), 0)
          << "rows " << cuts[i] << " to " << cuts[i + 1];
    }
    // The colours did change: the wide profile's green is not sRGB's.
    EXPECT_GT(max_difference(whole.get(), rows_of(image, 0, size.height).get()), 10);
  }
}

TEST(ColourProfiles, BrokenOrForeignOnesAreNotUsed) {
  // 200 bytes are more than the 128 of an ICC header, so this must be refused for its content and
  // not for being short.
  const std::vector<std::uint8_t> garbage(200, 0x5a);
  EXPECT_FALSE(ColourProfile::from_icc(garbage));
  EXPECT_FALSE(ColourProfile::from_icc({}));
  // Half a good profile still begins like a readable one, so a check of its first bytes alone
  // would accept it.
  std::vector<std::uint8_t> cut = power_profile(1.0);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(ColourProfile::from_icc(cut));
}

// The first two profiles are built separately, so their keys can only match if they depend on the
// content and not on the object.
TEST(ColourProfiles, TheSameBytesMakeTheSameKey) {
  const ProfileRef a = ColourProfile::from_icc(power_profile(1.0));
  const ProfileRef b = ColourProfile::from_icc(power_profile(1.0));
  const ProfileRef c = ColourProfile::from_icc(power_profile(1.8));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->key(), b->key());
  EXPECT_NE(a->key(), c->key());
  EXPECT_TRUE(ColourProfile::srgb()->is_srgb());
  EXPECT_FALSE(a->is_srgb());
}

// The eight chromaticities are x and y of white, red, green and blue, in the order of PNG's cHRM
// chunk.
TEST(ColourProfiles, GammaAndPrimariesOfAPngMakeAProfile) {
  // gAMA 1/2.2 with sRGB's chromaticities: close to sRGB.
  const ProfileRef png =
      ColourProfile::from_gamma(1 / 2.2, {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
  ASSERT_TRUE(png);
  std::vector<std::uint8_t> pixels = grey_pixel(128);
  ASSERT_TRUE(convert_pixels(pixels.data(), 1, 1, 4, *png, *ColourProfile::srgb()));
  EXPECT_NEAR(green_of(pixels), 128, 4);
  EXPECT_FALSE(ColourProfile::from_gamma(0, {}));
}

// ---- Profiles carried by files ---------------------------------------------------------

// `jpeg` with an APP2 ICC_PROFILE segment holding `icc` right after its start marker.
std::vector<std::uint8_t> with_icc(const std::vector<std::uint8_t>& jpeg,
                                   const std::vector<std::uint8_t>& icc) {
  // The explicit 14 is needed because the tag contains a zero byte, where a plain string would
  // end. The last two bytes say chunk 1 of 1.
  const std::string tag("ICC_PROFILE\0\x01\x01", 14);
  // A JPEG segment's length counts its own two bytes but not the marker. With a 300-byte profile
  // it is 2 + 14 + 300 = 316, written as 01 3c. Two bytes hold at most 65535, so `icc` may have no
  // more than 65519 bytes.
  const std::size_t length = 2 + tag.size() + icc.size();
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xff, 0xe2, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xff)});
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), icc.begin(), icc.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::uint32_t crc32_of(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise, so
    // the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// `png` with a gAMA chunk of `gamma` (in hundred-thousandths) right after its header.
std::vector<std::uint8_t> with_gamma(const std::vector<std::uint8_t>& png, std::uint32_t gamma) {
  // Signature, then the IHDR chunk's length, type, 13 bytes of data and CRC: 33 bytes. A gAMA
  // chunk has to come before the palette and the image data, and this spot is ahead of both.
  const std::size_t after_header = 8 + 4 + 4 + 13 + 4;
  std::vector<std::uint8_t> chunk = {0, 0, 0, 4, 'g', 'A', 'M', 'A'};
  // PNG numbers are big-endian: 45455 becomes 00 00 b1 8f.
  for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(gamma >> shift));
  // A chunk's CRC covers its type and data but not its length, hence the 4 skipped. It must be
  // computed before its own bytes are appended.
  const std::uint32_t crc = crc32_of(chunk.data() + 4, chunk.size() - 4);
  for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  std::vector<std::uint8_t> out(png.begin(), png.begin() + after_header);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + after_header, png.end());
  return out;
}

// The green of the centre pixel of `bytes` decoded for a 64 × 48 view on a monitor with
// `monitor` (null: sRGB); -1 when nothing could be decoded.
int centre_green(const std::vector<std::uint8_t>& bytes, const ProfileRef& monitor) {
  // The same object is offered to the decoder and later asked for with shown_as, so both name the
  // same size and monitor profile.
  const ShownSize shown(Size{64, 48}, monitor);
  const LoadResult loaded =
      decode_bytes(bytes, [&](Size) { return std::vector<ShownSize>{shown}; });
  if (!loaded) return -1;
  const PictureRef picture = loaded.picture->shown_as(shown);
  if (!picture) return -1;
  const DisplayImage image = picture->display_image();
  // Row 24, column 32 is the centre of 64 × 48. The pixel is read as a whole word, where green is
  // bits 8 to 15 on either byte order.
  return (image_row(image, 24)[32] >> 8) & 0xff;
}

// The picture has the view's 4:3 shape at twice its size. A failed encoding gives an empty vector,
// which callers must check for.
std::vector<std::uint8_t> grey_file(maker::Format format) {
  maker::PictureSpec spec = maker::plain_spec(128, 96, format);
  spec.background = {128, 128, 128};
  const std::optional<std::string> encoded = maker::encode_picture(spec);
  return encoded ? std::vector<std::uint8_t>(encoded->begin(), encoded->end())
                 : std::vector<std::uint8_t>{};
}

TEST(FileProfiles, ATaggedJpegIsShownInEachMonitorsColours) {
  const std::vector<std::uint8_t> plain = grey_file(maker::Format::jpeg);
  ASSERT_FALSE(plain.empty());
  const std::vector<std::uint8_t> linear = with_icc(plain, power_profile(1.0));
  const ProfileRef linear_monitor = ColourProfile::from_icc(power_profile(1.0));
  EXPECT_NEAR(centre_green(plain, nullptr), 128, 3);
  EXPECT_NEAR(centre_green(linear, nullptr), 188, 4) << "a linear-light picture on sRGB";
  EXPECT_NEAR(centre_green(linear, linear_monitor), 128, 3) << "nothing to do between equals";
  // The sRGB curve takes 128 to ((0.502 + 0.055) / 1.055)^2.4 = 0.216 of full light, which is
  // level 55.
  EXPECT_NEAR(centre_green(plain, linear_monitor), 55, 4) << "sRGB's 128 in linear light";
  // A profile that cannot be read is left alone: the picture shows as sRGB.
  std::vector<std::uint8_t> broken(300, 0x42);
  EXPECT_NEAR(centre_green(with_icc(plain, broken), nullptr), 128, 3);
}

// The chunk holds the encoding exponent times 100000: 45455 is 1/2.2, close enough to sRGB to
// leave 128 alone, while 100000 is linear light and gives 188 as in the table above.
TEST(FileProfiles, APngsGammaIsHonouredAndSrgbsIsNotConverted) {
  const std::vector<std::uint8_t> plain = grey_file(maker::Format::png);
  ASSERT_FALSE(plain.empty());
  EXPECT_NEAR(centre_green(plain, nullptr), 128, 1);
  EXPECT_NEAR(centre_green(with_gamma(plain, 45455), nullptr), 128, 1);
  EXPECT_NEAR(centre_green(with_gamma(plain, 100000), nullptr), 188, 4);
}

}  // namespace
}  // namespace vitrine::testing
