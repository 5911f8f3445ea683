#include "picture/codecs/jpeg/jpeg_decoder.hpp"

#include <cstdlib>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <new>

#include "picture/codecs/decode_limits.hpp"
#include "picture/colour.hpp"
#include "picture/pixels/orientation.hpp"
#include "support/two_threads.hpp"

namespace vitrine {
namespace {

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to
// the setjmp of the guarded step that is running. A guarded step is a function that calls
// setjmp first and keeps no C++ object with a destructor in its frame, so jumping out of
// libjpeg's C frames into it skips nothing that needs cleaning up; what libjpeg allocated
// is freed when the decoder is destroyed.
struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it points to the whole
  std::jmp_buf jump;
  bool past_limit;  // the error was a limit of the program's reached, not damage
};

[[noreturn]] void jump_out(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorManager*>(info->err);
  // libjpeg says it needs more than its bounded working memory with one of these two.
  const int code = error->pub.msg_code;
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) error->past_limit = true;
  std::longjmp(error->jump, 1);
}

// Warnings (a truncated file, corrupt data) are not reported; what decodes is shown.
void stay_silent(j_common_ptr) {}

// Called by libjpeg between its steps of reading the input: a progressive picture made of
// very many scans would cost time out of all proportion to its size.
void check_scan_count(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_progressive_scans) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    error->past_limit = true;
    std::longjmp(error->jump, 1);
  }
}

// The rows handed to libjpeg in one call; libjpeg-turbo never asks for more than this.
constexpr int rows_per_read = jpeg_rows_at_once;

// The colour space libjpeg writes cairo's 32-bit pixels in, byte by byte: 0xAARRGGBB in
// the machine's order. The alpha byte is written as 255, where libjpeg leaves the unused
// byte of the "X" spaces undefined.
constexpr J_COLOR_SPACE cairo_order =
    std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Below this many stored pixels a picture decodes in a few milliseconds, and a second
// decoder (a thread, the header read again) would win too little of that.
constexpr std::int64_t pixels_worth_a_second_decoder = 4'000'000;

// How a picture stores its inks: Adobe's files store them inverted, other files plain.
CmykInks inks_of(const jpeg_decompress_struct& info) {
  return info.saw_Adobe_marker ? CmykInks::inverted : CmykInks::plain;
}

// CMYK as GdkPixbuf's JPEG loader turns it into RGB.
void cmyk_to_pixels(const JSAMPLE* cmyk, std::uint32_t* pixels, JDIMENSION width, CmykInks inks) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
    const std::uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    std::uint32_t r, g, b;
    if (inks == CmykInks::inverted) {
      r = k * c / 255;
      g = k * m / 255;
      b = k * y / 255;
    } else {
      r = (255 - k) * (255 - c) / 255;
      g = (255 - k) * (255 - m) / 255;
      b = (255 - k) * (255 - y) / 255;
    }
    pixels[x] = 0xff000000u | (r << 16) | (g << 8) | b;
  }
}

// A libjpeg data source reading a file piece by piece, after the bytes already taken from
// it. Like libjpeg's own file source, it ends the data with an end-of-image marker when
// the file ends early.
struct FileSource {
  jpeg_source_mgr pub;  // first, so that libjpeg's pointer to it points to the whole
  FileReader* file;
  std::span<const std::uint8_t> head;
  bool head_given;
  JOCTET buffer[64 * 1024];
};

void start_source(j_decompress_ptr) {}

