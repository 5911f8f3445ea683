/*
 * Builds small WebP, HEIF, AVIF and JPEG XL files in memory with the real encoders, so that
 * decoding can be tested against known colours, alpha, orientation and colour profiles. The
 * quarter fixtures share the pixels made by quarter_samples, while the animated and solid ones
 * fill their own. Each encoder function returns the finished file, or empty bytes when a checked
 * step fails, and releases its library objects by hand before the final return.
 */
#include "format_fixtures.hpp"

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>

namespace vitrine::testing {
namespace {

// A little-endian TIFF structure holding one IFD0 entry: Orientation = `orientation`.
Bytes exif_with_orientation(int orientation) {
  // The value is a SHORT, so it sits inside the entry's four-byte value field, low byte first, and
  // needs no offset. Header 8, count 2, entry 12, next offset 4 and padding 6 make 32 bytes.
  return {'I', 'I', 42, 0, 8, 0, 0, 0,                            // header, IFD0 at 8
          1, 0,                                                   // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0,                           // Orientation, SHORT, 1
          static_cast<std::uint8_t>(orientation), 0, 0, 0,        // its value
          0, 0, 0, 0,                                             // no next IFD
          0, 0, 0, 0, 0, 0};                                      // padding
}

// Everything `encoder` writes once its input is closed; empty when it fails.
Bytes encoded(JxlEncoder* encoder) {
  // Without closing the input the encoder would expect more frames and not finish the file.
  JxlEncoderCloseInput(encoder);
  Bytes result(4096);
  std::uint8_t* next = result.data();
  std::size_t left = result.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(encoder, &next, &left)) == JXL_ENC_NEED_MORE_OUTPUT) {
    // The offset is taken before resizing, because resize may move the buffer and leave `next`
    // dangling. With the first 4096 bytes full, the buffer grows to 8192 and `next` points at byte
    // 4096 with 4096 left.
    const std::size_t used = static_cast<std::size_t>(next - result.data());
    result.resize(result.size() * 2);
    next = result.data() + used;
    left = result.size() - used;
  }
  if (status != JXL_ENC_SUCCESS) return {};
  result.resize(static_cast<std::size_t>(next - result.data()));
  return result;
}

}  // namespace

// Paints red top left, green top right, blue bottom left and white bottom right, in rows without
// padding. With alpha, the top half is opaque and the bottom half fully transparent, though its
// colour values remain. Four different corners let a test tell every rotation and mirroring apart.
Bytes quarter_samples(const QuarterSpec& spec) {
  const int channels = spec.alpha ? 4 : 3;
  Bytes samples(std::size_t(spec.width) * spec.height * channels);
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      // Halves round down, so an odd size gives the extra column or row to the right or bottom:
      // width 5 splits into 2 and 3.
      const bool right = x >= spec.width / 2;
      const bool bottom = y >= spec.height / 2;
      std::array<std::uint8_t, 3> colour = !bottom ? (right ? std::array<std::uint8_t, 3>{0, 255, 0}
                                                            : std::array<std::uint8_t, 3>{255, 0, 0})
                                                   : (right ? std::array<std::uint8_t, 3>{255, 255, 255}
                                                            : std::array<std::uint8_t, 3>{0, 0, 255});
      std::uint8_t* out = &samples[(std::size_t(y) * spec.width + x) * channels];
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      if (spec.alpha) out[3] = bottom ? 0 : 255;
    }
  }
  return samples;
}

// Encodes the quarters losslessly or at quality 95, where colours may shift slightly. An
// orientation of 0 or less returns the plain file; a positive one rebuilds it with an EXIF chunk.
Bytes webp_quarters(const QuarterSpec& spec, bool lossless, int exif_orientation) {
  const Bytes samples = quarter_samples(spec);
  const int stride = spec.width * (spec.alpha ? 4 : 3);
  std::uint8_t* output = nullptr;
  std::size_t size = 0;
  if (spec.alpha) {
    size = lossless ? WebPEncodeLosslessRGBA(samples.data(), spec.width, spec.height, stride, &output)
                    : WebPEncodeRGBA(samples.data(), spec.width, spec.height, stride, 95, &output);
  } else {
    size = lossless ? WebPEncodeLosslessRGB(samples.data(), spec.width, spec.height, stride, &output)
                    : WebPEncodeRGB(samples.data(), spec.width, spec.height, stride, 95, &output);
  }
  // A failed encode reports size 0, which makes this copy empty. The encoder's buffer belongs to
  // libwebp, so it is copied and then given back with WebPFree.
  Bytes bytes(output, output + size);
  WebPFree(output);
  if (exif_orientation <= 0 || bytes.empty()) return bytes;
  return webp_with_chunks(bytes, exif_with_orientation(exif_orientation), {});
}

