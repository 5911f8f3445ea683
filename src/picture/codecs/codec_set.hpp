// The codecs a process decodes with, one maker for each format it reads. The program's own
// processes read JPEG and PNG; the helper for every format adds the others
// (extra/extra_codecs.hpp), whose libraries no other process links.
#pragma once

#include <array>
#include <memory>

#include "picture/codecs/codec.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// A table of codec makers by format: a small value, copied freely and safe to share
// between threads.
class CodecSet {
 public:
  // JPEG (libjpeg-turbo) and PNG (libspng), which every process that decodes reads.
  static CodecSet standard();

  // This set with `make` reading `format`.
  CodecSet with(PictureFormat format, CodecMaker make) const;
  // This set for a request that allows `formats`: JPEG and PNG always, as every show reads
  // them, the other formats only where they are in `formats`.
  CodecSet allowing(FormatSet formats) const;

  // The codec of `format` reading `input`; null when the set has none for the format or
  // its maker made none.
  std::unique_ptr<Codec> make(PictureFormat format, const CodecInput& input) const;

 private:
  // By PictureFormat's number; null for a format the set does not read.
  std::array<CodecMaker, static_cast<std::size_t>(PictureFormat::jxl) + 1> m_makers{};
};

}  // namespace vitrine