boolean fill_from_file(j_decompress_ptr info) {
  auto* source = reinterpret_cast<FileSource*>(info->src);
  if (!source->head_given && !source->head.empty()) {
    source->head_given = true;
    source->pub.next_input_byte = source->head.data();
    source->pub.bytes_in_buffer = source->head.size();
    return TRUE;
  }
  // A read error ends the data here; the file remembers it for the caller.
  const Expected<std::size_t, FileError> got = source->file->read(source->buffer);
  std::size_t count = got ? *got : 0;
  if (count == 0) {
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = 0xff;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = count;
  return TRUE;
}

void skip_in_file(j_decompress_ptr info, long count) {
  jpeg_source_mgr& source = *info->src;
  while (count > static_cast<long>(source.bytes_in_buffer)) {
    count -= static_cast<long>(source.bytes_in_buffer);
    fill_from_file(info);  // never suspends
  }
  if (count > 0) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void end_source(j_decompress_ptr) {}

}  // namespace

struct JpegDecoder::State {
  std::span<const std::uint8_t> bytes;
  std::unique_ptr<FileSource> file_source;  // when reading from a file
  std::optional<FileReader> own_file;       // the file a twin reads, its own
  jpeg_decompress_struct info{};            // zeroed, so destroying it is safe before it is made
  ErrorManager error{};
  jpeg_progress_mgr progress{};
  int orientation = 1;
  int eighths = 8;  // the scale of the output, once computed
  std::optional<std::string> taken_date;
  LoadFailure failure = LoadFailure::decoder_error;

  // Notes why a step failed and gives false, to be returned by the step.
  bool fail(LoadFailure why) {
    failure = why;
    return false;
  }
  // Notes why a guarded step that libjpeg left failed: a limit, or damage.
  bool failed_in_libjpeg() {
    return fail(error.past_limit ? LoadFailure::too_large : LoadFailure::decoder_error);
  }

  // Guarded steps: each returns false when libjpeg reported an error.
  bool read_markers();
  bool compute_output(int eighths);
  bool start_output();
  bool read_pixels(RowSink& sink, JSAMPLE* cmyk_rows, JDIMENSION first, JDIMENSION end);
  // The CMYK profile of a CMYK picture that carries one: its inks go through it to sRGB.
  ProfileRef cmyk_profile;
};

bool JpegDecoder::State::read_markers() {
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jump_out;
  error.pub.output_message = stay_silent;
  if (setjmp(error.jump)) return failed_in_libjpeg();
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = static_cast<long>(max_jpeg_work_bytes);
  progress.progress_monitor = check_scan_count;
  info.progress = &progress;
  if (file_source) {
    file_source->pub.init_source = start_source;
    file_source->pub.fill_input_buffer = fill_from_file;
    file_source->pub.skip_input_data = skip_in_file;
    file_source->pub.resync_to_restart = jpeg_resync_to_restart;
    file_source->pub.term_source = end_source;
    info.src = &file_source->pub;
  } else {
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  }
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  // The colour profile, in as many ICC_PROFILE segments as it takes.
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return fail(LoadFailure::decoder_error);
  return true;
}

bool JpegDecoder::State::compute_output(int eighths) {
  if (setjmp(error.jump)) return failed_in_libjpeg();
  info.scale_num = static_cast<unsigned int>(eighths);
  info.scale_denom = 8;
  this->eighths = eighths;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : cairo_order;
  jpeg_calc_output_dimensions(&info);
  return true;
}

// Takes libjpeg's working memory (within its bound) and, for a picture of several scans,
// reads them all.
bool JpegDecoder::State::start_output() {
  if (setjmp(error.jump)) return failed_in_libjpeg();
  jpeg_start_decompress(&info);
  return true;
}

bool JpegDecoder::State::read_pixels(RowSink& sink, JSAMPLE* cmyk_rows, JDIMENSION from,
                                     JDIMENSION end) {
  if (setjmp(error.jump)) return failed_in_libjpeg();
  const JDIMENSION width = info.output_width;
  const JDIMENSION stop = std::min(end, info.output_height);
  // Skipped rows cost their entropy decoding only, which no row can do without.
  if (from > info.output_scanline) jpeg_skip_scanlines(&info, from - info.output_scanline);
  if (info.output_scanline != std::min(from, stop)) return fail(LoadFailure::decoder_error);
  while (info.output_scanline < stop) {
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(rows_per_read, stop - info.output_scanline);
    JSAMPROW rows[rows_per_read];
    std::uint32_t* pixels[rows_per_read];
    for (JDIMENSION i = 0; i < count; ++i) {
      pixels[i] = sink.row(int(first + i));
      if (!pixels[i]) return fail(LoadFailure::too_large);
      rows[i] = cmyk_rows ? cmyk_rows + std::size_t{i} * width * 4
                          : reinterpret_cast<JSAMPROW>(pixels[i]);
    }
    const JDIMENSION read = jpeg_read_scanlines(&info, rows, count);
    // Only a suspending source gives none; ours never do.
    if (read == 0) return fail(LoadFailure::decoder_error);
    if (cmyk_rows) {
      const CmykInks inks = inks_of(info);
      for (JDIMENSION i = 0; i < read; ++i) {
        if (!cmyk_profile ||
            !convert_cmyk_row(rows[i], reinterpret_cast<std::uint8_t*>(pixels[i]), int(width), inks,
                              *cmyk_profile, *ColourProfile::srgb()))
          cmyk_to_pixels(rows[i], pixels[i], width, inks);
      }
    }
    if (!sink.rows_written(int(first + read))) return fail(LoadFailure::too_large);
  }
  // The rest of the file (markers after the last scan) is of no interest: the decoder is
  // destroyed without finishing.
  return true;
}

std::unique_ptr<Codec> make_jpeg_codec(const CodecInput& input) {
  if (FileReader* file = input.file()) return std::make_unique<JpegDecoder>(*file, input.bytes());
  return std::make_unique<JpegDecoder>(input.bytes());
}

JpegDecoder::JpegDecoder(std::span<const std::uint8_t> bytes) : m_state(new State) {
  m_state->bytes = bytes;
}

JpegDecoder::JpegDecoder(FileReader& file, std::span<const std::uint8_t> head)
    : m_state(new State) {
  m_state->file_source.reset(new FileSource{{}, &file, head, false, {}});
}

JpegDecoder::JpegDecoder(FileReader&& own_file) : m_state(new State) {
  m_state->own_file.emplace(std::move(own_file));
  m_state->file_source.reset(new FileSource{{}, &*m_state->own_file, {}, false, {}});
}

std::unique_ptr<JpegDecoder> JpegDecoder::twin() const {
  if (!m_state->file_source) return std::make_unique<JpegDecoder>(m_state->bytes);
  std::optional<FileReader> file = m_state->file_source->file->twin();
  if (!file) return nullptr;
  return std::unique_ptr<JpegDecoder>(new JpegDecoder(std::move(*file)));
}

bool JpegDecoder::same_output(const JpegDecoder& other) const {
  const jpeg_decompress_struct& a = m_state->info;
  const jpeg_decompress_struct& b = other.m_state->info;
  return a.image_width == b.image_width && a.image_height == b.image_height &&
         a.jpeg_color_space == b.jpeg_color_space && a.out_color_space == b.out_color_space &&
         a.output_width == b.output_width && a.output_height == b.output_height &&
         a.progressive_mode == b.progressive_mode &&
         jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&a)) ==
             jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&b));
}

