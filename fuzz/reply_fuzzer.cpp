// A libFuzzer target over the program's side of its conversations with the helpers: the
// input is what an opening helper and then a decoding helper say, frame after frame, and the
// program must never crash or misread it, whatever a broken or hostile helper sends. A
// picture it accepts is read whole, so AddressSanitizer sees any image shorter than its
// size says.
//
// Input: frames of [kind: 1 byte][body length: 1 byte][body], until the input ends. The
// first frame is the opening helper's answer, sent with an open file when its kind's low
// bit is 0; the others are the decoding helper's.
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/confined/decoder_pool.hpp"
#include "picture/pixels/image_picture.hpp"

namespace {

void touch(const vitrine::DisplayImage& image) {
  static std::vector<std::uint8_t> row;
  const int height = cairo_image_surface_get_height(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  row.resize(static_cast<std::size_t>(stride));
  for (int y = 0; y < height; ++y)
    std::memcpy(row.data(), data + std::ptrdiff_t(y) * stride, row.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto now = [] { return std::chrono::steady_clock::now(); };
  std::optional<std::pair<vitrine::UniqueFd, vitrine::UniqueFd>> opener_ends =
      vitrine::socket_pair();
  std::optional<std::pair<vitrine::UniqueFd, vitrine::UniqueFd>> ends = vitrine::socket_pair();
  if (!opener_ends || !ends || size < 2) return 0;
  vitrine::Channel opener(std::move(opener_ends->first));
  vitrine::Channel opener_helper(std::move(opener_ends->second));
  vitrine::Channel program(std::move(ends->first));
  vitrine::Channel helper(std::move(ends->second));

  const std::size_t first = std::min<std::size_t>(data[1], size - 2);
  const vitrine::UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int given = file.get();
  opener_helper.send(data[0], {data + 2, first},
                     (data[0] & 1) == 0 ? std::span<const int>(&given, 1) : std::span<const int>(),
                     now());
  opener_helper = vitrine::Channel();
  const vitrine::DecodeAttempt opened =
      vitrine::open_with_helper(opener, "/fuzzed/picture.jpg", now() + std::chrono::seconds(1));
  (void)opened;

  std::size_t at = 2 + first;
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    // What does not fit in the socket's buffer at once is not said.
    if (!helper.send(kind, {data + at + 2, length}, {}, now())) break;
    at += 2 + length;
  }
  // The helper says no more: the program hears its end after the last frame.
  helper = vitrine::Channel();
  const vitrine::ShownSizes shown = [](vitrine::Size) {
    return std::vector<vitrine::ShownSize>{vitrine::ShownSize(64, 48), vitrine::ShownSize(7, 5)};
  };
  const vitrine::DecodeAttempt attempt = vitrine::decode_with_helper(
      program, given, shown, vitrine::FormatSet::all(), now() + std::chrono::seconds(1));
  if (const auto* picture =
          dynamic_cast<const vitrine::ImagePicture*>(attempt.result.picture.get())) {
    touch(picture->display_image());
    for (const vitrine::ImagePicture::Copy& copy : picture->copies()) touch(copy.image);
  }
  return 0;
}