// Rewraps an encoded WebP with EXIF and ICC chunks; an empty argument adds no chunk. The image
// data itself is not encoded again.
Bytes webp_with_chunks(const Bytes& webp, const Bytes& exif, const Bytes& icc) {
  const WebPData image{webp.data(), webp.size()};
  // The 1 here and in WebPMuxSetChunk makes the mux copy the data rather than refer to the
  // caller's buffers.
  WebPMux* mux = WebPMuxCreate(&image, 1);
  if (!mux) return {};
  bool set = true;
  for (const auto& [name, chunk] : {std::pair{"EXIF", &exif}, std::pair{"ICCP", &icc}}) {
    if (chunk->empty()) continue;
    const WebPData data{chunk->data(), chunk->size()};
    set = set && WebPMuxSetChunk(mux, name, &data, 1) == WEBP_MUX_OK;
  }
  WebPData assembled{nullptr, 0};
  Bytes result;
  // Assembles only when every chunk was accepted; otherwise `result` stays empty while the cleanup
  // below still runs.
  if (set && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
    result.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return result;
}

// Makes a lossless 32x24 animation of two solid frames, green and then blue, each lasting 500 ms.
Bytes animated_webp() {
  constexpr int width = 32, height = 24;
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return {};
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  if (!encoder) return {};
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  Bytes result;
  int timestamp = 0;
  bool added = true;
  for (const std::array<std::uint8_t, 3> colour :
       {std::array<std::uint8_t, 3>{0, 255, 0}, std::array<std::uint8_t, 3>{0, 0, 255}}) {
    WebPPicture frame;
    WebPPictureInit(&frame);
    // Selects the ARGB buffer, the form that lossless encoding works on, before the import fills
    // it.
    frame.use_argb = 1;
    frame.width = width;
    frame.height = height;
    Bytes samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); i += 3)
      std::copy(colour.begin(), colour.end(), samples.begin() + static_cast<long>(i));
    // After one failure the later frames are skipped, yet each picture is still freed.
    added = added && WebPPictureImportRGB(&frame, samples.data(), width * 3) &&
            WebPAnimEncoderAdd(encoder, &frame, timestamp, &config);
    WebPPictureFree(&frame);
    timestamp += 500;
  }
  WebPData data{nullptr, 0};
  // The null frame marks the end and gives the last frame its length: blue starts at 500 and the
  // end is at 1000, so it lasts 500 ms.
  if (added && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
      WebPAnimEncoderAssemble(encoder, &data))
    result.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return result;
}

// Encodes the quarters as AVIF or HEVC-coded HEIF at lossy quality 90, so decoded colours are
// close rather than exact. The encoder and image pointers start null, so the shared cleanup at the
// end can tell which were made.
Bytes heif_quarters(const QuarterSpec& spec, bool avif, const HeifExtras& extras) {
  heif_context* context = heif_context_alloc();
  heif_image* image = nullptr;
  heif_encoder* encoder = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  Bytes result;
  const auto ok = [](heif_error error) { return error.code == heif_error_Ok; };
  if (ok(heif_image_create(spec.width, spec.height, heif_colorspace_RGB,
                           spec.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                           &image)) &&
      ok(heif_image_add_plane(image, heif_channel_interleaved, spec.width, spec.height, 8))) {
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes samples = quarter_samples(spec);
    const std::size_t row = std::size_t(spec.width) * (spec.alpha ? 4 : 3);
    // Copied row by row because libheif chooses the plane's stride, which may be larger than the
    // bytes in a row.
    for (int y = 0; y < spec.height; ++y)
      std::copy_n(samples.begin() + static_cast<long>(row * y), row, plane + std::size_t(y) * stride);
    // Asks libheif to record the orientation in the file; the samples are handed over unrotated.
    options->image_orientation = static_cast<heif_orientation>(extras.orientation);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // Only the primaries vary between fixtures; the transfer curve is always that of sRGB. The
    // sample values are not converted, so other primaries give the same numbers a different
    // meaning.
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(extras.nclx_primaries));
    heif_nclx_color_profile_set_transfer_characteristics(
        nclx, heif_transfer_characteristic_IEC_61966_2_1);
    // The options hold only a pointer, so the profile must not be freed until encoding is done.
    options->output_nclx_profile = nclx;
    heif_image_set_nclx_color_profile(image, nclx);
    // Written as a colr box for HEVC too, which libheif leaves out by default for macOS.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_image_handle* handle = nullptr;
    // The order matters: the encoder must exist before its quality is set, and EXIF attaches to
    // the handle that encoding returns. EXIF of six bytes or fewer holds nothing beyond the prefix
    // and is left out.
    const bool encoded =
        ok(heif_context_get_encoder_for_format(
            context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)) &&
        ok(heif_encoder_set_lossy_quality(encoder, 90)) &&
        ok(heif_context_encode_image(context, image, encoder, options, &handle)) &&
        (extras.exif.size() <= 6 ||
         // libheif takes the TIFF structure, without the "Exif\0\0" of a JPEG's segment.
         ok(heif_context_add_exif_metadata(context, handle, extras.exif.data() + 6,
                                           static_cast<int>(extras.exif.size() - 6))));
    if (handle) heif_image_handle_release(handle);
    heif_nclx_color_profile_free(nclx);
    if (encoded) {
      // The writer's callback is a plain function pointer and cannot capture, so `result` travels
      // through the user pointer passed to heif_context_write.
      heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* out) {
                           auto* bytes = static_cast<Bytes*>(out);
                           const auto* begin = static_cast<const std::uint8_t*>(data);
                           bytes->insert(bytes->end(), begin, begin + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                         }};
      // Clears whatever was appended before a failed write, so a partial file is not returned.
      if (!ok(heif_context_write(context, &writer, &result))) result.clear();
    }
  }
  if (encoder) heif_encoder_release(encoder);
  if (image) heif_image_release(image);
  heif_encoding_options_free(options);
  heif_context_free(context);
  return result;
}

