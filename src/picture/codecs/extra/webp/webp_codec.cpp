// WebP through libwebp: lossy and lossless, with or without alpha, decoded at the size asked
// for by libwebp's own scaler, straight into the display image; an animation shows its
// first frame, composed on its canvas. Its ICCP chunk gives its colours and its EXIF chunk
// its orientation and date, as WebP leaves turning to the viewer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "picture/codecs/decode_limits.hpp"
#include "picture/codecs/decode_scale.hpp"
#include "picture/codecs/extra/extra_codecs.hpp"
#include "picture/pixels/orientation.hpp"

namespace vitrine {
namespace {

// The cairo layout of premultiplied and opaque pixels, in memory order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr WEBP_CSP_MODE premultiplied_mode = MODE_bgrA;
// libwebp spells the premultiplied modes with small colour letters. An opaque picture has nothing
// to multiply by, so the plain mode gives the same bytes.
constexpr WEBP_CSP_MODE opaque_mode = MODE_BGRA;
#else
// Cairo keeps a pixel as one 32-bit number with alpha in its top byte, so a big-endian machine
// stores alpha first and a little-endian one stores blue first.
constexpr WEBP_CSP_MODE premultiplied_mode = MODE_Argb;
constexpr WEBP_CSP_MODE opaque_mode = MODE_ARGB;
#endif

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// read_header comes first: it sets the size, the flags and the orientation that the other methods
// work from. decode_whole then takes one of two paths, a still picture written by libwebp into the
// cairo surface or an animation's first frame copied there from the decoder's canvas.
class WebpCodec final : public WholeFileCodec {
 public:
  explicit WebpCodec(WholeFile file) : WholeFileCodec(std::move(file)) {}

  bool read_header() override {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes().data(), bytes().size(), &features) != VP8_STATUS_OK)
      return fail(LoadFailure::decoder_error);
    m_alpha = features.has_alpha != 0;
    m_animated = features.has_animation != 0;
    const WebPData data{bytes().data(), bytes().size()};
    // WebPDemux, unlike its partial variant, wants the whole file, so one cut short of its RIFF
    // size gives null and fails here.
    m_demux.reset(WebPDemux(&data));
    if (!m_demux) return fail(LoadFailure::decoder_error);
    // For an animation this is the canvas, which its frames may cover only in part. The limit is
    // checked before any metadata is read or pixels are allocated.
    m_size = {static_cast<int>(WebPDemuxGetI(m_demux.get(), WEBP_FF_CANVAS_WIDTH)),
              static_cast<int>(WebPDemuxGetI(m_demux.get(), WEBP_FF_CANVAS_HEIGHT))};
    if (!within_limits(m_size)) return fail(LoadFailure::too_large);
    read_chunks();
    return true;
  }

  PictureFormat format() const override { return PictureFormat::webp; }
  Size stored_size() const override { return m_size; }
  int orientation() const override { return m_orientation; }
  std::optional<std::string> taken_date() const override { return m_taken_date; }
  ProfileRef colour_profile() const override { return m_profile; }

  // libwebp scales a still picture as it decodes it, here to the size a PNG would be
  // reduced to; an animation's frames come whole.
  std::optional<Size> decoded_size(std::span<const Size> shown) override {
    // The sizes shown are compared with the upright picture, but the reduction is applied to the
    // stored sides. Division rounds up, so 1001 pixels reduced by 4 become 251 and a side never
    // shrinks to nothing.
    const int reduction = png_reduction(upright_size(m_size, m_orientation), shown);
    const Size size{(m_size.width + reduction - 1) / reduction,
                    (m_size.height + reduction - 1) / reduction};
    if (m_animated || size.width < 1 || size.height < 1 || size.width > m_size.width ||
        size.height > m_size.height)
      return m_size;
    return size;
  }

  DisplayImage decode_whole(std::span<const Size> shown, ImageMemory memory) override {
    // decoded_size gives a size on every path, so its result can be dereferenced unchecked.
    return m_animated ? first_frame(memory) : still(*decoded_size(shown), memory);
  }