bool JpegDecoder::single_scan() const {
  return !jpeg_has_multiple_scans(&m_state->info);
}

std::optional<FileError> JpegDecoder::own_read_error() const {
  return m_state->own_file ? m_state->own_file->error() : std::nullopt;
}

JpegDecoder::~JpegDecoder() {
  jpeg_destroy_decompress(&m_state->info);
}

bool JpegDecoder::read_header() {
  State& s = *m_state;
  if (!s.read_markers()) return false;
  const jpeg_decompress_struct& info = s.info;
  if (info.image_width < 1 || info.image_height < 1) return s.fail(LoadFailure::decoder_error);
  if (info.image_width > static_cast<JDIMENSION>(max_picture_side) ||
      info.image_height > static_cast<JDIMENSION>(max_picture_side)) {
    return s.fail(LoadFailure::too_large);
  }
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCCK:
      break;
    default:
      return s.fail(LoadFailure::decoder_error);
  }
  // Like GdkPixbuf's loader, the last EXIF block with an orientation entry decides.
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    const std::span<const std::uint8_t> payload(marker->data, marker->data_length);
    if (orientation_entry(payload)) s.orientation = read_orientation(payload);
    // The first block that tells when the photo was taken decides.
    if (!s.taken_date) s.taken_date = read_taken_date(payload);
  }
  return true;
}

Size JpegDecoder::stored_size() const {
  return {static_cast<int>(m_state->info.image_width),
          static_cast<int>(m_state->info.image_height)};
}

int JpegDecoder::orientation() const {
  return m_state->orientation;
}

std::optional<std::string> JpegDecoder::taken_date() const {
  return m_state->taken_date;
}

ProfileRef JpegDecoder::colour_profile() const {
  const std::vector<std::uint8_t> icc = icc_profile();
  return icc.empty() ? nullptr : ColourProfile::from_icc(icc);
}

std::vector<std::uint8_t> JpegDecoder::icc_profile() const {
  JOCTET* data = nullptr;
  unsigned int length = 0;
  std::vector<std::uint8_t> icc;
  // libjpeg joins the segments in order, and gives nothing when one is missing.
  if (jpeg_read_icc_profile(&m_state->info, &data, &length) && data)
    icc.assign(data, data + length);
  std::free(data);
  return icc;
}

LoadFailure JpegDecoder::failure() const {
  return m_state->failure;
}

