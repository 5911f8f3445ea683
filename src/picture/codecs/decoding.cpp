#include "picture/codecs/decoding.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "picture/codecs/decode_limits.hpp"
#include "picture/codecs/codec.hpp"
#include "picture/codecs/format_signature.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_rows.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/codecs/jpeg/jpeg_parts.hpp"
#include "picture/pixels/orientation.hpp"
#include "picture/codecs/png/png_decoder.hpp"
#include "support/expected.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {
namespace {

// The codecs of the formats beyond JPEG and PNG, where this process has them.
std::atomic<CodecMaker> format_codecs{nullptr};

// A picture of one of the formats beyond JPEG and PNG: the whole file in memory, read by
// its codec.
class OptionalDecoder {
 public:
  OptionalDecoder(PictureFormat format, std::span<const std::uint8_t> bytes)
      : m_format(format), m_codec(make_codec(format, bytes)) {}
  OptionalDecoder(PictureFormat format, FileReader& file, std::span<const std::uint8_t> head)
      : m_format(format), m_owned(head.begin(), head.end()) {
    // The libraries read from memory: the rest of the file joins the head, up to the
    // reader's own limit. A read that fails is the file's to tell.
    if (file.stated_size() > m_owned.size() && file.stated_size() <= max_file_bytes)
      m_owned.reserve(static_cast<std::size_t>(file.stated_size()));
    std::array<std::uint8_t, 64 * 1024> chunk;
    for (;;) {
      const Expected<std::size_t, FileError> got = file.read(chunk);
      // A file that could not be read whole is not decoded: the caller says why.
      if (!got) return;
      if (*got == 0) break;
      m_owned.insert(m_owned.end(), chunk.begin(), chunk.begin() + *got);
    }
    m_codec = make_codec(format, m_owned);
  }

  bool read_header() {
    if (!m_codec) return false;
    return m_codec->read_header();
  }
  Size stored_size() const { return m_codec->stored_size(); }
  LoadFailure failure() const { return m_codec ? m_codec->failure() : LoadFailure::not_a_picture; }
  PictureFormat format() const { return m_format; }
  FormatCodec& codec() { return *m_codec; }
  const FormatCodec& codec() const { return *m_codec; }

