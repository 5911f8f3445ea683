// JPEG XL through libjxl: the first frame, turned as its own orientation says (libjxl applies
// it), in 8-bit samples, with its alpha. Its colours are those of the profile libjxl gives
// for the samples it hands out.
#include <jxl/decode.h>

#include "picture/codecs/decode_limits.hpp"
#include "picture/codecs/extra/extra_codecs.hpp"

namespace vitrine {
namespace {

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

class JxlCodec final : public WholeFileCodec {
 public:
  explicit JxlCodec(WholeFile file) : WholeFileCodec(std::move(file)) {}

  bool read_header() override {
    m_decoder.reset(JxlDecoderCreate(nullptr));
    if (!m_decoder) return fail(LoadFailure::too_large);
    JxlDecoder* decoder = m_decoder.get();
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                               JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, bytes().data(), bytes().size()) != JXL_DEC_SUCCESS ||
        // Colours with straight alpha, which the display image premultiplies.
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
      return fail(LoadFailure::decoder_error);
    JxlDecoderCloseInput(decoder);
    // The basic information, then the colour encoding, both before any pixel.
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
      if (status == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
          return fail(LoadFailure::decoder_error);
        if (info.xsize > std::uint32_t(max_picture_side) ||
            info.ysize > std::uint32_t(max_picture_side))
          return fail(LoadFailure::too_large);
        // The size once turned, as libjxl hands the pixels out.
        const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
        m_size = transposed ? Size{int(info.ysize), int(info.xsize)}
                            : Size{int(info.xsize), int(info.ysize)};
        if (!within_limits(m_size)) return fail(LoadFailure::too_large);
        m_alpha = info.alpha_bits > 0;
        m_grey = info.num_color_channels == 1;
        m_original_profile = info.uses_original_profile != JXL_FALSE;
        m_format = {static_cast<std::uint32_t>(m_alpha ? 4 : 3), JXL_TYPE_UINT8,
                    JXL_NATIVE_ENDIAN, 0};
      } else if (status == JXL_DEC_COLOR_ENCODING) {
        // A lossy picture is stored in libjxl's own colour space, and would be handed out in
        // linear light where its file carries an ICC profile: 8 bits of linear light band in
        // the shadows, and a grey profile is not one the program converts from. Asked
        // for sRGB instead, it comes in sRGB.
        if (!m_original_profile) {
          JxlColorEncoding srgb{};
          srgb.color_space = m_grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
          srgb.white_point = JXL_WHITE_POINT_D65;
          srgb.primaries = JXL_PRIMARIES_SRGB;
          srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
          srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
          JxlDecoderSetPreferredColorProfile(decoder, &srgb);
        }
        read_profile();
        return true;
      } else {
        return fail(LoadFailure::decoder_error);
      }
    }
  }

  PictureFormat format() const override { return PictureFormat::jxl; }
  Size stored_size() const override { return m_size; }
  ProfileRef colour_profile() const override { return m_profile; }

  // libjxl decodes only the whole picture.
  std::optional<Size> decoded_size(std::span<const Size>) override { return m_size; }

  DisplayImage decode_whole(std::span<const Size>, ImageMemory memory) override {
    JxlDecoder* decoder = m_decoder.get();
    std::vector<std::uint8_t> samples;
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
      if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        std::size_t bytes = 0;
        if (JxlDecoderImageOutBufferSize(decoder, &m_format, &bytes) != JXL_DEC_SUCCESS ||
            bytes != std::size_t(m_size.width) * std::size_t(m_size.height) * m_format.num_channels)
          return failed(LoadFailure::decoder_error);
        samples.resize(bytes);
        if (JxlDecoderSetImageOutBuffer(decoder, &m_format, samples.data(), bytes) !=
            JXL_DEC_SUCCESS)
          return failed(LoadFailure::decoder_error);
      } else if (status == JXL_DEC_FULL_IMAGE) {
        // The first frame is the picture; an animation's others are not decoded.
        if (samples.empty()) return failed(LoadFailure::decoder_error);
        DisplayImage image = image_from_samples(samples.data(), m_size,
                                                std::size_t(m_size.width) * m_format.num_channels,
                                                m_alpha ? Samples::rgba : Samples::rgb, memory);
        if (!image) return failed(LoadFailure::too_large);
        return image;
      } else {
        return failed(LoadFailure::decoder_error);
      }
    }
  }

 private:
  void read_profile() {
    // Pictures in sRGB stay without a profile, so that nothing converts them; so does grey
    // with sRGB's curve, which is handed out as RGB.
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(m_decoder.get(), &m_format,
                                           JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        encoding.white_point == JXL_WHITE_POINT_D65 &&
        encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY ||
         (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB)))
      return;
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(m_decoder.get(), &m_format, JXL_COLOR_PROFILE_TARGET_DATA,
                                    &size) != JXL_DEC_SUCCESS ||
        size == 0 || size > max_metadata_bytes)
      return;
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(m_decoder.get(), &m_format, JXL_COLOR_PROFILE_TARGET_DATA,
                                       icc.data(), size) != JXL_DEC_SUCCESS)
      return;
    m_profile = ColourProfile::from_icc(icc);
  }

  std::unique_ptr<JxlDecoder, DecoderDeleter> m_decoder;
  JxlPixelFormat m_format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Size m_size;
  bool m_alpha = false;
  bool m_grey = false;
  bool m_original_profile = true;
  ProfileRef m_profile;
};

}  // namespace

std::unique_ptr<Codec> make_jxl_codec(const CodecInput& input) {
  return make_whole_file_codec<JxlCodec>(input);
}

}  // namespace vitrine
