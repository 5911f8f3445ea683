#include "picture/codecs/decode_scale.hpp"

#include <algorithm>

#include "picture/pixels/orientation.hpp"

namespace vitrine {
namespace {

int scaled_side(int side, int eighths) {
  return static_cast<int>((static_cast<long long>(side) * eighths + 7) / 8);
}

}  // namespace

int png_reduction(Size stored, std::span<const Size> shown) {
  if (shown.empty()) return 1;
  Size cover;
  for (const Size& size : shown) {
    cover.width = std::max(cover.width, size.width);
    cover.height = std::max(cover.height, size.height);
  }
  if (cover.width < 1 || cover.height < 1) return 1;
  int reduction = std::min(stored.width / cover.width, stored.height / cover.height);
  const auto covers = [&](int factor) {
    return (stored.width + factor - 1) / factor >= cover.width &&
           (stored.height + factor - 1) / factor >= cover.height;
  };
  while (reduction > 1 && !covers(reduction)) --reduction;
  return std::max(1, reduction);
}

// The smallest covering scale is the fastest. Measured on a 6000×4000 photo for 1620×1080,
// held whole, 1/2 decodes as fast as 3/8 but leaves 1.8 times the pixels to turn and
// scale; with its rows scaled as they come, 3/8 took 91 ms against 95 ms at 1/2 (runs
// alternating).
int jpeg_scale_eighths(Size stored, int orientation, std::span<const Size> shown) {
  if (shown.empty()) return 8;
  Size cover;
  for (const Size& size : shown) {
    cover.width = std::max(cover.width, size.width);
    cover.height = std::max(cover.height, size.height);
  }
  for (int eighths = 1; eighths < 8; ++eighths) {
    const Size decoded = upright_size(
        {scaled_side(stored.width, eighths), scaled_side(stored.height, eighths)}, orientation);
    if (decoded.width >= cover.width && decoded.height >= cover.height) return eighths;
  }
  return 8;
}

}  // namespace vitrine