 private:
  static std::unique_ptr<FormatCodec> make_codec(PictureFormat format,
                                                 std::span<const std::uint8_t> bytes) {
    const CodecMaker make = format_codecs.load();
    return make ? make(format, bytes) : nullptr;
  }
  PictureFormat m_format;
  std::vector<std::uint8_t> m_owned;
  std::unique_ptr<FormatCodec> m_codec;
};

// Makes the decoder for the format that `head`, the first bytes of a file, shows, reading
// from `source` (the bytes themselves, or a file and the head already taken from it), and
// gives what `use(decoder)` gives: an Expected<T, LoadFailure>. not_a_picture when the
// head is neither JPEG nor PNG nor another of `formats` that this process can decode. The
// one place where the format decides the decoder.
template <typename Use, typename... Source>
auto with_decoder(std::span<const std::uint8_t> head, FormatSet formats, Use&& use,
                  Source&&... source) -> std::invoke_result_t<Use, JpegDecoder&> {
  static_assert(std::is_same_v<std::invoke_result_t<Use, JpegDecoder&>,
                               std::invoke_result_t<Use, PngDecoder&>>);
  static_assert(std::is_same_v<std::invoke_result_t<Use, JpegDecoder&>,
                               std::invoke_result_t<Use, OptionalDecoder&>>);
  const std::optional<PictureFormat> format = format_of_content(head);
  if (!format) return LoadFailure::not_a_picture;
  switch (*format) {
    case PictureFormat::jpeg: {
      JpegDecoder decoder(std::forward<Source>(source)...);
      return use(decoder);
    }
    case PictureFormat::png: {
      PngDecoder decoder(std::forward<Source>(source)...);
      return use(decoder);
    }
    default:
      break;
  }
  if (!formats.has(*format) || !format_codecs.load()) return LoadFailure::not_a_picture;
  OptionalDecoder decoder(*format, std::forward<Source>(source)...);
  return use(decoder);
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

int scaled_side(int side, int eighths) {
  return static_cast<int>((static_cast<long long>(side) * eighths + 7) / 8);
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

// What sets the formats apart, for the steps that are the same for all.
PictureFormat format_of(const JpegDecoder&) {
  return PictureFormat::jpeg;
}
PictureFormat format_of(const PngDecoder&) {
  return PictureFormat::png;
}
PictureFormat format_of(const OptionalDecoder& decoder) {
  return decoder.format();
}

int orientation_of(const JpegDecoder& decoder) {
  return decoder.orientation();
}
// GdkPixbuf's PNG loader reports no orientation, so a PNG always shows as stored.
int orientation_of(const PngDecoder&) {
  return 1;
}
int orientation_of(const OptionalDecoder& decoder) {
  return decoder.codec().orientation();
}

std::optional<std::string> taken_date_of(const JpegDecoder& decoder) {
  return decoder.taken_date();
}
std::optional<std::string> taken_date_of(const PngDecoder&) {
  return std::nullopt;
}
std::optional<std::string> taken_date_of(const OptionalDecoder& decoder) {
  return decoder.codec().taken_date();
}

using StoredResult = Expected<DisplayImage, LoadFailure>;
using SizeResult = Expected<Size, LoadFailure>;

// A JPEG is decoded at the smallest scale that covers every size it is shown at. Measured
// on a 6000×4000 photo for 1620×1080, held whole, 1/2 decodes as fast as 3/8 but leaves
// 1.8 times the pixels to turn and scale; with its rows scaled as they come, 3/8 took 91 ms
// against 95 ms at 1/2 (runs alternating). So the smallest covering scale is the fastest.
// A large one is decoded in two parts at once (jpeg_parts.hpp).
SizeResult decoded_size(JpegDecoder& decoder, int orientation, std::span<const Size> sizes) {
  const std::optional<Size> size =
      decoder.output_size(jpeg_scale_eighths(decoder.stored_size(), orientation, sizes));
  if (!size) return decoder.failure();
  return *size;
}
StoredResult stored_pixels(JpegDecoder& decoder, int orientation, std::span<const Size> sizes,
                           ImageMemory memory) {
  const int eighths = jpeg_scale_eighths(decoder.stored_size(), orientation, sizes);
  const std::optional<Size> size = decoder.output_size(eighths);
  // libjpeg takes its working memory first, within its bound, so that a picture past it
  // costs no pixels.
  if (!size || !decoder.start_rows(eighths)) return decoder.failure();
  WholeImageRows rows(*size, Opacity::opaque, memory);
  if (!rows.image()) return LoadFailure::too_large;
  if (const std::optional<LoadFailure> failure = read_jpeg_rows(decoder, eighths, *size, rows))
    return *failure;
  return rows.image();
}
// A PNG is reduced by whole blocks as its rows arrive, by the largest factor that still
// covers every size it is shown at; an interlaced one comes whole.
SizeResult decoded_size(PngDecoder& decoder, int, std::span<const Size> sizes) {
  const std::optional<PngDecoder::Layout> layout = decoder.layout();
  if (!layout) return decoder.failure();
  if (layout->interlaced) return decoder.stored_size();
  return decoder.reduced_size(png_reduction(decoder.stored_size(), sizes));
}
StoredResult stored_pixels(PngDecoder& decoder, int, std::span<const Size> sizes,
                           ImageMemory memory) {
  DisplayImage image = decoder.decode(png_reduction(decoder.stored_size(), sizes), memory);
  if (!image) return decoder.failure();
  return image;
}
// The other formats are asked for the size reduced as a PNG would be, which their codecs
// decode at where their libraries scale as they go (FormatCodec::decoded_size).
Size asked_size(const OptionalDecoder& decoder, int orientation, std::span<const Size> sizes) {
  const Size stored = decoder.stored_size();
  const int reduction = png_reduction(upright_size(stored, orientation), sizes);
  return {(stored.width + reduction - 1) / reduction, (stored.height + reduction - 1) / reduction};
}
SizeResult decoded_size(OptionalDecoder& decoder, int orientation, std::span<const Size> sizes) {
  return decoder.codec().decoded_size(asked_size(decoder, orientation, sizes));
}
StoredResult stored_pixels(OptionalDecoder& decoder, int orientation, std::span<const Size> sizes,
                           ImageMemory memory) {
  DisplayImage image = decoder.codec().decode(asked_size(decoder, orientation, sizes), memory);
  if (!image) return decoder.failure();
  return image;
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

// Every row of the picture into `rows`; why not, if not.
std::optional<LoadFailure> read_all_rows(PngDecoder& decoder, int, Size, ScaledRows& rows) {
  if (!decoder.read_rows(rows)) return decoder.failure();
  return std::nullopt;
}
// A large JPEG in two parts at once (jpeg_parts.hpp).
std::optional<LoadFailure> read_all_rows(JpegDecoder& decoder, int eighths, Size decoded,
                                         ScaledRows& rows) {
  return read_jpeg_rows(decoder, eighths, decoded, rows);
}

template <typename Decoder>
ScaledResult scale_rows(Decoder& decoder, int scale, Size decoded, Opacity opacity,
                        std::span<const Size> sizes, int rows_at_once) {
  if (sizes.empty()) return std::nullopt;
  for (const Size& size : sizes)
    if (!ScaledRows::can_scale(decoded, size)) return std::nullopt;
  // The decoder takes its working memory before any pixel's.
  if (!decoder.start_rows(scale)) return decoder.failure();
  ScaledRows rows(decoded, opacity, {sizes.begin(), sizes.end()}, rows_at_once);
  if (!rows.ok()) return LoadFailure::too_large;
  if (const std::optional<LoadFailure> failure = read_all_rows(decoder, scale, decoded, rows))
    return *failure;
  std::vector<DisplayImage> scaled = rows.images();
  if (scaled.empty()) return LoadFailure::too_large;
  return scaled;
}

ScaledResult scaled_pixels(JpegDecoder& decoder, int orientation, std::span<const Size> sizes) {
  if (turns_picture(orientation)) return std::nullopt;
  const int eighths = jpeg_scale_eighths(decoder.stored_size(), orientation, sizes);
  const std::optional<Size> decoded = decoder.output_size(eighths);
  if (!decoded) return decoder.failure();
  return scale_rows(decoder, eighths, *decoded, Opacity::opaque, sizes, jpeg_rows_at_once);
}
ScaledResult scaled_pixels(PngDecoder& decoder, int, std::span<const Size> sizes) {
  const std::optional<PngDecoder::Layout> layout = decoder.layout();
  if (!layout) return decoder.failure();
  if (layout->interlaced) return std::nullopt;
  const int reduction = png_reduction(decoder.stored_size(), sizes);
  return scale_rows(decoder, reduction, decoder.reduced_size(reduction), layout->opacity, sizes, 1);
}
// The other formats' libraries decode whole, or reduced by no more than a PNG is, and
// hand the picture over at once.
ScaledResult scaled_pixels(OptionalDecoder&, int, std::span<const Size>) {
  return std::nullopt;
}

// The colour profile a file carries for its pixels; null for sRGB, also where the one it
// carries cannot be used (said at debug level by the caller's logs, not here: decoding
// stays silent).
ProfileRef profile_of(const JpegDecoder& decoder) {
  const std::vector<std::uint8_t> icc = decoder.icc_profile();
  return icc.empty() ? nullptr : ColourProfile::from_icc(icc);
}
ProfileRef profile_of(const PngDecoder& decoder) {
  return decoder.colour_profile();
}
ProfileRef profile_of(const OptionalDecoder& decoder) {
  return decoder.codec().colour_profile();
}

template <typename Decoder>
Expected<PictureHeader, LoadFailure> header_of(Decoder& decoder) {
  if (!decoder.read_header()) return decoder.failure();
  const int orientation = orientation_of(decoder);
  return PictureHeader{format_of(decoder), decoder.stored_size(), orientation,
                       upright_size(decoder.stored_size(), orientation)};
}

template <typename Decoder>
DecodeResult decode_stored(Decoder& decoder, const ShownSizes& shown_sizes) {
  const Expected<PictureHeader, LoadFailure> header = header_of(decoder);
  if (!header) return header.error();
  std::optional<std::vector<ShownSize>> sizes = wanted_sizes(shown_sizes, header->upright);
  if (!sizes) return LoadFailure::too_large;
  const std::vector<Size> shown = sizes_of(*sizes);
  if (ScaledResult scaled = scaled_pixels(decoder, header->orientation, shown)) {
    if (!*scaled) return scaled->error();
    return Decoded{header->upright,     header->orientation,   nullptr,
                   ImageMemory::given,  std::move(*sizes),     std::move(**scaled),
                   profile_of(decoder), taken_date_of(decoder)};
  }
  const SizeResult decoded = decoded_size(decoder, header->orientation, shown);
  if (!decoded) return decoded.error();
  const ImageMemory upright_in = held_as_decoded(upright_size(*decoded, header->orientation), shown)
                                     ? ImageMemory::given
                                     : ImageMemory::own;
  // Pixels to be turned go once turned: they are made in the process's own memory.
  const ImageMemory stored_in = turns_picture(header->orientation) ? ImageMemory::own : upright_in;
  StoredResult stored = stored_pixels(decoder, header->orientation, shown, stored_in);
  if (!stored) return stored.error();
  return Decoded{header->upright,     header->orientation,   std::move(*stored),
                 upright_in,          std::move(*sizes),     {},
                 profile_of(decoder), taken_date_of(decoder)};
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

// The stored pixels of the picture in the file at `path`. The file is read as the decoder
// asks for it, after the first bytes that tell the format, and closed on return, before
// the turned and scaled copies are made.
DecodeResult decode_stored_reader(FileReader& file, const ShownSizes& shown_sizes,
                                  FormatSet formats) {
  std::array<std::uint8_t, signature_bytes> head_bytes;
  const Expected<std::size_t, FileError> head_size = file.read(head_bytes);
  if (!head_size) return load_failure_of(head_size.error());
  const std::span<const std::uint8_t> head(head_bytes.data(), *head_size);
  DecodeResult decoded = with_decoder(
      head, formats, [&](auto& decoder) { return decode_stored(decoder, shown_sizes); }, file,
      head);
  // The decoders only hear that the data ended; the file knows whether a read failed.
  if (const std::optional<FileError> error = file.error()) return load_failure_of(*error);
  return decoded;
}

DecodeResult decode_stored_file(const std::string& path, const ShownSizes& shown_sizes) {
  Expected<FileReader, FileError> file = FileReader::open(path, max_file_bytes);
  if (!file) return load_failure_of(file.error());
  return decode_stored_reader(*file, shown_sizes, FormatSet::standard());
}

}  // namespace

bool within_limits(Size size) {
  return size.width >= 1 && size.height >= 1 && size.width <= max_picture_side &&
         size.height <= max_picture_side &&
         std::size_t(size.width) * std::size_t(size.height) * 4 <= max_pixel_bytes;
}

void install_format_codecs(CodecMaker make) {
  format_codecs.store(make);
}

std::optional<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes) {
  try {
    const Expected<PictureHeader, LoadFailure> header = with_decoder(
        bytes, FormatSet::standard(), [](auto& decoder) { return header_of(decoder); }, bytes);
    if (header) return *header;
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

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

LoadResult decode_bytes(std::span<const std::uint8_t> bytes, const ShownSizes& shown_sizes,
                        FormatSet formats) {
  try {
    return finish(with_decoder(
        bytes, formats, [&](auto& decoder) { return decode_stored(decoder, shown_sizes); }, bytes));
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

LoadResult decode_open_file(FileReader& file, const ShownSizes& shown_sizes, FormatSet formats) {
  try {
    return finish(decode_stored_reader(file, shown_sizes, formats));
  } catch (const std::bad_alloc&) {
    return LoadResult::failed(LoadFailure::too_large);
  }
}

}  // namespace vitrine
