// A libFuzzer target over the program's side of a conversation with a decoding helper: the
// input is what a helper says, frame after frame, and the program must never crash or
// misread it, whatever a broken or hostile helper sends. A picture it accepts is read
// whole, so AddressSanitizer sees any image shorter than its size says.
//
// Input: frames of [kind: 1 byte][body length: 1 byte][body], until the input ends.
#include <cairo.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/decoder_pool.hpp"
#include "picture/image_picture.hpp"

namespace {

void touch(const vitrine::DisplayImage& image) {
  static std::vector<std::uint8_t> row;
  const int height = cairo_image_surface_get_height(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  row.resize(static_cast<std::size_t>(stride));
  for (int y = 0; y < height; ++y) std::memcpy(row.data(), data + std::ptrdiff_t(y) * stride, row.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<std::pair<vitrine::UniqueFd, vitrine::UniqueFd>> ends = vitrine::socket_pair();
  if (!ends) return 0;
  vitrine::Channel program(std::move(ends->first));
  vitrine::Channel helper(std::move(ends->second));
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    // What does not fit in the socket's buffer at once is not said.
    if (!helper.send(kind, {data + at + 2, length}, {}, std::chrono::steady_clock::now())) break;
    at += 2 + length;
  }
  // The helper says no more: the program hears its end after the last frame.
  helper = vitrine::Channel();
  const vitrine::ShownSizes shown = [](vitrine::Size) {
    return std::vector<vitrine::ShownSize>{vitrine::ShownSize(64, 48), vitrine::ShownSize(7, 5)};
  };
  const vitrine::DecodeAttempt attempt = vitrine::decode_with_helper(
      program, "/fuzzed/picture.jpg", shown, vitrine::FormatSet::all(),
      [](const vitrine::FileIdentity&) { return std::optional<vitrine::LoadResult>(); },
      std::chrono::steady_clock::now() + std::chrono::seconds(1));
  if (const auto* picture = dynamic_cast<const vitrine::ImagePicture*>(attempt.result.picture.get())) {
    touch(picture->display_image());
    for (const vitrine::ImagePicture::Copy& copy : picture->copies()) touch(copy.image);
  }
  return 0;
}
