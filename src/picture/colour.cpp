#include "picture/colour.hpp"

#include <lcms2.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "support/guarded.hpp"

namespace vitrine {

namespace {

// lcms2 keeps its complaints to itself: a broken profile is simply not used.
void stay_silent(cmsContext, cmsUInt32Number, const char*) {}

struct SilenceLcms {
  SilenceLcms() { cmsSetLogErrorHandler(stay_silent); }
};

void silence_lcms() {
  static const SilenceLcms silenced;
}

std::string key_of(std::span<const std::uint8_t> bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return "icc:" + std::to_string(std::hash<std::string_view>{}(view)) + ":" +
         std::to_string(bytes.size());
}

// cairo's 32-bit pixels as bytes in memory.
cmsUInt32Number pixel_type() {
  if constexpr (std::endian::native == std::endian::little) return TYPE_BGRA_8;
  return TYPE_ARGB_8;
}

cmsUInt32Number cmyk_type(CmykInks inks) {
  return inks == CmykInks::inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
}

// The transforms made so far, by the two profiles' keys and the input type; kept for the
// program's life, as the set of profiles a show meets is small.
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct Transforms {
  std::map<std::pair<std::string, std::string>, std::unique_ptr<void, TransformDeleter>> made;
};
// Never destroyed: a decoding thread left running at exit may still convert.
Guarded<Transforms>& transforms() {
  static auto& kept = *new Guarded<Transforms>;
  return kept;
}

cmsHTRANSFORM transform_for(const ColourProfile& from, const ColourProfile& to,
                            cmsUInt32Number input) {
  const auto key = std::make_pair(from.key() + "/" + std::to_string(input), to.key());
  auto kept = transforms().lock();
  const auto found = kept->made.find(key);
  if (found != kept->made.end()) return found->second.get();
  const cmsUInt32Number output = pixel_type();
  // Photographs rarely repeat a pixel: the one-pixel cache would only cost. The fourth
  // byte is left as it is: pixels are converted in place, so alpha stays.
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
  cmsHTRANSFORM made =
      cmsCreateTransform(static_cast<cmsHPROFILE>(from.handle()), input,
                         static_cast<cmsHPROFILE>(to.handle()), output, INTENT_PERCEPTUAL, flags);
  kept->made.emplace(key, std::unique_ptr<void, TransformDeleter>(made));
  return made;
}

}  // namespace

ColourProfile::ColourProfile(void* handle, std::string key, ProfileSpace space,
                             std::vector<std::uint8_t> icc)
    : m_handle(handle), m_icc(std::move(icc)), m_key(std::move(key)), m_space(space) {
  // Written once here, as lcms2 may fill in a profile's tables as it reads them.
  cmsUInt32Number size = 0;
  if (m_icc.empty() && cmsSaveProfileToMem(handle, nullptr, &size) && size > 0) {
    m_icc.resize(size);
    if (!cmsSaveProfileToMem(handle, m_icc.data(), &size)) m_icc.clear();
  }
}

ColourProfile::~ColourProfile() {
  cmsCloseProfile(static_cast<cmsHPROFILE>(m_handle));
}

std::shared_ptr<const ColourProfile> ColourProfile::from_icc(std::span<const std::uint8_t> icc,
                                                             ProfileSpace space) {
  silence_lcms();
  if (icc.empty()) return nullptr;
  cmsHPROFILE handle = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!handle) return nullptr;
  const bool cmyk = space == ProfileSpace::cmyk;
  if (cmsGetColorSpace(handle) != (cmyk ? cmsSigCmykData : cmsSigRgbData)) {
    cmsCloseProfile(handle);
    return nullptr;
  }
  // lcms2 reads a profile's tables only when a transform needs them: one made now tells
  // a profile cut short or with broken tables.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM trial = cmsCreateTransform(handle, cmyk ? TYPE_CMYK_8 : TYPE_RGB_8, srgb,
                                           TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(srgb);
  if (!trial) {
    cmsCloseProfile(handle);
    return nullptr;
  }
  cmsDeleteTransform(trial);
  return std::shared_ptr<const ColourProfile>(
      new ColourProfile(handle, key_of(icc), space, {icc.begin(), icc.end()}));
}

std::shared_ptr<const ColourProfile> ColourProfile::from_curve(void* tone_curve,
                                                               const Chromaticities& c,
                                                               std::string key) {
  auto* curve = static_cast<cmsToneCurve*>(tone_curve);
  if (!curve) return nullptr;
  const cmsCIExyY white{c.white_x, c.white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{
      {c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE handle = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!handle) return nullptr;
  for (double number :
       {c.white_x, c.white_y, c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y})
    key += ":" + std::to_string(number);
  return std::shared_ptr<const ColourProfile>(
      new ColourProfile(handle, std::move(key), ProfileSpace::rgb));
}

std::shared_ptr<const ColourProfile> ColourProfile::from_gamma(double file_gamma,
                                                               const Chromaticities& c) {
  silence_lcms();
  if (!(file_gamma > 0.0) || file_gamma > 10.0) return nullptr;
  return from_curve(cmsBuildGamma(nullptr, 1.0 / file_gamma), c,
                    "gamma:" + std::to_string(file_gamma));
}

std::shared_ptr<const ColourProfile> ColourProfile::with_srgb_curve(const Chromaticities& c) {
  silence_lcms();
  // sRGB's own curve: a straight line near black, then a power of 2.4.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return from_curve(cmsBuildParametricToneCurve(nullptr, 4, srgb), c, "srgb-curve");
}

const std::shared_ptr<const ColourProfile>& ColourProfile::srgb() {
  // Never destroyed, like the transforms: decoding threads may outlive main.
  static const auto& profile = *new std::shared_ptr<const ColourProfile>(
      new ColourProfile(cmsCreate_sRGBProfile(), "srgb", ProfileSpace::rgb));
  return profile;
}

bool convert_pixels(std::uint8_t* pixels, int width, int height, int stride,
                    const ColourProfile& from, const ColourProfile& to) {
  if (&from == &to || from.key() == to.key()) return true;
  cmsHTRANSFORM transform = transform_for(from, to, pixel_type());
  if (!transform) return false;
  cmsDoTransformLineStride(transform, pixels, pixels, static_cast<cmsUInt32Number>(width),
                           static_cast<cmsUInt32Number>(height),
                           static_cast<cmsUInt32Number>(stride),
                           static_cast<cmsUInt32Number>(stride), 0, 0);
  return true;
}

bool convert_cmyk_row(const std::uint8_t* cmyk, std::uint8_t* out, int width, CmykInks inks,
                      const ColourProfile& from, const ColourProfile& to) {
  cmsHTRANSFORM transform = transform_for(from, to, cmyk_type(inks));
  if (!transform) return false;
  cmsDoTransform(transform, cmyk, out, static_cast<cmsUInt32Number>(width));
  // The transform leaves the fourth byte alone: the pixels are opaque.
  for (int x = 0; x < width; ++x)
    out[x * 4 + (std::endian::native == std::endian::little ? 3 : 0)] = 255;
  return true;
}

}  // namespace vitrine
