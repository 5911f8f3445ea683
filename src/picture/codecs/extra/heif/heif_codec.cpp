// HEIC and AVIF through libheif: the primary picture, turned and mirrored as its irot and
// imir say (libheif applies them, so EXIF orientation is not applied again), with its
// alpha; never a thumbnail in its place. Its colours come from its ICC profile, else from
// the colour code points it names (nclx).
#include <libheif/heif.h>

#include "picture/codecs/decode_limits.hpp"
#include "picture/codecs/extra/extra_codecs.hpp"
#include "picture/pixels/orientation.hpp"

namespace vitrine {
namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

LoadFailure failure_of(const heif_error& error) {
  return error.code == heif_error_Memory_allocation_error ||
                 error.subcode == heif_suberror_Security_limit_exceeded
             ? LoadFailure::too_large
             : LoadFailure::decoder_error;
}

// The colours named by code points: sRGB for BT.709's primaries (or none named), else a
// profile of the named primaries with sRGB's curve (or a straight one for linear light).
// High dynamic range curves (PQ, HLG) are shown with sRGB's curve too.
ProfileRef profile_of_nclx(const heif_color_profile_nclx& nclx) {
  if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
      nclx.color_primaries == heif_color_primaries_unspecified) {
    if (nclx.transfer_characteristics != heif_transfer_characteristic_linear) return nullptr;
  }
  const ColourProfile::Chromaticities chromaticities{
      nclx.color_primary_white_x, nclx.color_primary_white_y, nclx.color_primary_red_x,
      nclx.color_primary_red_y,   nclx.color_primary_green_x, nclx.color_primary_green_y,
      nclx.color_primary_blue_x,  nclx.color_primary_blue_y};
  if (nclx.transfer_characteristics == heif_transfer_characteristic_linear)
    return ColourProfile::from_gamma(1.0, chromaticities);
  return ColourProfile::with_srgb_curve(chromaticities);
}

class HeifCodec final : public WholeFileCodec {
 public:
  explicit HeifCodec(WholeFile file) : WholeFileCodec(std::move(file)) {}

  bool read_header() override {
    m_context.reset(heif_context_alloc());
    if (!m_context) return fail(LoadFailure::too_large);
    heif_context_set_maximum_image_size_limit(m_context.get(), max_picture_side);
    // The helpers already decode two pictures at once, one per core.
    heif_context_set_max_decoding_threads(m_context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(m_context.get(), bytes().data(),
                                                                  bytes().size(), nullptr);
    if (error.code != heif_error_Ok) return fail(failure_of(error));
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(m_context.get(), &handle);
    if (error.code != heif_error_Ok || !handle) return fail(failure_of(error));
    m_handle.reset(handle);
    m_size = {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
    if (!within_limits(m_size)) return fail(LoadFailure::too_large);
    m_alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    m_premultiplied = m_alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    read_profile();
    read_exif();
    return true;
  }

  PictureFormat format() const override { return PictureFormat::heif; }
  Size stored_size() const override { return m_size; }
  std::optional<std::string> taken_date() const override { return m_taken_date; }
  ProfileRef colour_profile() const override { return m_profile; }

  // libheif decodes only the whole picture.
  std::optional<Size> decoded_size(std::span<const Size>) override { return m_size; }

  DisplayImage decode_whole(std::span<const Size>, ImageMemory memory) override {
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return failed(LoadFailure::too_large);
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(
        m_handle.get(), &decoded, heif_colorspace_RGB,
        m_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<const heif_image, ImageDeleter> image(decoded);
    if (error.code != heif_error_Ok || !image) return failed(failure_of(error));
    const Size size{heif_image_get_width(decoded, heif_channel_interleaved),
                    heif_image_get_height(decoded, heif_channel_interleaved)};
    int stride = 0;
    const std::uint8_t* samples =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!samples || size != m_size || stride < size.width * (m_alpha ? 4 : 3) ||
        heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8)
      return failed(LoadFailure::decoder_error);
    const Samples layout = !m_alpha          ? Samples::rgb
                           : m_premultiplied ? Samples::rgba_premultiplied
                                             : Samples::rgba;
    DisplayImage pixels =
        image_from_samples(samples, size, static_cast<std::size_t>(stride), layout, memory);
    if (!pixels) return failed(LoadFailure::too_large);
    return pixels;
  }

 private:
  void read_profile() {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(m_handle.get());
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
      const std::size_t size = heif_image_handle_get_raw_color_profile_size(m_handle.get());
      if (size == 0 || size > max_metadata_bytes) return;
      std::vector<std::uint8_t> icc(size);
      if (
          heif_image_handle_get_raw_color_profile(m_handle.get(), icc.data()).code == heif_error_Ok)
        m_profile = ColourProfile::from_icc(icc);
      return;
    }
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(m_handle.get(), &nclx);
    // libheif may hand out the profile with an error (code points it does not know).
    if (error.code == heif_error_Ok && nclx) m_profile = profile_of_nclx(*nclx);
    if (nclx) heif_nclx_color_profile_free(nclx);
  }

  // The date the photo was taken, from its EXIF block: four bytes that tell where the TIFF
  // structure starts, then the block.
  void read_exif() {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(m_handle.get(), "Exif", &id, 1) < 1)
      return;
    const std::size_t size = heif_image_handle_get_metadata_size(m_handle.get(), id);
    if (size < 4 || size > max_metadata_bytes) return;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(m_handle.get(), id, block.data()).code != heif_error_Ok)
      return;
    const std::uint32_t offset = std::uint32_t{block[0]} << 24 | std::uint32_t{block[1]} << 16 |
                                 std::uint32_t{block[2]} << 8 | block[3];
    if (offset > size - 4) return;
    m_taken_date =
        read_taken_date(exif_payload(std::span(block).subspan(4 + std::size_t(offset))));
  }

  std::unique_ptr<heif_context, ContextDeleter> m_context;
  std::unique_ptr<const heif_image_handle, HandleDeleter> m_handle;
  Size m_size;
  bool m_alpha = false;
  bool m_premultiplied = false;
  std::optional<std::string> m_taken_date;
  ProfileRef m_profile;
};

}  // namespace

std::unique_ptr<Codec> make_heif_codec(const CodecInput& input) {
  return make_whole_file_codec<HeifCodec>(input);
}

}  // namespace vitrine
