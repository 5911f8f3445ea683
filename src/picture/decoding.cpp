/*
 * Turns JPEG or PNG data, from memory or from a file, into an upright picture with copies at the
 * sizes its caller asks for. The leading bytes alone choose the decoder. Its header gives the
 * upright size, the caller answers with the wanted sizes, and only then are pixels decoded, so a
 * request beyond the limits fails before that work. A second stage turns and scales the pixels
 * without needing the input. Failures travel as LoadFailure values, and each entry point that runs
 * a decoder catches std::bad_alloc.
 */
#include "picture/decoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "picture/decode_limits.hpp"
#include "picture/jpeg_decoder.hpp"
#include "picture/orientation.hpp"
#include "picture/pixbuf_picture.hpp"
#include "picture/png_decoder.hpp"
#include "support/expected.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {
namespace {

constexpr std::array<std::uint8_t, 3> jpeg_signature = {0xff, 0xd8, 0xff};
constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  // The length is compared first, so input shorter than the signature, even empty input, is no
  // match and nothing past its end is read.
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::optional<PictureFormat> sniff(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, jpeg_signature)) return PictureFormat::jpeg;
  if (starts_with(bytes, png_signature)) return PictureFormat::png;
  return std::nullopt;
}

// The caller's sizes for a picture of `upright` pixels, without unusable ones and repeats;
// none when a size is beyond the limits for decoded pixels.
std::optional<std::vector<Size>> wanted_sizes(const ShownSizes& shown_sizes, Size upright) {
  std::vector<Size> sizes;
  // An empty list is a success, unlike std::nullopt: the picture gets no scaled copies, and a JPEG
  // is decoded at full size.
  if (!shown_sizes) return sizes;
  for (const Size& size : shown_sizes(upright)) {
    if (size.width < 1 || size.height < 1) continue;
    // One size beyond the limits fails the whole request instead of being dropped like an unusable
    // one. The sides are tested before the product, which is taken in std::size_t at four bytes a
    // pixel, whether or not the picture has alpha.
    if (size.width > max_picture_side || size.height > max_picture_side ||
        std::size_t(size.width) * std::size_t(size.height) * 4 > max_pixel_bytes) {
      return std::nullopt;
    }
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  return sizes;
}

int scaled_side(int side, int eighths) {
  // Rounds up, so a partial pixel counts as a whole one: 1001 at 3 eighths is (3003 + 7) / 8 =
  // 376, where plain division gives 375. The product is made in long long so that a large side
  // can't overflow an int.
  return static_cast<int>((static_cast<long long>(side) * eighths + 7) / 8);
}

// A picture's pixels as decoded, before they are turned and scaled: the part of the work
// that needs the file's bytes.
struct Decoded {
  // Stays the full size even when `stored` was decoded smaller, so the two may differ by more than
  // a turn.
  Size upright;  // the full upright size
  int orientation = 1;
  GRef<GdkPixbuf> stored;  // decoded pixels as stored, maybe reduced; never null
  std::vector<Size> sizes;
};

using DecodeResult = Expected<Decoded, LoadFailure>;

// The header has to be read first, since orientation and stored size come from it. The wanted
// sizes are settled next because they decide how far the decoder may reduce the picture.
DecodeResult decode_jpeg(JpegDecoder& decoder, const ShownSizes& shown_sizes) {
  if (!decoder.read_header()) return decoder.failure();
  const int orientation = decoder.orientation();
  const Size upright = upright_size(decoder.stored_size(), orientation);
  std::optional<std::vector<Size>> sizes = wanted_sizes(shown_sizes, upright);
  if (!sizes) return LoadFailure::too_large;
  GRef<GdkPixbuf> stored =
      decoder.decode(jpeg_scale_eighths(decoder.stored_size(), orientation, *sizes));
  if (!stored) return decoder.failure();
  return Decoded{upright, orientation, std::move(stored), std::move(*sizes)};
}

DecodeResult decode_png(PngDecoder& decoder, const ShownSizes& shown_sizes) {
  if (!decoder.read_header()) return decoder.failure();
  // GdkPixbuf's PNG loader reports no orientation, so a PNG always shows as stored.
  const Size upright = decoder.stored_size();
  std::optional<std::vector<Size>> sizes = wanted_sizes(shown_sizes, upright);
  if (!sizes) return LoadFailure::too_large;
  GRef<GdkPixbuf> stored = decoder.decode();
  if (!stored) return decoder.failure();
  return Decoded{upright, 1, std::move(stored), std::move(*sizes)};
}

// Turns the decoded pixels upright, letting go of the stored ones at once, and scales
// them to each size. Only memory running out stops it.
LoadResult make_picture(Decoded decoded) {
  GRef<GdkPixbuf> pixels = apply_orientation(decoded.stored.get(), decoded.orientation);
  decoded.stored.reset();
  if (!pixels) return LoadResult::failed(LoadFailure::too_large);
  const Size held{gdk_pixbuf_get_width(pixels.get()), gdk_pixbuf_get_height(pixels.get())};
  std::vector<GRef<GdkPixbuf>> scaled;
  for (const Size& size : decoded.sizes) {
    // Pixels already at the wanted size are shared, not copied. `held` is the decoded size, maybe
    // reduced: a 4000x3000 JPEG decoded at 2 eighths is held at 1000x750, so a request for
    // 1000x750 needs no scaling.
    if (size == held) {
      scaled.push_back(pixels);
      continue;
    }
    auto copy = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixels.get(), size.width, size.height, GDK_INTERP_BILINEAR));
    if (!copy) return LoadResult::failed(LoadFailure::too_large);
    scaled.push_back(std::move(copy));
  }
  return LoadResult::of(
      std::make_shared<PixbufPicture>(decoded.upright, std::move(pixels), std::move(scaled)));
}

