// A picture source that decodes on the spot, on the thread that fetches: every fetch is
// delivered before it returns, so its handle holds nothing. For tests and tools; the program
// decodes on worker threads (loading_service.hpp).
#pragma once

#include <string>
#include <utility>

#include "picture/codecs/header_check.hpp"
#include "picture/decode.hpp"
#include "picture/picture_source.hpp"

namespace vitrine {

class ImmediateSource final : public PictureSource {
 public:
  explicit ImmediateSource(DecodeFile decode) : m_decode(std::move(decode)) {}
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override {
    deliver(m_decode(path, shown_sizes));
    return {};
  }
  // Reads the header here.
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return vitrine::reads_as_picture(path, formats);
  }

 private:
  DecodeFile m_decode;
};

}  // namespace vitrine
