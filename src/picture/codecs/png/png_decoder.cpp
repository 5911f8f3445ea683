#include "picture/codecs/png/png_decoder.hpp"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "picture/codecs/decode_limits.hpp"
#include "support/two_threads.hpp"

namespace vitrine {
namespace {

// Whether libspng's error says one of the program's limits was reached, rather than damage.
bool past_limit(int error) {
  return error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT || error == SPNG_ECHUNK_LIMITS ||
         error == SPNG_EMEM || error == SPNG_EOVERFLOW;
}

// Adds the channels of each block of `reduction` columns of a row of `width` pixels, RGB or
// RGBA bytes (straight alpha), premultiplied as cairo keeps them, to the four sums (blue,
// green, red, alpha) of its block in `sums`.
template <int channels>
void add_blocks(const std::uint8_t* bytes, int width, int reduction, std::uint32_t* sums) {
  for (int first = 0; first < width; first += reduction, sums += 4) {
    const int end = std::min(width, first + reduction);
    std::uint32_t blue = 0, green = 0, red = 0, alpha = 0;
    for (int x = first; x < end; ++x, bytes += channels) {
      if constexpr (channels == 3) {
        red += bytes[0];
        green += bytes[1];
        blue += bytes[2];
      } else {
        const std::uint32_t pixel = premultiplied_pixel(bytes[0], bytes[1], bytes[2], bytes[3]);
        blue += pixel & 0xff;
        green += (pixel >> 8) & 0xff;
        red += (pixel >> 16) & 0xff;
        alpha += pixel >> 24;
      }
    }
    if constexpr (channels == 3) alpha = 255u * static_cast<std::uint32_t>(end - first);
    sums[0] += blue;
    sums[1] += green;
    sums[2] += red;
    sums[3] += alpha;
  }
}

}  // namespace

// The file read 64 KiB at a time, as libjpeg reads one: libspng asks for each chunk's
// header, data and checksum on their own, three small reads for every 8 KiB of pixels.
struct PngDecoder::FileInput {
  static constexpr std::size_t read_size = 64 * 1024;
  FileInput(FileReader& reader, std::span<const std::uint8_t> first_bytes)
      : file(&reader), head(first_bytes) {}
  FileReader* file;
  std::span<const std::uint8_t> head;  // what is left of it
  std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[read_size]};
  std::span<const std::uint8_t> ready;  // read from the file, not yet given
};

int PngDecoder::read_from_file(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* input = static_cast<FileInput*>(user);
  auto* out = static_cast<std::uint8_t*>(destination);
  const auto give = [&](std::span<const std::uint8_t>& from) {
    const std::size_t count = std::min(length, from.size());
    out = std::copy_n(from.begin(), count, out);
    from = from.subspan(count);
    length -= count;
  };
  give(input->head);
  give(input->ready);
  while (length > 0) {
    // A read error is remembered by the file, for the caller.
    const std::span<std::uint8_t> room(input->buffer.get(), FileInput::read_size);
    const Expected<std::size_t, FileError> got =
        length >= room.size() ? input->file->read({out, length}) : input->file->read(room);
    if (!got) return SPNG_IO_ERROR;
    if (*got == 0) return SPNG_IO_EOF;
    if (length >= room.size()) {
      out += *got;
      length -= *got;
      continue;
    }
    input->ready = room.first(*got);
    give(input->ready);
  }
  return 0;
}

std::unique_ptr<Codec> make_png_codec(const CodecInput& input) {
  if (FileReader* file = input.file()) return std::make_unique<PngDecoder>(*file, input.bytes());
  return std::make_unique<PngDecoder>(input.bytes());
}

PngDecoder::PngDecoder(std::span<const std::uint8_t> bytes)
    : m_context(spng_ctx_new(0)), m_bytes(bytes) {}

PngDecoder::PngDecoder(FileReader& file, std::span<const std::uint8_t> head)
    : m_context(spng_ctx_new(0)), m_file(new FileInput(file, head)) {}

PngDecoder::~PngDecoder() {
  spng_ctx_free(m_context);
}

bool PngDecoder::fail(int error) {
  m_failure = past_limit(error) ? LoadFailure::too_large : LoadFailure::decoder_error;
  return false;
}