// Encodes the quarters losslessly, tagged as sRGB or with P3 primaries, so decoded samples can be
// compared exactly.
Bytes jxl_quarters(const QuarterSpec& spec, bool display_p3) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  if (!encoder) return {};
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(spec.width);
  info.ysize = static_cast<std::uint32_t>(spec.height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding needs the original colour space kept; otherwise the encoder converts to its
  // internal one and loses exact values.
  info.uses_original_profile = JXL_TRUE;
  if (spec.alpha) {
    // JPEG XL counts alpha as an extra channel, so the colour channels stay at 3 although the
    // pixel format below has 4.
    info.num_extra_channels = 1;
    info.alpha_bits = 8;
  }
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  // Changes the primaries alone; the white point and transfer curve stay those of sRGB, and the
  // samples keep their numbers.
  if (display_p3) colour.primaries = JXL_PRIMARIES_P3;
  const JxlPixelFormat format{static_cast<std::uint32_t>(spec.alpha ? 4 : 3), JXL_TYPE_UINT8,
                              JXL_NATIVE_ENDIAN, 0};
  const Bytes samples = quarter_samples(spec);
  Bytes result;
  JxlEncoderFrameSettings* settings = nullptr;
  // The encoder wants the basic information before the colours, and both before the frame. The
  // settings belong to the encoder and go with it when it is destroyed.
  if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
      JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS &&
      (settings = JxlEncoderFrameSettingsCreate(encoder, nullptr)) &&
      JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
      JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) ==
          JXL_ENC_SUCCESS) {
    result = encoded(encoder);
  }
  JxlEncoderDestroy(encoder);
  return result;
}

// Encodes a 32x32 square with every sample at one level, in grey or RGB, tagged with sRGB or a
// given ICC profile.
Bytes jxl_solid(const JxlSolidSpec& spec) {
  constexpr int side = 32;
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  if (!encoder) return {};
  const std::uint32_t channels = spec.grey ? 1 : 3;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = side;
  info.bits_per_sample = 8;
  info.num_color_channels = channels;
  // The lossy form lets the encoder convert to its own colour space, so its samples come back
  // through colour conversion instead of being stored as given.
  info.uses_original_profile = spec.lossless ? JXL_TRUE : JXL_FALSE;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, spec.grey ? JXL_TRUE : JXL_FALSE);
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // The cast keeps only eight bits, so the level must lie within 0 to 255.
  const Bytes samples(std::size_t(side) * side * channels, static_cast<std::uint8_t>(spec.level));
  Bytes result;
  JxlEncoderFrameSettings* settings = nullptr;
  // The basic information first, then the colours.
  const auto coloured = [&] {
    // A given ICC profile replaces the sRGB encoding altogether, and must suit the channel count:
    // a grey profile for one channel, an RGB one for three.
    return spec.icc.empty()
               ? JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS
               : JxlEncoderSetICCProfile(encoder, spec.icc.data(), spec.icc.size()) ==
                     JXL_ENC_SUCCESS;
  };
  // Calling coloured() inside the chain keeps it after the basic information and skips it if that
  // failed. Distance 1.0 is the lossy setting, where 0 would mean lossless.
  if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS && coloured() &&
      (settings = JxlEncoderFrameSettingsCreate(encoder, nullptr)) &&
      (spec.lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                     : JxlEncoderSetFrameDistance(settings, 1.0f)) == JXL_ENC_SUCCESS &&
      JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) ==
          JXL_ENC_SUCCESS) {
    result = encoded(encoder);
  }
  JxlEncoderDestroy(encoder);
  return result;
}

}  // namespace vitrine::testing
