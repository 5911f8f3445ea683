// Colour spaces: pictures tagged with a profile converted for monitors with theirs.
#include "picture/colour.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <bit>
#include <vector>

namespace vitrine::testing {
namespace {

// The bytes of an RGB profile with sRGB's primaries and white and a pure power `gamma`.
std::vector<std::uint8_t> power_profile(double gamma) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// One cairo pixel of grey `level` with `alpha`, as bytes in memory.
std::vector<std::uint8_t> grey_pixel(std::uint8_t level, std::uint8_t alpha = 255) {
  if constexpr (std::endian::native == std::endian::little) return {level, level, level, alpha};
  return {alpha, level, level, level};
}

int green_of(const std::vector<std::uint8_t>& pixel) {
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
  std::vector<std::uint8_t> pixels = grey_pixel(c.level, 200);
  ASSERT_TRUE(convert_pixels(pixels.data(), 1, 1, 4, *picture, *monitor));
  EXPECT_NEAR(green_of(pixels), c.expected, 4);
  EXPECT_EQ(pixels[std::endian::native == std::endian::little ? 3 : 0], 200) << "alpha kept";
}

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

TEST(ColourProfiles, BrokenOrForeignOnesAreNotUsed) {
  const std::vector<std::uint8_t> garbage(200, 0x5a);
  EXPECT_FALSE(ColourProfile::from_icc(garbage));
  EXPECT_FALSE(ColourProfile::from_icc({}));
  std::vector<std::uint8_t> cut = power_profile(1.0);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(ColourProfile::from_icc(cut));
}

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

}  // namespace
}  // namespace vitrine::testing