bool PngDecoder::read_header() {
  if (!m_context) return fail(SPNG_EMEM);
  const auto side = static_cast<std::uint32_t>(max_picture_side);
  if (const int error = spng_set_image_limits(m_context, side, side)) return fail(error);
  if (const int error =
          spng_set_chunk_limits(m_context, max_png_chunk_bytes, max_png_chunk_cache_bytes)) {
    return fail(error);
  }
  if (const int error = m_file ? spng_set_png_stream(m_context, read_from_file, m_file.get())
                               : spng_set_png_buffer(m_context, m_bytes.data(), m_bytes.size())) {
    return fail(error);
  }
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(m_context, &header)) return fail(error);
  // libspng has checked the sides against the limits set above.
  m_size = {static_cast<int>(header.width), static_cast<int>(header.height)};
  return true;
}

ProfileRef PngDecoder::colour_profile() const {
  if (!m_context) return nullptr;
  spng_iccp iccp{};
  if (spng_get_iccp(m_context, &iccp) == 0 && iccp.profile && iccp.profile_len > 0) {
    return ColourProfile::from_icc(
        {reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len});
  }
  std::uint8_t rendering_intent = 0;
  if (spng_get_srgb(m_context, &rendering_intent) == 0) return nullptr;
  std::uint32_t gamma = 0;
  if (spng_get_gama_int(m_context, &gamma) != 0 || gamma == 0) return nullptr;
  // Chromaticities in hundred-thousandths, sRGB's where the file gives none.
  ColourProfile::Chromaticities c{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  bool srgb_primaries = true;
  if (spng_chrm chrm{}; spng_get_chrm(m_context, &chrm) == 0) {
    const ColourProfile::Chromaticities given{
        chrm.white_point_x / 1e5, chrm.white_point_y / 1e5, chrm.red_x / 1e5,  chrm.red_y / 1e5,
        chrm.green_x / 1e5,       chrm.green_y / 1e5,       chrm.blue_x / 1e5, chrm.blue_y / 1e5};
    const double* a = &given.white_x;
    const double* b = &c.white_x;
    for (int i = 0; i < 8; ++i) srgb_primaries = srgb_primaries && std::abs(a[i] - b[i]) < 0.002;
    c = given;
  }
  // A gamma of 1/2.2 on sRGB's primaries is how most programs write sRGB.
  if (srgb_primaries && gamma > 44000 && gamma < 47000) return nullptr;
  return ColourProfile::from_gamma(gamma / 1e5, c);
}

std::optional<PngDecoder::Layout> PngDecoder::layout() {
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(m_context, &header)) {
    fail(error);
    return std::nullopt;
  }
  spng_trns transparency{};
  const bool has_alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                         header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                         spng_get_trns(m_context, &transparency) == 0;
  if (std::size_t{4} * static_cast<std::size_t>(m_size.width) * m_size.height > max_pixel_bytes) {
    fail(SPNG_EMEM);
    return std::nullopt;
  }
  return Layout{has_alpha ? Opacity::translucent : Opacity::opaque,
                header.interlace_method != SPNG_INTERLACE_NONE};
}

Size PngDecoder::reduced_size(int reduction) const {
  reduction = std::max(1, reduction);
  return {(m_size.width + reduction - 1) / reduction, (m_size.height + reduction - 1) / reduction};
}

