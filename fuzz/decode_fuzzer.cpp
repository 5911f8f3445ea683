// A libFuzzer target over the path a picture file's bytes take to the screen: the header
// read, the decoding (reduced for the sizes it is shown at, and whole), the EXIF turn, the
// fitting into a monitor and the scaled copies. Every pixel of every picture made is read,
// so AddressSanitizer sees any pixel buffer that is shorter than its size says, and the
// sizes the pictures report are checked against what fitting promises: a picture that
// breaks them aborts the run like a crash.
#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "picture/codecs/decoding.hpp"
#include "picture/codecs/extra/extra_codecs.hpp"
#include "picture/codecs/header_check.hpp"
#include "picture/fitting.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_scaling.hpp"

namespace {

using vitrine::PictureRef;
using vitrine::Size;

// The monitors the pictures are fitted to: a landscape and a portrait one.
constexpr Size landscape{1920, 1080};
constexpr Size portrait{1080, 1920};
// A small window on its own, to which most pictures are scaled as their rows come.
constexpr Size small_window{320, 240};

// The most pixels an arithmetic-coded JPEG is decoded for. Made of nothing, such a picture
// costs libjpeg up to some 2.5 µs per pixel under the sanitizers at any scale, each of
// its coefficients decoded to the longest code (a 182-byte file of 4.4 million pixels took
// 11.5 s); the program bounds it by its helpers' deadline.
constexpr long long largest_arithmetic_pixels = 1'000'000;

// Whether `bytes` may be an arithmetic-coded JPEG: one of its frame markers is there. Bytes
// of other pictures may look like one, which only costs the fuzzing of a large picture.
bool may_be_arithmetic_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0xff || bytes[1] != 0xd8) return false;
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    const std::uint8_t marker = bytes[i + 1];
    if (bytes[i] == 0xff && marker >= 0xc9 && marker <= 0xcf && marker != 0xcc) return true;
  }
  return false;
}

// A decode that takes longer than this is not repeated for the other sizes.
constexpr std::chrono::milliseconds slow_decode{1500};

// The most pixels a picture is decoded whole for: a large camera's photograph.
constexpr long long largest_whole_pixels = 36'000'000;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "decode_fuzzer: %s\n", what);
  std::abort();
}

bool operator<=(Size a, Size b) {
  return a.width <= b.width && a.height <= b.height;
}

// Reads every byte of every pixel `picture` holds, and only those, through the image the
// screen draws. The rows are copied out with memcpy, which AddressSanitizer checks over
// the whole row at once.
void touch_pixels(const PictureRef& picture) {
  require(dynamic_cast<const vitrine::ImagePicture*>(picture.get()) != nullptr,
          "a picture that is not made of a cairo image");
  const vitrine::DisplayImage image = picture->display_image();
  require(image != nullptr, "a picture without pixels");
  require(vitrine::image_size(image) == picture->pixel_size(),
          "pixel_size() is not the pixels' size");
  const Size size = vitrine::image_size(image);
  const std::size_t row_bytes = static_cast<std::size_t>(size.width) * 4;
  require(static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) >= row_bytes,
          "rows shorter than their pixels");
  std::vector<std::uint8_t> row(row_bytes);
  unsigned sum = 0;
  for (int y = 0; y < size.height; ++y) {
    std::memcpy(row.data(), vitrine::image_row(image, y), row_bytes);
    sum += row[static_cast<std::size_t>(y) % row_bytes];
  }
  static volatile unsigned sink;
  sink = sink + sum;
}

// A picture whose size() and pixels are both `size`, all read.
void check_exact(const PictureRef& picture, Size size, const char* what) {
  require(picture != nullptr, what);
  require(picture->size() == size, "a scaled or fitted picture of the wrong size");
  require(picture->pixel_size() == size, "a scaled or fitted picture holding too few pixels");
  touch_pixels(picture);
}

// Whether a picture holds copies at the sizes it was decoded for.
enum class Copies { held, none };

// Fits `picture` to both monitors as the show does, and asks scaled() for each fitted size
// where `copies` are held (a reduced picture holds them already) and for `extra`.
void fit_everywhere(const PictureRef& picture, Copies copies, Size extra) {
  for (const Size box : {landscape, portrait}) {
    const Size fitted = vitrine::fitted_size(picture->size(), box, true);
    require(fitted <= box, "a fitted size larger than its box");
    check_exact(vitrine::fit_picture(picture, box, true), fitted, "fit_picture gave nothing");
    if (copies == Copies::held) {
      check_exact(picture->scaled(fitted), fitted, "scaled() to a fitted size gave nothing");
    }
  }
  check_exact(picture->scaled(extra), extra, "scaled() to a smaller size gave nothing");
}

// `size` divided by `divisor`, at least one pixel each way.
Size divided(Size size, int divisor) {
  return {std::max(1, size.width / divisor), std::max(1, size.height / divisor)};
}

