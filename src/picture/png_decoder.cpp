/*
 * Turns PNG data, held in memory or streamed from a file, into cairo pixels through one libspng
 * context that read_header sets up and the later steps go on using. The layout decides the path:
 * interlaced pictures are decoded whole, while others pass through start_rows and read_rows to a
 * RowSink, averaged in blocks when reduced. The context moves forward through its data, so
 * read_header comes first, start_rows comes before read_rows, and the pixels are decoded once. A
 * failing step passes libspng's code to fail(), which keeps the reason in m_failure.
 */
#include "picture/png_decoder.hpp"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "picture/decode_limits.hpp"

namespace vitrine {
namespace {

// Whether libspng's error says one of the program's limits was reached, rather than damage.
bool past_limit(int error) {
  return error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT || error == SPNG_ECHUNK_LIMITS ||
         error == SPNG_EMEM || error == SPNG_EOVERFLOW;
}

}  // namespace

// libspng keeps a pointer to this while it reads, so it stays at one heap address under m_file;
// head shrinks as its bytes are handed out.
struct PngDecoder::FileInput {
  FileReader* file;
  std::span<const std::uint8_t> head;  // what is left of it
};

int PngDecoder::read_from_file(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* input = static_cast<FileInput*>(user);
  auto* out = static_cast<std::uint8_t*>(destination);
  // A request may straddle both sources: with 8 bytes left in head and 20 asked for, 8 come from
  // head and 12 from the file.
  const std::size_t from_head = std::min(length, input->head.size());
  std::copy_n(input->head.begin(), from_head, out);
  input->head = input->head.subspan(from_head);
  if (from_head == length) return 0;
  const std::span<std::uint8_t> rest(out + from_head, length - from_head);
  // A read error is remembered by the file, for the caller.
  const Expected<std::size_t, FileError> got = input->file->read(rest);
  if (!got) return SPNG_IO_ERROR;
  // Zero tells libspng that the destination is full, so a short read has to be reported as the end
  // of the data.
  return *got == rest.size() ? 0 : SPNG_IO_EOF;
}

PngDecoder::PngDecoder(std::span<const std::uint8_t> bytes)
    : m_context(spng_ctx_new(0)), m_bytes(bytes) {}

PngDecoder::PngDecoder(FileReader& file, std::span<const std::uint8_t> head)
    : m_context(spng_ctx_new(0)), m_file(new FileInput{&file, head}) {}

// The context is freed before m_file, which is destroyed after this body, so the input outlives
// its user.
PngDecoder::~PngDecoder() {
  spng_ctx_free(m_context);
}

bool PngDecoder::fail(int error) {
  m_failure = past_limit(error) ? LoadFailure::too_large : LoadFailure::decoder_error;
  return false;
}

bool PngDecoder::read_header() {
  // A context that could not be made counts as lack of memory, so failure() gives too_large.
  if (!m_context) return fail(SPNG_EMEM);
  const auto side = static_cast<std::uint32_t>(max_picture_side);
  // The limits have to be set before spng_get_ihdr, the first call here that reads the data.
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

// Chunks are tried in order of precedence. Once an iCCP profile is found, whatever from_icc gives
// is the answer, with no falling back to gAMA.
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
  // The integer form of gAMA is in hundred-thousandths, so 1/2.2 is stored as 45455; zero
  // describes no curve and counts as no gamma.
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
  // A tRNS chunk can make pixels transparent in colour types without an alpha channel, such as
  // palette ones.
  const bool has_alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                         header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                         spng_get_trns(m_context, &transparency) == 0;
  // The limit applies to the full picture at four bytes a pixel, even when decode() is to reduce
  // it. Starting from size_t keeps the product out of int, which 30000 × 30000 × 4 = 3,600,000,000
  // would overflow.
  if (std::size_t{4} * static_cast<std::size_t>(m_size.width) * m_size.height > max_pixel_bytes) {
    fail(SPNG_EMEM);
    return std::nullopt;
  }
  return Layout{has_alpha ? Opacity::translucent : Opacity::opaque,
                header.interlace_method != SPNG_INTERLACE_NONE};
}

Size PngDecoder::reduced_size(int reduction) const {
  reduction = std::max(1, reduction);
  // Rounding up gives a partial block its own pixel: a width of 10 reduced by 4 is (10 + 3) / 4 =
  // 3.
  return {(m_size.width + reduction - 1) / reduction, (m_size.height + reduction - 1) / reduction};
}

DisplayImage PngDecoder::decode(int reduction) {
  const std::optional<Layout> shape = layout();
  if (!shape) return nullptr;
  if (shape->interlaced) {
    DisplayImage image = new_display_image(m_size, shape->opacity);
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
    // cairo has to be told when a surface's memory was written directly, or it may go on using
    // what it cached.
    cairo_surface_mark_dirty(image.get());
    return image;
  }
  WholeImageRows rows(reduced_size(reduction), shape->opacity);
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
  m_rows_alpha = shape->opacity == Opacity::translucent;
  // Clamped as in reduced_size, so that read_rows produces as many rows as the caller sized its
  // sink for.
  m_reduction = std::max(1, reduction);
  // Row by row through one row of RGB or RGBA, as libspng gives them fastest, each
  // turned into cairo's pixels as it comes.
  if (const int error =
          spng_decode_image(m_context, nullptr, 0, m_rows_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8,
                            SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return fail(error);
  }
  return true;
}

bool PngDecoder::read_rows(RowSink& sink) {
  const bool has_alpha = m_rows_alpha;
  const int reduction = m_reduction;
  const Size reduced = reduced_size(reduction);
  const std::size_t row_length = static_cast<std::size_t>(m_size.width) * (has_alpha ? 4 : 3);
  // The buffers are allocated without throwing, so that running out of memory ends in fail() like
  // other errors.
  std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[row_length]);
  // Reduced, a row of cairo pixels and the sums of each block's channels.
  std::unique_ptr<std::uint32_t[]> whole_row;
  std::unique_ptr<std::uint32_t[]> sums;
  if (reduction > 1) {
    whole_row.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(m_size.width)]);
    // The trailing parentheses zero the sums, which the first band of blocks adds to.
    sums.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(reduced.width) * 4]());
  }
  if (!row || (reduction > 1 && (!whole_row || !sums))) return fail(SPNG_EMEM);
  // Averages one finished band of blocks into output row out_y and clears the sums for the next
  // band. The rows argument is how many picture rows were added, fewer than the reduction at the
  // bottom edge. Gives false when the sink has no row to give or refuses the written one.
  const auto flush = [&](int out_y, int rows) {
    std::uint32_t* out = sink.row(out_y);
    if (!out) return false;
    for (int x = 0; x < reduced.width; ++x) {
      // The last block may be narrower: with a width of 10 reduced by 4, block 2 has min(4, 10 -
      // 8) = 2 columns, so over 4 rows it averages 8 pixels.
      const int columns = std::min(reduction, m_size.width - x * reduction);
      const std::uint32_t count = static_cast<std::uint32_t>(columns * rows);
      std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
      // Adding half the count rounds to the nearest value: a total of 7 over 4 pixels gives (7 +
      // 2) / 4 = 2. Four pixels of 255 give 1022 / 4 = 255, so the result still fits its byte.
      const auto average = [count](std::uint32_t total) { return (total + count / 2) / count; };
      out[x] = (average(sum[3]) << 24) | (average(sum[2]) << 16) | (average(sum[1]) << 8) |
               average(sum[0]);
      sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    return sink.rows_written(out_y + 1);
  };
  int error = 0;
  do {
    spng_row_info info{};
    if ((error = spng_get_row_info(m_context, &info))) break;
    const int y = static_cast<int>(info.row_num);
    std::uint32_t* pixels = reduction > 1 ? whole_row.get() : sink.row(y);
    if (!pixels) return fail(SPNG_EMEM);
    error = spng_decode_row(m_context, row.get(), row_length);
    // libspng gives SPNG_EOI along with the last row, whose pixels are good, so that row is still
    // converted and handed on before the loop ends.
    if (error && error != SPNG_EOI) break;
    if (has_alpha) {
      rgba_to_pixels(row.get(), pixels, m_size.width);
    } else {
      rgb_to_pixels(row.get(), pixels, m_size.width);
    }
    if (reduction == 1) {
      if (!sink.rows_written(y + 1)) return fail(SPNG_EMEM);
      continue;
    }
    // Premultiplied pixels average as cairo would blend them.
    for (int x = 0; x < m_size.width; ++x) {
      const std::uint32_t pixel = pixels[x];
      std::uint32_t* sum = &sums[static_cast<std::size_t>(x / reduction) * 4];
      sum[0] += pixel & 0xff;
      sum[1] += (pixel >> 8) & 0xff;
      sum[2] += (pixel >> 16) & 0xff;
      sum[3] += pixel >> 24;
    }
    // A band ends at a multiple of the reduction or at the last row. With 10 rows reduced by 4,
    // row 9 fills output row 9 / 4 = 2 from 9 % 4 + 1 = 2 rows.
    if (((y + 1) % reduction == 0 || y + 1 == m_size.height) &&
        !flush(y / reduction, y % reduction + 1))
      return fail(SPNG_EMEM);
  } while (!error);
  // The loop also ends on real errors, and only SPNG_EOI means that the last row arrived.
  if (error != SPNG_EOI) return fail(error);
  return true;
}

}  // namespace vitrine
