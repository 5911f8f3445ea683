// Colour spaces: the ICC profiles pictures carry and monitors publish, and the conversion
// of a picture's pixels from one to the other with lcms2. A picture without a profile is
// sRGB, and so is a monitor that publishes none.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vitrine {

// The colour spaces of the profiles the program reads: RGB for pictures and monitors, CMYK
// for a CMYK JPEG's inks.
enum class ProfileSpace { rgb, cmyk };

// How a CMYK picture stores its inks: plain, or inverted, as Adobe's files store them.
enum class CmykInks { plain, inverted };

// A parsed ICC profile, immutable and shared between threads.
class ColourProfile {
 public:
  // The profile in `icc`; null when lcms2 cannot read it or it is not a profile of `space`,
  // so that the caller shows the picture as sRGB.
  static std::shared_ptr<const ColourProfile> from_icc(std::span<const std::uint8_t> icc,
                                                       ProfileSpace space = ProfileSpace::rgb);
  // An RGB profile from a PNG's gAMA and cHRM chunks: the white point and primaries as
  // CIE xy, and the file's gamma (the exponent that encodes, 1/2.2 for most). Null when
  // the numbers make no profile.
  struct Chromaticities {
    double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
  };
  static std::shared_ptr<const ColourProfile> from_gamma(double file_gamma,
                                                         const Chromaticities& chromaticities);
  // An RGB profile with sRGB's tone curve and other primaries, such as Display P3's or
  // BT.2020's, for pictures that name their colours by code points (nclx) rather than carry
  // a profile. Null when the numbers make no profile.
  static std::shared_ptr<const ColourProfile> with_srgb_curve(const Chromaticities& chromaticities);
  // The sRGB profile, the same object every time.
  static const std::shared_ptr<const ColourProfile>& srgb();

  ~ColourProfile();
  ColourProfile(const ColourProfile&) = delete;
  ColourProfile& operator=(const ColourProfile&) = delete;

  // Tells profiles apart: equal for the same bytes (or the same gamma and primaries).
  const std::string& key() const { return m_key; }
  bool is_srgb() const { return this == srgb().get(); }
  bool is_cmyk() const { return m_space == ProfileSpace::cmyk; }
  // The profile as ICC bytes, to hand to another process.
  const std::vector<std::uint8_t>& icc() const { return m_icc; }
  // lcms2's handle, for the conversions here.
  void* handle() const { return m_handle; }

 private:
  // `icc`: the bytes the profile was read from; empty to have them written from `handle`.
  ColourProfile(void* handle, std::string key, ProfileSpace space,
                std::vector<std::uint8_t> icc = {});
  // A profile of `chromaticities` with `tone_curve` (an lcms2 tone curve, taken over; null
  // gives null), known by `key` and the numbers.
  static std::shared_ptr<const ColourProfile> from_curve(void* tone_curve,
                                                         const Chromaticities& chromaticities,
                                                         std::string key);
  void* m_handle;
  std::vector<std::uint8_t> m_icc;
  std::string m_key;
  ProfileSpace m_space = ProfileSpace::rgb;
};

using ProfileRef = std::shared_ptr<const ColourProfile>;

// Converts `height` rows of `width` pixels at `pixels` (rows `stride` bytes apart) from
// `from` to `to` in place, with perceptual intent. The pixels are cairo's: 32 bits each,
// blue, green, red and alpha (or unused) bytes in memory order on little-endian machines,
// with straight (not premultiplied) colour; alpha is kept. Nothing is done when both are
// the same profile. False when no transform can be made between them; the pixels are
// then unchanged. Transforms are made once per pair and kept; safe on any thread.
bool convert_pixels(std::uint8_t* pixels, int width, int height, int stride,
                    const ColourProfile& from, const ColourProfile& to);

// Converts one row of `width` CMYK pixels (as libjpeg gives them: four bytes each, their
// inks stored as `inks` says) through the CMYK profile `from` into 32-bit pixels of `to` at
// `out`, alpha bytes set to 255. False when no transform can be made.
bool convert_cmyk_row(const std::uint8_t* cmyk, std::uint8_t* out, int width, CmykInks inks,
                      const ColourProfile& from, const ColourProfile& to);

}  // namespace vitrine
