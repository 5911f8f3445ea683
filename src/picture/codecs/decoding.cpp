#include "picture/codecs/decoding.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

#include "picture/codecs/codec.hpp"
#include "picture/codecs/decode_limits.hpp"
#include "picture/codecs/format_signature.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_rows.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture/pixels/orientation.hpp"
#include "support/expected.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {
namespace {

// The codec for the picture whose first bytes are `head`, reading `input`: the one place
// where the format decides the decoder. Null when the head is of no format `codecs` reads,
// or its codec could not be had (one that reads whole files, for a file that could not be
// read, which the file then tells).
std::unique_ptr<Codec> codec_for(std::span<const std::uint8_t> head, const CodecSet& codecs,
                                 const CodecInput& input) {
  const std::optional<PictureFormat> format = format_of_content(head);
  return format ? codecs.make(*format, input) : nullptr;
}

// The caller's sizes for a picture of `upright` pixels, without unusable ones and repeats;
// none when a size is beyond the limits for decoded pixels.
std::optional<std::vector<ShownSize>> wanted_sizes(const ShownSizes& shown_sizes, Size upright) {
  std::vector<ShownSize> sizes;
  if (!shown_sizes) return sizes;
  for (const ShownSize& shown : shown_sizes(upright)) {
    const Size size = shown.size;
    if (size.width < 1 || size.height < 1) continue;
    if (!within_limits(size)) return std::nullopt;
    if (std::find(sizes.begin(), sizes.end(), shown) == sizes.end()) sizes.push_back(shown);
  }
  return sizes;
}

std::vector<Size> sizes_of(const std::vector<ShownSize>& shown) {
  std::vector<Size> sizes;
  for (const ShownSize& each : shown) sizes.push_back(each.size);
  return sizes;
}

// A picture's pixels as decoded, before they are turned and scaled: the part of the work
// that needs the file's bytes.
struct Decoded {
  Size upright;  // the full upright size
  int orientation = 1;
  DisplayImage stored;  // decoded pixels as stored, maybe reduced; null when `scaled` holds them
  // Where the decoded pixels, turned upright, are made (held_as_decoded): where images are
  // given when the picture holds them, in the process's own memory when its sizes are only
  // scaled from them.
  ImageMemory upright_in = ImageMemory::given;
  std::vector<ShownSize> sizes;
  // The pixels already scaled to each of `sizes`, upright, where the decoded picture was
  // never held whole (its rows scaled as they came); empty otherwise.
  std::vector<DisplayImage> scaled;
  ProfileRef profile;  // the colours of the stored pixels; null for sRGB
  std::optional<std::string> taken_date;
};

using DecodeResult = Expected<Decoded, LoadFailure>;

Expected<PictureHeader, LoadFailure> header_of(Codec& codec) {
  if (!codec.read_header()) return codec.failure();
  const int orientation = codec.orientation();
  return PictureHeader{codec.format(), codec.stored_size(), orientation,
                       upright_size(codec.stored_size(), orientation)};
}

// Whether a picture whose decoded pixels stand at `decoded` once turned is held as decoded
// for `sizes`: wanted whole, or shown at that very size, where the decoded pixels are
// themselves one of its copies, made once and never copied; or enlarged for a size. The
// pixels of any other are only scaled from, to each of its sizes, as they would be were
// they held: they are made, and turned, in the process's own memory, and only the scaled
// copies where images are given. In a decoding helper the program then gets a picture's
// shown sizes alone, never the whole that a small file can make of a huge picture.
bool held_as_decoded(Size decoded, std::span<const Size> sizes) {
  if (sizes.empty()) return true;
  return std::any_of(sizes.begin(), sizes.end(), [&](const Size& size) {
    return size == decoded || size.width > decoded.width || size.height > decoded.height;
  });
}

// Where a picture is scaled as its rows come, it is never held whole: its rows go
// straight into the images of the sizes it is shown at (image_rows.hpp). That takes a
// picture shown as stored, not turned, whose every size is one step of linear
// interpolation from the decoded rows. Gives the scaled images, none where the picture is
// not scaled so (it is then decoded whole), or the failure once its decoding has begun:
// from then on it is read this way or not at all.
using ScaledResult = std::optional<Expected<std::vector<DisplayImage>, LoadFailure>>;

ScaledResult scaled_pixels(Codec& codec, int orientation, Size decoded,
                           std::span<const Size> sizes) {
  if (sizes.empty() || turns_picture(orientation)) return std::nullopt;
  const std::optional<Codec::RowLayout> layout = codec.row_layout(sizes);
  if (!layout) return std::nullopt;
  for (const Size& size : sizes)
    if (!ScaledRows::can_scale(decoded, size)) return std::nullopt;
  // The codec takes its working memory before any pixel's.
  if (!codec.start_rows(sizes)) return codec.failure();
  ScaledRows rows(decoded, layout->opacity, {sizes.begin(), sizes.end()}, layout->at_once);
  if (!rows.ok()) return LoadFailure::too_large;
  if (!codec.read_rows(rows)) return codec.failure();
  std::vector<DisplayImage> scaled = rows.images();
  if (scaled.empty()) return LoadFailure::too_large;
  return scaled;
}

DecodeResult decode_stored(Codec& codec, const ShownSizes& shown_sizes) {
  const Expected<PictureHeader, LoadFailure> header = header_of(codec);
  if (!header) return header.error();
  std::optional<std::vector<ShownSize>> sizes = wanted_sizes(shown_sizes, header->upright);
  if (!sizes) return LoadFailure::too_large;
  const std::vector<Size> shown = sizes_of(*sizes);
  const std::optional<Size> decoded = codec.decoded_size(shown);
  if (!decoded) return codec.failure();
  if (ScaledResult scaled = scaled_pixels(codec, header->orientation, *decoded, shown)) {
    if (!*scaled) return scaled->error();
    return Decoded{header->upright,        header->orientation, nullptr,
                   ImageMemory::given,     std::move(*sizes),   std::move(**scaled),
                   codec.colour_profile(), codec.taken_date()};
  }
  const ImageMemory upright_in = held_as_decoded(upright_size(*decoded, header->orientation), shown)
                                     ? ImageMemory::given
                                     : ImageMemory::own;
  // Pixels to be turned go once turned: they are made in the process's own memory.
  const ImageMemory stored_in = turns_picture(header->orientation) ? ImageMemory::own : upright_in;
  DisplayImage stored = codec.decode_whole(shown, stored_in);
  if (!stored) return codec.failure();
  return Decoded{header->upright,        header->orientation,
                 std::move(stored),      upright_in,
                 std::move(*sizes),      {},
                 codec.colour_profile(), codec.taken_date()};
}

// A picture scaled before it was held, its rows as they came (Decoded::scaled) or from
// the decoded pixels it does not hold: it holds the largest of its sizes, each size's
// colours converted for its monitor.
LoadResult scaled_picture(Decoded decoded) {
  const auto area = [](const DisplayImage& image) {
    const Size size = image_size(image);
    return static_cast<long long>(size.width) * size.height;
  };
  DisplayImage held = *std::max_element(
      decoded.scaled.begin(), decoded.scaled.end(),
      [&](const DisplayImage& a, const DisplayImage& b) { return area(a) < area(b); });
  std::vector<ImagePicture::Copy> copies;
  for (std::size_t i = 0; i < decoded.sizes.size(); ++i) {
    DisplayImage copy = std::move(decoded.scaled[i]);
    copy = convert_colours(std::move(copy), decoded.profile, decoded.sizes[i].profile);
    if (!copy) return LoadResult::failed(LoadFailure::too_large);
    copies.push_back({decoded.sizes[i], std::move(copy)});
  }
  return LoadResult::of(std::make_shared<ImagePicture>(decoded.upright, std::move(held),
                                                       std::move(copies), decoded.profile,
                                                       std::move(decoded.taken_date)));
}

// Turns the decoded pixels upright, letting go of the stored ones at once, and scales
// them to each size: a picture held as decoded holds the upright pixels, any other its
// largest size, the upright pixels going once its sizes are scaled from them. Only memory
// running out stops it.
LoadResult make_picture(Decoded decoded) {
  if (!decoded.scaled.empty()) return scaled_picture(std::move(decoded));
  DisplayImage pixels = apply_orientation(decoded.stored, decoded.orientation, decoded.upright_in);
  decoded.stored.reset();
  if (!pixels) return LoadResult::failed(LoadFailure::too_large);
  if (decoded.upright_in == ImageMemory::own) {
    for (const ShownSize& shown : decoded.sizes) {
      DisplayImage copy = scale_image(pixels, shown.size);
      if (!copy) return LoadResult::failed(LoadFailure::too_large);
      decoded.scaled.push_back(std::move(copy));
    }
    pixels.reset();
    return scaled_picture(std::move(decoded));
  }
  const Size held = image_size(pixels);
  std::vector<ImagePicture::Copy> copies;
  for (const ShownSize& shown : decoded.sizes) {
    // Each copy scaled, then its colours converted for the monitor it is shown on.
    DisplayImage copy = shown.size == held ? pixels : scale_image(pixels, shown.size);
    if (copy) copy = convert_colours(std::move(copy), decoded.profile, shown.profile);
    if (!copy) return LoadResult::failed(LoadFailure::too_large);
    copies.push_back({shown, std::move(copy)});
  }
  return LoadResult::of(std::make_shared<ImagePicture>(decoded.upright, std::move(pixels),
                                                       std::move(copies), decoded.profile,
                                                       std::move(decoded.taken_date)));
}

LoadResult finish(DecodeResult decoded) {
  if (!decoded) return LoadResult::failed(decoded.error());
  return make_picture(std::move(*decoded));
}

// The stored pixels of the picture in `bytes`. Its codec goes on return, before the
// turned and scaled copies are made.
DecodeResult decode_stored_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes,
                                 const CodecSet& codecs) {
  const std::unique_ptr<Codec> codec = codec_for(bytes, codecs, CodecInput(bytes));
  if (!codec) return LoadFailure::not_a_picture;
  return decode_stored(*codec, shown_sizes);
}