 private:
  void read_chunks() {
    // A chunk is looked up only when the header's flags announce it. An absent or oversized one is
    // no error: the picture still loads, with the orientation left at 1 and no date.
    const std::uint32_t flags = WebPDemuxGetI(m_demux.get(), WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(m_demux.get(), "ICCP", 1, &chunk)) {
      if (chunk.chunk.size <= max_metadata_bytes)
        m_profile = ColourProfile::from_icc({chunk.chunk.bytes, chunk.chunk.size});
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(m_demux.get(), "EXIF", 1, &chunk)) {
      if (chunk.chunk.size <= max_metadata_bytes) {
        const std::vector<std::uint8_t> exif =
            exif_payload({chunk.chunk.bytes, chunk.chunk.size});
        m_orientation = read_orientation(exif);
        m_taken_date = read_taken_date(exif);
      }
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }

  // The picture at `size`, at most its own.
  DisplayImage still(Size size, ImageMemory memory) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return failed(LoadFailure::decoder_error);
    // The surface is allocated before decoding, so a picture too big for memory costs no decoding
    // work.
    DisplayImage image =
        new_display_image(size, m_alpha ? Opacity::translucent : Opacity::opaque, memory);
    if (!image) return failed(LoadFailure::too_large);
    if (size != m_size) {
      config.options.use_scaling = 1;
      config.options.scaled_width = size.width;
      config.options.scaled_height = size.height;
    }
    const int stride = cairo_image_surface_get_stride(image.get());
    config.output.colorspace = m_alpha ? premultiplied_mode : opaque_mode;
    // libwebp writes into the surface's own memory, so it must be told cairo's stride and the full
    // buffer size: a stride of 4000 over 500 rows makes 2,000,000 bytes.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = cairo_image_surface_get_data(image.get());
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = std::size_t(stride) * std::size_t(size.height);
    const VP8StatusCode status = WebPDecode(bytes().data(), bytes().size(), &config);
    // With external memory this leaves the surface's pixels alone, so the image stays valid. It
    // runs before the status is looked at, to cover success and failure alike.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
      return failed(status == VP8_STATUS_OUT_OF_MEMORY ? LoadFailure::too_large
                                                       : LoadFailure::decoder_error);
    }
    // The pixels were written without cairo's drawing calls, so cairo has to be told that they
    // changed.
    cairo_surface_mark_dirty(image.get());
    return image;
  }

  DisplayImage first_frame(ImageMemory memory) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return failed(LoadFailure::decoder_error);
    options.color_mode = premultiplied_mode;
    options.use_threads = 0;
    const WebPData data{bytes().data(), bytes().size()};
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return failed(LoadFailure::decoder_error);
    WebPAnimInfo info;
    // The copy below takes its row length and count from m_size, so a canvas of another size would
    // be read wrongly or past its end.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        Size{static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height)} != m_size)
      return failed(LoadFailure::decoder_error);
    // The decoder owns the canvas and frees it when it is destroyed on return, hence the copy into
    // an image.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
      return failed(LoadFailure::decoder_error);
    // A frame may leave the canvas partly clear, so the picture keeps its alpha.
    DisplayImage image = new_display_image(m_size, Opacity::translucent, memory);
    if (!image) return failed(LoadFailure::too_large);
    // Canvas rows follow one another without padding, while image_row finds each row in the
    // surface. At 100 pixels wide, row 3 starts at canvas byte 1200.
    const std::size_t row_bytes = std::size_t(m_size.width) * 4;
    for (int y = 0; y < m_size.height; ++y)
      std::memcpy(image_row(image, y), canvas + row_bytes * std::size_t(y), row_bytes);
    cairo_surface_mark_dirty(image.get());
    return image;
  }

  // The demuxer points into the file's bytes instead of copying them. As a member of the derived
  // class it is destroyed before the base that was given the file.
  std::unique_ptr<WebPDemuxer, DemuxDeleter> m_demux;
  Size m_size;
  bool m_alpha = false;
  bool m_animated = false;
  int m_orientation = 1;
  std::optional<std::string> m_taken_date;
  ProfileRef m_profile;
};

}  // namespace

std::unique_ptr<Codec> make_webp_codec(const CodecInput& input) {
  return make_whole_file_codec<WebpCodec>(input);
}

}  // namespace vitrine
