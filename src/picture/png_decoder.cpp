#include "picture/png_decoder.hpp"

#include <spng.h>

#include <algorithm>

#include "picture/decode_limits.hpp"

namespace vitrine {
namespace {

void free_pixels(guchar* pixels, gpointer) {
  g_free(pixels);
}

// Whether libspng's error says one of the program's limits was reached, rather than damage.
bool past_limit(int error) {
  return error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT || error == SPNG_ECHUNK_LIMITS ||
         error == SPNG_EMEM || error == SPNG_EOVERFLOW;
}

}  // namespace

struct PngDecoder::FileInput {
  FileReader* file;
  std::span<const std::uint8_t> head;  // what is left of it
};

int PngDecoder::read_from_file(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* input = static_cast<FileInput*>(user);
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::size_t from_head = std::min(length, input->head.size());
  std::copy_n(input->head.begin(), from_head, out);
  input->head = input->head.subspan(from_head);
  if (from_head == length) return 0;
  const std::span<std::uint8_t> rest(out + from_head, length - from_head);
  // A read error is remembered by the file, for the caller.
  const Expected<std::size_t, FileError> got = input->file->read(rest);
  if (!got) return SPNG_IO_ERROR;
  return *got == rest.size() ? 0 : SPNG_IO_EOF;
}

PngDecoder::PngDecoder(std::span<const std::uint8_t> bytes)
    : m_context(spng_ctx_new(0)), m_bytes(bytes) {}

PngDecoder::PngDecoder(FileReader& file, std::span<const std::uint8_t> head)
    : m_context(spng_ctx_new(0)), m_file(new FileInput{&file, head}) {}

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

GRef<GdkPixbuf> PngDecoder::decode() {
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(m_context, &header)) {
    fail(error);
    return nullptr;
  }
  spng_trns transparency{};
  const bool has_alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                         header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                         spng_get_trns(m_context, &transparency) == 0;
  const int format = has_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  std::size_t length = 0;
  if (const int error = spng_decoded_image_size(m_context, format, &length)) {
    fail(error);
    return nullptr;
  }
  if (length > max_pixel_bytes) {
    fail(SPNG_EMEM);
    return nullptr;
  }
  auto* pixels = static_cast<guchar*>(g_try_malloc(length));
  if (!pixels) {
    fail(SPNG_EMEM);
    return nullptr;
  }
  if (const int error = spng_decode_image(m_context, pixels, length, format, SPNG_DECODE_TRNS)) {
    g_free(pixels);
    fail(error);
    return nullptr;
  }
  const int channels = has_alpha ? 4 : 3;
  // The pixbuf takes the buffer over and frees it with itself.
  auto pixbuf = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, has_alpha, 8, m_size.width,
                               m_size.height, m_size.width * channels, free_pixels, nullptr));
  if (!pixbuf) {
    g_free(pixels);
    fail(SPNG_EMEM);
  }
  return pixbuf;
}

}  // namespace vitrine