// The stored pixels of the picture in `file`, read as its codec asks for it after the
// first bytes that tell the format. The codec goes on return, before the turned and
// scaled copies are made.
DecodeResult decode_stored_reader(FileReader& file, const ShownSizes& shown_sizes,
                                  const CodecSet& codecs) {
  std::array<std::uint8_t, signature_bytes> head_bytes;
  const Expected<std::size_t, FileError> head_size = file.read(head_bytes);
  if (!head_size) return load_failure_of(head_size.error());
  const std::span<const std::uint8_t> head(head_bytes.data(), *head_size);
  const std::unique_ptr<Codec> codec = codec_for(head, codecs, CodecInput(file, head));
  DecodeResult decoded =
      codec ? decode_stored(*codec, shown_sizes) : DecodeResult(LoadFailure::not_a_picture);
  // The codecs only hear that the data ended; the file knows whether a read failed.
  if (const std::optional<FileError> error = file.error()) return load_failure_of(*error);
  return decoded;
}

// The stored pixels of the picture in the file at `path`, closed on return.
DecodeResult decode_stored_file(const std::string& path, const ShownSizes& shown_sizes) {
  Expected<FileReader, FileError> file = FileReader::open(path, max_file_bytes);
  if (!file) return load_failure_of(file.error());
  return decode_stored_reader(*file, shown_sizes, CodecSet::standard());
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes,
                                                 const CodecSet& codecs) {
  try {
    if (const std::unique_ptr<Codec> codec = codec_for(bytes, codecs, CodecInput(bytes))) {
      const Expected<PictureHeader, LoadFailure> header = header_of(*codec);
      if (header) return *header;
    }
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

LoadResult decode_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes,
                        const CodecSet& codecs) {
  try {
    return finish(decode_stored_bytes(bytes, shown_sizes, codecs));
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

LoadResult decode_file(const std::string& path, const ShownSizes& shown_sizes) {
  try {
    return finish(decode_stored_file(path, shown_sizes));
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

LoadResult decode_open_file(FileReader& file, const ShownSizes& shown_sizes,
                            const CodecSet& codecs) {
  try {
    return finish(decode_stored_reader(file, shown_sizes, codecs));
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

}  // namespace vitrine