DisplayImage PngDecoder::decode(int reduction, ImageMemory memory) {
  const std::optional<Layout> shape = layout();
  if (!shape) return nullptr;
  if (shape->interlaced) {
    DisplayImage image = new_display_image(m_size, shape->opacity, memory);
    if (!image) {
      fail(SPNG_EMEM);
      return nullptr;
    }
    // Each pass fills some pixels of many rows, so rows are only whole at the end: the
    // picture is decoded as RGBA into the image itself, four bytes a pixel as cairo's
    // pixels take, and each pixel rearranged where it lies.
    if (const int error = spng_decode_image(m_context, cairo_image_surface_get_data(image.get()),
                                            image_bytes(image), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
      fail(error);
      return nullptr;
    }
    for (int y = 0; y < m_size.height; ++y) {
      std::uint32_t* pixels = image_row(image, y);
      rgba_to_pixels(reinterpret_cast<const std::uint8_t*>(pixels), pixels, m_size.width);
    }
    cairo_surface_mark_dirty(image.get());
    return image;
  }
  WholeImageRows rows(reduced_size(reduction), shape->opacity, memory);
  if (!rows.image()) {
    fail(SPNG_EMEM);
    return nullptr;
  }
  if (!start_rows(reduction) || !read_rows(rows)) return nullptr;
  return rows.image();
}

bool PngDecoder::start_rows(int reduction) {
  const std::optional<Layout> shape = layout();
  if (!shape) return false;
  if (shape->interlaced) return fail(SPNG_EINTERLACE_METHOD);  // decode() takes them whole
  m_rows_opacity = shape->opacity;
  m_reduction = std::max(1, reduction);
  // Row by row through one row of RGB or RGBA, as libspng gives them fastest, each
  // turned into cairo's pixels as it comes.
  const int format = m_rows_opacity == Opacity::translucent ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  if (const int error = spng_decode_image(m_context, nullptr, 0, format,
                                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return fail(error);
  }
  return true;
}

// A PNG is reduced by whole blocks as its rows arrive, by the largest factor that still
// covers every size it is shown at; an interlaced one comes whole.
std::optional<Size> PngDecoder::decoded_size(std::span<const Size> shown) {
  const std::optional<Layout> shape = layout();
  if (!shape) return std::nullopt;
  if (shape->interlaced) return m_size;
  return reduced_size(png_reduction(m_size, shown));
}

DisplayImage PngDecoder::decode_whole(std::span<const Size> shown, ImageMemory memory) {
  return decode(png_reduction(m_size, shown), memory);
}

std::optional<Codec::RowLayout> PngDecoder::row_layout(std::span<const Size>) {
  const std::optional<Layout> shape = layout();
  if (!shape || shape->interlaced) return std::nullopt;
  return RowLayout{shape->opacity, 1};
}

bool PngDecoder::start_rows(std::span<const Size> shown) {
  return start_rows(png_reduction(m_size, shown));
}

bool PngDecoder::read_rows(ScaledRows& rows) {
  return read_rows(static_cast<RowSink&>(rows));
}

namespace {

// Below this many pixels a picture decodes in a few milliseconds, and a thread to take its
// rows would win little of that.
constexpr std::int64_t pixels_worth_a_second_thread = 4'000'000;

}  // namespace

// What becomes of each decoded row, in order: its cairo pixels handed to the sink or,
// reduced, its blocks' channels added up and handed over at each block's last row.
class PngRowTaker {
 public:
  PngRowTaker(RowSink& sink, Size size, Size reduced, int reduction, Opacity opacity)
      : m_sink(sink),
        m_size(size),
        m_reduction(reduction),
        m_alpha(opacity == Opacity::translucent),
        m_reduced(reduced) {
    // Reduced, the sums of each block's channels.
    if (reduction > 1)
      m_sums.reset(new (std::nothrow)
                       std::uint32_t[static_cast<std::size_t>(m_reduced.width) * 4]());
  }
  bool ok() const { return m_reduction == 1 || m_sums; }

  // Takes row `y` of RGB or RGBA bytes; false when the sink cannot go on.
  bool take(int y, const std::uint8_t* bytes) {
    if (m_reduction == 1) {
      std::uint32_t* pixels = m_sink.row(y);
      if (!pixels) return false;
      if (m_alpha) {
        rgba_to_pixels(bytes, pixels, m_size.width);
      } else {
        rgb_to_pixels(bytes, pixels, m_size.width);
      }
      return m_sink.rows_written(y + 1);
    }
    // Premultiplied pixels average as cairo would blend them: each block's columns are
    // summed straight from the decoded bytes, block by block.
    if (m_alpha)
      add_blocks<4>(bytes, m_size.width, m_reduction, m_sums.get());
    else
      add_blocks<3>(bytes, m_size.width, m_reduction, m_sums.get());
    if ((y + 1) % m_reduction == 0 || y + 1 == m_size.height)
      return flush(y / m_reduction, y % m_reduction + 1);
    return true;
  }

 private:
  bool flush(int out_y, int rows) {
    std::uint32_t* out = m_sink.row(out_y);
    if (!out) return false;
    for (int x = 0; x < m_reduced.width; ++x) {
      const int columns = std::min(m_reduction, m_size.width - x * m_reduction);
      const std::uint32_t count = static_cast<std::uint32_t>(columns * rows);
      std::uint32_t* sum = &m_sums[static_cast<std::size_t>(x) * 4];
      const auto average = [count](std::uint32_t total) { return (total + count / 2) / count; };
      out[x] = (average(sum[3]) << 24) | (average(sum[2]) << 16) | (average(sum[1]) << 8) |
               average(sum[0]);
      sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    return m_sink.rows_written(out_y + 1);
  }

  RowSink& m_sink;
  Size m_size;
  int m_reduction;
  bool m_alpha;
  Size m_reduced;
  std::unique_ptr<std::uint32_t[]> m_sums;
};

namespace {

// Rows on their way from the thread that decodes them to the one that takes them: a ring
// of `slots` rows, written and read in turn.
struct RowRing {
  static constexpr int slots = 32;
  // The taker wakes for this many rows at a time, or for the last ones.
  static constexpr int batch = 8;

  explicit RowRing(std::size_t row_length) : length(row_length) {
    bytes.reset(new (std::nothrow) std::uint8_t[row_length * slots]);
  }
  std::uint8_t* slot(long long index) {
    return bytes.get() + static_cast<std::size_t>(index % slots) * length;
  }

  std::size_t length;
  std::unique_ptr<std::uint8_t[]> bytes;
  int row_of[slots] = {};
  std::mutex mutex;
  std::condition_variable changed;
  long long made = 0;   // rows written into the ring so far
  long long taken = 0;  // rows taken from it so far
  bool all_made = false;
  bool taker_failed = false;
  bool maker_waits = false;
  bool taker_waits = false;
};

// Takes the ring's rows until the last one, on a thread of its own.
void take_from(RowRing& ring, PngRowTaker& taker) noexcept {
  for (;;) {
    long long first, end;
    {
      std::unique_lock lock(ring.mutex);
      ring.taker_waits = true;
      ring.changed.wait(lock,
                        [&] { return ring.all_made || ring.made - ring.taken >= RowRing::batch; });
      ring.taker_waits = false;
      first = ring.taken;
      end = ring.made;
      if (first == end) return;  // all made, all taken
    }
    for (long long index = first; index < end; ++index) {
      if (!taker.take(ring.row_of[index % RowRing::slots], ring.slot(index))) {
        const std::lock_guard lock(ring.mutex);
        ring.taker_failed = true;
        ring.changed.notify_all();
        return;
      }
    }
    const std::lock_guard lock(ring.mutex);
    ring.taken = end;
    if (ring.maker_waits) ring.changed.notify_all();
  }
}

}  // namespace

bool PngDecoder::read_rows(RowSink& sink) {
  PngRowTaker taker(sink, m_size, reduced_size(m_reduction), m_reduction, m_rows_opacity);
  const std::size_t row_length =
      static_cast<std::size_t>(m_size.width) * (m_rows_opacity == Opacity::translucent ? 4 : 3);
  if (!taker.ok()) return fail(SPNG_EMEM);
  if (std::int64_t{m_size.width} * m_size.height >= pixels_worth_a_second_thread &&
      has_two_cores()) {
    if (const std::optional<bool> read = read_rows_beside(taker, row_length)) return *read;
  }
  std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[row_length]);
  if (!row) return fail(SPNG_EMEM);
  int error = 0;
  do {
    spng_row_info info{};
    if ((error = spng_get_row_info(m_context, &info))) break;
    error = spng_decode_row(m_context, row.get(), row_length);
    if (error && error != SPNG_EOI) break;
    if (!taker.take(static_cast<int>(info.row_num), row.get())) return fail(SPNG_EMEM);
  } while (!error);
  if (error != SPNG_EOI) return fail(error);
  return true;
}

// libspng inflates and unfilters the rows on this thread, while another turns them into
// the sink's pixels and scales them: the two take about 200 and 40 ms of a 4000×3000 photo.
std::optional<bool> PngDecoder::read_rows_beside(PngRowTaker& taker, std::size_t row_length) {
  RowRing ring(row_length);
  if (!ring.bytes) return std::nullopt;
  std::thread taking;
  try {
    taking = std::thread(take_from, std::ref(ring), std::ref(taker));
  } catch (...) {
    return std::nullopt;
  }
  int error = 0;
  bool taker_failed = false;
  do {
    spng_row_info info{};
    if ((error = spng_get_row_info(m_context, &info))) break;
    {
      std::unique_lock lock(ring.mutex);
      ring.maker_waits = true;
      ring.changed.wait(
          lock, [&] { return ring.taker_failed || ring.made - ring.taken < RowRing::slots; });
      ring.maker_waits = false;
      if ((taker_failed = ring.taker_failed)) break;
    }
    // The slot is the maker's alone until it is counted as made.
    error = spng_decode_row(m_context, ring.slot(ring.made), row_length);
    if (error && error != SPNG_EOI) break;
    const std::lock_guard lock(ring.mutex);
    ring.row_of[ring.made % RowRing::slots] = static_cast<int>(info.row_num);
    ++ring.made;
    if (ring.taker_waits && (ring.made - ring.taken >= RowRing::batch || error == SPNG_EOI))
      ring.changed.notify_all();
  } while (!error);
  {
    const std::lock_guard lock(ring.mutex);
    ring.all_made = true;
    ring.changed.notify_all();
  }
  taking.join();
  if (taker_failed || ring.taker_failed) return fail(SPNG_EMEM);
  if (error != SPNG_EOI) return fail(error);
  return true;
}

}  // namespace vitrine
