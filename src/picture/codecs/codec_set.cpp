/*
 * Looks up the function that makes a format's codec in an array indexed by the format's number.
 * with and allowing change a copy and return it, so sets are built by chaining. make calls the
 * entry found.
 */
#include "picture/codecs/codec_set.hpp"

#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/codecs/png/png_decoder.hpp"

namespace vitrine {
namespace {

std::size_t index(PictureFormat format) {
  return static_cast<std::size_t>(format);
}

}  // namespace

CodecSet CodecSet::standard() {
  return CodecSet()
      .with(PictureFormat::jpeg, make_jpeg_codec)
      .with(PictureFormat::png, make_png_codec);
}

CodecSet CodecSet::with(PictureFormat format, CodecMaker make) const {
  CodecSet set = *this;
  set.m_makers[index(format)] = make;
  return set;
}

CodecSet CodecSet::allowing(FormatSet formats) const {
  CodecSet set = *this;
  for (std::size_t i = 0; i < set.m_makers.size(); ++i) {
    const auto format = static_cast<PictureFormat>(i);
    // Formats in FormatSet::standard() keep their makers even when `formats` is empty.
    if (!formats.has(format) && !FormatSet::standard().has(format)) set.m_makers[i] = nullptr;
  }
  return set;
}

std::unique_ptr<Codec> CodecSet::make(PictureFormat format, const CodecInput& input) const {
  const CodecMaker maker = m_makers[index(format)];
  return maker ? maker(input) : nullptr;
}

}  // namespace vitrine