std::optional<Size> JpegDecoder::output_size(int eighths) {
  State& s = *m_state;
  if (eighths < 1 || eighths > 8) {
    s.fail(LoadFailure::decoder_error);
    return std::nullopt;
  }
  if (!s.compute_output(eighths)) return std::nullopt;
  const JDIMENSION width = s.info.output_width;
  const JDIMENSION height = s.info.output_height;
  if (width < 1 || height < 1) {
    s.fail(LoadFailure::decoder_error);
    return std::nullopt;
  }
  if (std::size_t{width} * height * 4 > max_pixel_bytes) {
    s.fail(LoadFailure::too_large);
    return std::nullopt;
  }
  return Size{static_cast<int>(width), static_cast<int>(height)};
}

// libjpeg takes its working memory first, within its bound, so that a picture past it costs
// no pixels.
DisplayImage JpegDecoder::decode(int eighths) {
  const std::optional<Size> size = output_size(eighths);
  if (!size || !m_state->start_output()) return nullptr;
  WholeImageRows rows(*size, Opacity::opaque);
  if (!rows.image()) {
    m_state->fail(LoadFailure::too_large);
    return nullptr;
  }
  if (!read_rows(rows, 0, size->height)) return nullptr;
  return rows.image();
}

bool JpegDecoder::start_rows(int eighths) {
  return output_size(eighths) && m_state->start_output();
}

bool JpegDecoder::read_rows(RowSink& rows, int first, int end) {
  State& s = *m_state;
  if (first < 0 || end < first) return s.fail(LoadFailure::decoder_error);
  std::unique_ptr<JSAMPLE[]> cmyk_rows;
  if (s.info.out_color_space == JCS_CMYK) {
    s.cmyk_profile = ColourProfile::from_icc(icc_profile(), ProfileSpace::cmyk);
    cmyk_rows.reset(new (std::nothrow)
                        JSAMPLE[std::size_t{s.info.output_width} * 4 * rows_per_read]);
    if (!cmyk_rows) return s.fail(LoadFailure::too_large);
  }
  const bool read = s.read_pixels(rows, cmyk_rows.get(), static_cast<JDIMENSION>(first),
                                  static_cast<JDIMENSION>(end));
  // A twin's own file may have ended early only because a read failed: that is the failure.
  if (const std::optional<FileError> error = own_read_error())
    return s.fail(load_failure_of(*error));
  return read;
}

std::unique_ptr<JpegDecoder> JpegDecoder::second_decoder() const {
  const Size stored = stored_size();
  if (std::int64_t{stored.width} * stored.height < pixels_worth_a_second_decoder ||
      !single_scan() || !has_two_cores())
    return nullptr;
  std::unique_ptr<JpegDecoder> second = twin();
  if (!second || !second->read_header()) return nullptr;
  // The file read anew may have been rewritten since: the second decoder writes rows of
  // the size it reads, so it must read the very picture the first one does.
  const int eighths = m_state->eighths;
  if (!second->output_size(eighths) || !second->same_output(*this) || !second->start_rows(eighths))
    return nullptr;
  return second;
}

template <typename Rows>
bool JpegDecoder::read_all_rows(Rows& rows) {
  const std::unique_ptr<JpegDecoder> second = second_decoder();
  const Size decoded{static_cast<int>(m_state->info.output_width),
                     static_cast<int>(m_state->info.output_height)};
  if (const std::optional<LoadFailure> failure = read_jpeg_rows(*this, second.get(), decoded, rows))
    return m_state->fail(*failure);
  return true;
}

int JpegDecoder::eighths_for(std::span<const Size> shown) const {
  return jpeg_scale_eighths(stored_size(), orientation(), shown);
}

std::optional<Size> JpegDecoder::decoded_size(std::span<const Size> shown) {
  return output_size(eighths_for(shown));
}

// libjpeg takes its working memory first, within its bound, so that a picture past it
// costs no pixels.
DisplayImage JpegDecoder::decode_whole(std::span<const Size> shown, ImageMemory memory) {
  const int eighths = eighths_for(shown);
  const std::optional<Size> size = output_size(eighths);
  if (!size || !start_rows(eighths)) return nullptr;
  WholeImageRows rows(*size, Opacity::opaque, memory);
  if (!rows.image()) {
    m_state->fail(LoadFailure::too_large);
    return nullptr;
  }
  if (!read_all_rows(rows)) return nullptr;
  return rows.image();
}

std::optional<Codec::RowLayout> JpegDecoder::row_layout(std::span<const Size>) {
  return RowLayout{Opacity::opaque, jpeg_rows_at_once};
}

bool JpegDecoder::start_rows(std::span<const Size> shown) {
  return start_rows(eighths_for(shown));
}

bool JpegDecoder::read_rows(ScaledRows& rows) {
  return read_all_rows(rows);
}

}  // namespace vitrine