// Every format: those beyond JPEG and PNG are decoded here as the decoding helper for every
// format does.
const vitrine::CodecSet every_format = vitrine::every_format_codecs();

// Decoded for the sizes the picture is shown at on `monitors`: a JPEG at a reduced scale,
// with copies already scaled to those sizes.
void check_reduced(std::span<const std::uint8_t> bytes,
                   const std::optional<vitrine::PictureHeader>& header,
                   std::initializer_list<Size> monitors) {
  std::vector<Size> asked;
  const vitrine::ShownSizes shown = [&asked, monitors](Size upright) {
    asked.clear();
    for (const Size& monitor : monitors)
      asked.push_back(vitrine::fitted_size(upright, monitor, true));
    return std::vector<vitrine::ShownSize>(asked.begin(), asked.end());
  };
  const PictureRef reduced = vitrine::decode_bytes(bytes, shown, every_format).picture;
  if (!reduced) return;
  require(header.has_value(), "a picture decoded whose header could not be read");
  require(reduced->size() == header->upright, "a decoded size that is not the header's");
  require(asked.size() == monitors.size(), "decoded without asking for the shown sizes");
  for (const Size& size : asked) {
    require(size <= reduced->pixel_size(), "held pixels short of a size they were asked for");
  }
  touch_pixels(reduced);
  fit_everywhere(reduced, Copies::held, divided(reduced->pixel_size(), 2));
}

// Decoded whole, as a picture wanted at its full size is; only up to largest_whole_pixels.
// A few hundred bytes may claim a hundred megapixels or more, whose decoding costs seconds
// of turning nothing into grey pixels under the sanitizers, and the reduced path has
// decoded those same bytes already.
void check_whole(std::span<const std::uint8_t> bytes,
                 const std::optional<vitrine::PictureHeader>& header) {
  if (header &&
      static_cast<long long>(header->stored.width) * header->stored.height > largest_whole_pixels) {
    return;
  }
  const PictureRef whole = vitrine::decode_bytes(bytes, nullptr, every_format).picture;
  if (!whole) return;
  require(header.has_value(), "a picture decoded whose header could not be read");
  require(whole->size() == header->upright, "a decoded size that is not the header's");
  require(whole->pixel_size() == whole->size(), "a whole picture holding too few pixels");
  touch_pixels(whole);
  // An eighth: scaling costs in proportion to the pixels read, and a whole picture may hold
  // hundreds of megabytes of them.
  fit_everywhere(whole, Copies::none, divided(whole->size(), 8));
}

}  // namespace

// cairo and pixman set up what they keep for the whole process (pixman's table of drawing
// routines among it) on first use. Done here, the inputs that follow each free all they
// take, and libFuzzer need not run one again to look for a leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const vitrine::DisplayImage image = vitrine::new_display_image({4, 4}, vitrine::Opacity::opaque);
  require(image != nullptr, "no cairo image could be made");
  cairo_surface_mark_dirty(image.get());
  require(vitrine::scale_image(image, {2, 2}) != nullptr, "no image could be scaled");
  require(vitrine::scale_image(image, {8, 8}) != nullptr, "no image could be enlarged");
  return 0;
}

// The decoding helper's look at an arriving file, read from an open file as the helper reads
// it: it must say "a picture" of every JPEG or PNG whose header reads.
void check_header_test(std::span<const std::uint8_t> bytes) {
  const int memory = ::memfd_create("fuzzed-file", MFD_CLOEXEC);
  require(memory >= 0, "no memory file could be made");
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t wrote = ::write(memory, bytes.data() + written, bytes.size() - written);
    require(wrote > 0, "the memory file could not be written");
    written += static_cast<std::size_t>(wrote);
  }
  vitrine::Expected<vitrine::FileReader, vitrine::FileError> file =
      vitrine::FileReader::adopt(memory, std::size_t{256} << 20);
  require(file.has_value(), "a memory file was not taken as a file");
  const bool picture = vitrine::reads_as_picture(*file, vitrine::FormatSet::all());
  if (vitrine::read_picture_header(bytes)) require(picture, "a readable header was not a picture");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_header_test(bytes);
  const std::optional<vitrine::PictureHeader> header =
      vitrine::read_picture_header(bytes, every_format);
  if (header &&
      static_cast<long long>(header->stored.width) * header->stored.height >
          largest_arithmetic_pixels &&
      may_be_arithmetic_jpeg(bytes)) {
    return 0;
  }
  const auto started = std::chrono::steady_clock::now();
  check_reduced(bytes, header, {landscape, portrait});
  // A few hundred bytes can hold seconds of libjpeg's work at any scale (an arithmetic-coded
  // picture of millions of pixels made of nothing), which the program bounds by its
  // helpers' deadline. Such an input is checked once, not three times over the run's
  // ten-second limit for one input.
  if (std::chrono::steady_clock::now() - started > slow_decode) return 0;
  check_reduced(bytes, header, {small_window});
  check_whole(bytes, header);
  return 0;
}