LoadResult finish(DecodeResult decoded) {
  if (!decoded) return LoadResult::failed(decoded.error());
  return make_picture(std::move(*decoded));
}

LoadFailure failure_of(FileError error) {
  switch (error) {
    case FileError::missing:
      return LoadFailure::missing;
    case FileError::unreadable:
      return LoadFailure::unreadable;
    case FileError::too_large:
      return LoadFailure::too_large;
  }
  return LoadFailure::unreadable;
}

}  // namespace

// Reads no further than the header step and decodes no pixels. An unknown format, a header that
// can't be read and memory running out all give std::nullopt, so the caller can't tell them apart.
std::optional<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes) {
  try {
    const std::optional<PictureFormat> format = sniff(bytes);
    if (format == PictureFormat::jpeg) {
      JpegDecoder decoder(bytes);
      if (!decoder.read_header()) return std::nullopt;
      const int orientation = decoder.orientation();
      return PictureHeader{PictureFormat::jpeg, decoder.stored_size(), orientation,
                           upright_size(decoder.stored_size(), orientation)};
    }
    if (format == PictureFormat::png) {
      PngDecoder decoder(bytes);
      if (!decoder.read_header()) return std::nullopt;
      return PictureHeader{PictureFormat::png, decoder.stored_size(), 1, decoder.stored_size()};
    }
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

// Picks the smallest reduction that still covers every shown size, so that later scaling need not
// enlarge what was reduced. With 4000x3000 stored, sides swapped by the orientation and 700x900
// shown, 1 eighth gives 375x500, too small, and 2 give 750x1000, so the answer is 2. When no
// reduction is large enough, the full 8 eighths are used.
int jpeg_scale_eighths(Size stored, int orientation, std::span<const Size> shown) {
  if (shown.empty()) return 8;
  Size cover;
  for (const Size& size : shown) {
    // The largest width and height may come from different sizes: 800x200 and 300x600 together
    // need 800x600.
    cover.width = std::max(cover.width, size.width);
    cover.height = std::max(cover.height, size.height);
  }
  for (int eighths = 1; eighths < 8; ++eighths) {
    // The reduced sides are turned before the comparison because the shown sizes are upright ones.
    const Size decoded = upright_size(
        {scaled_side(stored.width, eighths), scaled_side(stored.height, eighths)}, orientation);
    if (decoded.width >= cover.width && decoded.height >= cover.height) return eighths;
  }
  return 8;
}

LoadResult decode_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes) {
  try {
    const std::optional<PictureFormat> format = sniff(bytes);
    if (format == PictureFormat::jpeg) {
      JpegDecoder decoder(bytes);
      return finish(decode_jpeg(decoder, shown_sizes));
    }
    if (format == PictureFormat::png) {
      PngDecoder decoder(bytes);
      return finish(decode_png(decoder, shown_sizes));
    }
    return LoadResult::failed(LoadFailure::not_a_picture);
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

LoadResult decode_file(const std::string& path, const ShownSizes& shown_sizes) {
  try {
    // This value stands when neither signature matches, as with an empty file.
    DecodeResult decoded = LoadFailure::not_a_picture;
    {
      // The file is read as the decoder asks for it, after the first bytes that tell the
      // format, and closed before the turned and scaled copies are made.
      Expected<FileReader, FileError> file = FileReader::open(path, max_file_bytes);
      if (!file) return LoadResult::failed(failure_of(file.error()));
      std::array<std::uint8_t, png_signature.size()> head_bytes;
      const Expected<std::size_t, FileError> head_size = file->read(head_bytes);
      if (!head_size) return LoadResult::failed(failure_of(head_size.error()));
      // A short file fills only part of the array, so the view ends at the count read. The bytes
      // have already been taken from the file, so the decoder is given them along with it.
      const std::span<const std::uint8_t> head(head_bytes.data(), *head_size);
      const std::optional<PictureFormat> format = sniff(head);
      if (format == PictureFormat::jpeg) {
        JpegDecoder decoder(*file, head);
        decoded = decode_jpeg(decoder, shown_sizes);
      } else if (format == PictureFormat::png) {
        PngDecoder decoder(*file, head);
        decoded = decode_png(decoder, shown_sizes);
      }
      // The decoders only hear that the data ended; the file knows whether a read failed.
      if (const std::optional<FileError> error = file->error()) {
        return LoadResult::failed(failure_of(*error));
      }
    }
    return finish(std::move(decoded));
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

}  // namespace vitrine
