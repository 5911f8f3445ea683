// The decoders of WebP, HEIF/AVIF and JPEG XL, through the decoding module as the decoding
// helper runs them: colours, sizes, alpha, turning, first frames, damaged files, and the
// formats a show has not asked for.
#include "picture/codecs/extra/extra_codecs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "counted_images.hpp"
#include "format_fixtures.hpp"
#include "picture/confined/decoder_pool.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/codecs/format_signature.hpp"
#include "picture/codecs/header_check.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba pixel_at(const DisplayImage& image, int x, int y) {
  const std::uint32_t p = image_row(image, y)[x];
  return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff),
          image_opacity(image) == Opacity::opaque ? 255 : int(p >> 24)};
}

// Whether `pixel` is `expected` within `tolerance` on every channel.
::testing::AssertionResult near(Rgba pixel, Rgba expected, int tolerance) {
  if (std::abs(pixel.r - expected.r) <= tolerance && std::abs(pixel.g - expected.g) <= tolerance &&
      std::abs(pixel.b - expected.b) <= tolerance && std::abs(pixel.a - expected.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << pixel.r << "," << pixel.g << "," << pixel.b << "," << pixel.a << ") is not ("
         << expected.r << "," << expected.g << "," << expected.b << "," << expected.a << ")";
}

// Writes `bytes` as the file `name` of `folder`; gives its path.
std::string write_file(const TempFolder& folder, const std::string& name, const Bytes& bytes) {
  return folder.touch(name, std::string(bytes.begin(), bytes.end()));
}

constexpr Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255}, clear{0, 0, 0, 0};

// Every format's codec, as the decoding helper for every format has them.
const CodecSet every_format = every_format_codecs();

class FormatCodecs : public ::testing::Test {
 protected:
  // The held pixels of `bytes` decoded whole with every format allowed; null when they
  // give no picture, `failure` then saying why.
  static DisplayImage decoded(const Bytes& bytes, LoadFailure* failure = nullptr,
                              const ShownSizes& shown = {}) {
    const LoadResult result = decode_bytes(bytes, shown, every_format);
    if (!result) {
      if (failure) *failure = result.failure;
      return nullptr;
    }
    return result.picture->display_image();
  }
};

TEST_F(FormatCodecs, EachFormatShowsItsColoursSizeAndAlpha) {
  const QuarterSpec opaque{64, 48, false};
  const QuarterSpec translucent{64, 48, true};
  const struct {
    const char* what;
    Bytes bytes;
    bool alpha;
    int tolerance;
  } cases[] = {
      {"lossless WebP", webp_quarters(opaque, true), false, 0},
      {"lossy WebP", webp_quarters(opaque, false), false, 24},
      {"lossless WebP with alpha", webp_quarters(translucent, true), true, 0},
      {"lossy WebP with alpha", webp_quarters(translucent, false), true, 24},
      {"HEIC", heif_quarters(opaque, false), false, 24},
      {"HEIC with alpha", heif_quarters(translucent, false), true, 24},
      {"AVIF", heif_quarters(opaque, true), false, 24},
      {"AVIF with alpha", heif_quarters(translucent, true), true, 24},
      {"JPEG XL", jxl_quarters(opaque), false, 0},
      {"JPEG XL with alpha", jxl_quarters(translucent), true, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_FALSE(each.bytes.empty()) << "the encoder made nothing";
    LoadFailure failure{};
    const DisplayImage image = decoded(each.bytes, &failure);
    ASSERT_TRUE(image) << static_cast<int>(failure);
    EXPECT_EQ(image_size(image), (Size{64, 48}));
    EXPECT_EQ(image_opacity(image), each.alpha ? Opacity::translucent : Opacity::opaque);
    EXPECT_TRUE(near(pixel_at(image, 16, 12), red, each.tolerance));
    EXPECT_TRUE(near(pixel_at(image, 48, 12), green, each.tolerance));
    // Transparent pixels keep no colour: cairo's are premultiplied.
    EXPECT_TRUE(near(pixel_at(image, 16, 36), each.alpha ? clear : blue, each.tolerance));
    EXPECT_TRUE(near(pixel_at(image, 48, 36), each.alpha ? clear : white, each.tolerance));
  }
}

TEST_F(FormatCodecs, PicturesStandAsTheirFilesSay) {
  const QuarterSpec spec{64, 48, false};
  const struct {
    const char* what;
    Bytes bytes;
    Size size;
    Rgba top_left;
    int tolerance;
  } cases[] = {
      // HEIF's own rotation, which libheif applies: a quarter turn clockwise puts the
      // bottom-left quarter (blue) at the top left.
      {"HEIC turned a quarter clockwise", heif_quarters(spec, false, {6}), {48, 64}, blue, 24},
      {"AVIF turned half round", heif_quarters(spec, true, {3}), {64, 48}, white, 24},
      // WebP leaves turning to the viewer, through its EXIF orientation.
      {"WebP with EXIF orientation 6", webp_quarters(spec, true, 6), {48, 64}, blue, 0},
      {"WebP with EXIF orientation 8", webp_quarters(spec, true, 8), {48, 64}, green, 0},
      // Mirrored values are not honoured, as for JPEG.
      {"WebP with EXIF orientation 2", webp_quarters(spec, true, 2), {64, 48}, red, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_FALSE(each.bytes.empty());
    const DisplayImage image = decoded(each.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image_size(image), each.size);
    EXPECT_TRUE(near(pixel_at(image, each.size.width / 4, each.size.height / 4), each.top_left,
                     each.tolerance));
  }
}

// Colours as the file names them, by an ICC profile or by code points, and the date the
// photo was taken, from the EXIF data the container carries.
TEST_F(FormatCodecs, ColoursAndDatesComeFromTheFile) {
  const QuarterSpec spec{64, 48, false};
  const Bytes linear = maker::rgb_icc_profile(1.0);
  const Bytes dated = maker::exif_date_block("2024:05:17 14:03:22");
  const struct {
    const char* what;
    Bytes bytes;
    bool own_colours;
    std::optional<std::string> taken;
  } cases[] = {
      {"WebP", webp_quarters(spec, true), false, std::nullopt},
      {"WebP with a profile and a date", webp_with_chunks(webp_quarters(spec, true), dated, linear),
       true, "2024:05:17 14:03:22"},
      {"HEIC naming sRGB's primaries", heif_quarters(spec, false), false, std::nullopt},
      {"HEIC naming Display P3's, with a date", heif_quarters(spec, false, {1, 12, dated}), true,
       "2024:05:17 14:03:22"},
      {"AVIF naming Display P3's", heif_quarters(spec, true, {1, 12}), true, std::nullopt},
      {"JPEG XL in sRGB", jxl_quarters(spec), false, std::nullopt},
      {"JPEG XL in Display P3", jxl_quarters(spec, true), true, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_FALSE(each.bytes.empty());
    const LoadResult result = decode_bytes(each.bytes, {}, every_format);
    ASSERT_TRUE(result);
    const auto& picture = dynamic_cast<const ImagePicture&>(*result.picture);
    const ProfileRef& profile = picture.profile();
    EXPECT_EQ(profile && !profile->is_srgb(), each.own_colours);
    EXPECT_EQ(picture.taken_date(), each.taken);
  }
}

// A lossy JPEG XL keeps its colours in libjxl's own space; whatever profile it carries,
// its pixels come out in sRGB, grey ones too, and mid-grey stays mid-grey.
TEST_F(FormatCodecs, JpegXlPixelsComeOutInSrgb) {
  const struct {
    const char* what;
    JxlSolidSpec spec;
    int tolerance;
  } cases[] = {
      {"lossy, naming sRGB", {128, false, false}, 3},
      {"lossy, with an ICC profile", {128, false, false, maker::rgb_icc_profile(2.2)}, 3},
      {"lossy grey", {128, true, false}, 3},
      {"lossless grey", {128, true, true}, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const Bytes bytes = jxl_solid(each.spec);
    ASSERT_FALSE(bytes.empty());
    const LoadResult result = decode_bytes(bytes, {}, every_format);
    ASSERT_TRUE(result) << failure_name(result.failure);
    const auto& picture = dynamic_cast<const ImagePicture&>(*result.picture);
    EXPECT_FALSE(picture.profile() && !picture.profile()->is_srgb());
    EXPECT_TRUE(
        near(pixel_at(picture.display_image(), 16, 16), {128, 128, 128, 255}, each.tolerance));
  }
}

TEST_F(FormatCodecs, AnAnimatedWebpShowsItsFirstFrame) {
  const Bytes bytes = animated_webp();
  ASSERT_FALSE(bytes.empty());
  const DisplayImage image = decoded(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image_size(image), (Size{32, 24}));
  EXPECT_TRUE(near(pixel_at(image, 16, 12), green, 0));
}

TEST_F(FormatCodecs, AWebpIsDecodedReducedTowardsTheSizeShown) {
  const Bytes bytes = webp_quarters({256, 192, false}, true);
  const ShownSizes shown = [](Size) { return std::vector<ShownSize>{ShownSize(64, 48)}; };
  const LoadResult result = decode_bytes(bytes, shown, every_format);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.picture->size(), (Size{256, 192}));
  // Decoded at a quarter of each side by libwebp's scaler: no full-size pixels are held.
  EXPECT_EQ(image_size(result.picture->display_image()), (Size{64, 48}));
  EXPECT_TRUE(near(pixel_at(result.picture->display_image(), 48, 12), green, 2));
}

// A picture shown smaller than its library decodes it costs the memory that images are given
// (in a decoding helper, the program's) its shown sizes alone: the whole decoded picture, its
// turned copy and the halvings on the way stay in the decoding's own memory. It holds the
// largest of its sizes, and each is the whole scaled as any picture is. One shown at the
// size it is decoded at is made there once, as it is shown.
TEST_F(FormatCodecs, OnlyTheShownSizesAreMadeInTheMemoryImagesAreGiven) {
  const QuarterSpec large{1024, 768, false};
  const Bytes avif = heif_quarters(large, true);
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<Size> shown;
    Size decoded;  // the upright size its library decodes it at for `shown`
  } cases[] = {
      {"AVIF at two sizes", avif, {{256, 192}, {128, 96}}, {1024, 768}},
      {"HEIC turned a quarter", heif_quarters(large, false, {6}), {{192, 256}}, {768, 1024}},
      {"JPEG XL", jxl_quarters(large), {{300, 225}}, {1024, 768}},
      {"JPEG XL with alpha", jxl_quarters({1024, 768, true}), {{256, 192}}, {1024, 768}},
      // libwebp decodes it reduced to 256 × 192 as stored, which is then turned and scaled.
      {"WebP turned by its EXIF", webp_quarters(large, true, 6), {{186, 248}}, {192, 256}},
      {"animated WebP, whose frames come whole", animated_webp(), {{8, 6}}, {32, 24}},
      {"AVIF at its full size", avif, {{1024, 768}, {256, 192}}, {1024, 768}},
      {"AVIF wanted whole", avif, {}, {1024, 768}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_FALSE(each.bytes.empty());
    // The whole as decoded, held by a picture shown at that very size.
    const LoadResult whole = decode_bytes(
        each.bytes, [&](Size) { return std::vector<ShownSize>{ShownSize(each.decoded)}; },
        every_format);
    ASSERT_TRUE(whole) << failure_name(whole.failure);
    const DisplayImage reference = whole.picture->display_image();
    ASSERT_EQ(image_size(reference), each.decoded);

    LoadResult result;
    std::size_t images = 0, bytes = 0;
    {
      const CountedImages counted;
      result = decode_bytes(
          each.bytes,
          [&](Size) { return std::vector<ShownSize>(each.shown.begin(), each.shown.end()); },
          every_format);
      images = counted.images();
      bytes = counted.bytes();
    }
    ASSERT_TRUE(result) << failure_name(result.failure);
    const auto& picture = dynamic_cast<const ImagePicture&>(*result.picture);
    EXPECT_EQ(picture.size(), whole.picture->size());

    const std::vector<Size> made = each.shown.empty() ? std::vector{each.decoded} : each.shown;
    std::size_t shown_bytes = 0;
    for (const Size& size : made) shown_bytes += CountedImages::bytes_of(size);
    EXPECT_EQ(images, made.size());
    EXPECT_EQ(bytes, shown_bytes);
    EXPECT_EQ(picture.pixel_size(), made.front());

    ASSERT_EQ(picture.copies().size(), each.shown.size());
    for (const ImagePicture::Copy& copy : picture.copies()) {
      const Size size = copy.shown.size;
      const DisplayImage expected = size == each.decoded ? reference : scale_image(reference, size);
      ASSERT_TRUE(expected);
      EXPECT_EQ(max_difference(copy.image.get(), expected.get()), 0)
          << size.width << "x" << size.height;
    }
    if (!picture.copies().empty()) {
      EXPECT_EQ(picture.display_image(), picture.copies()[0].image);
    }
  }
}

// Shown at a size one linear step from its own, which a PNG's rows take as they come, a
// lossless picture of these formats shows exactly the pixels a PNG of the same pixels shows.
TEST_F(FormatCodecs, ShowTheSamePixelsAsAPngOfThem) {
  const QuarterSpec spec{1024, 768, true};
  Bytes samples = quarter_samples(spec);
  const auto pixbuf = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(samples.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.width, spec.height,
                               spec.width * 4, nullptr, nullptr));
  gchar* written = nullptr;
  gsize written_size = 0;
  ASSERT_TRUE(
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &written, &written_size, "png", nullptr, nullptr));
  const Bytes png(written, written + written_size);
  g_free(written);
  const ShownSizes shown = [](Size) { return std::vector<ShownSize>{ShownSize(600, 450)}; };
  const LoadResult from_png = decode_bytes(png, shown);
  ASSERT_TRUE(from_png);
  const DisplayImage expected = from_png.picture->display_image();
  ASSERT_EQ(image_size(expected), (Size{600, 450}));

  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"JPEG XL", jxl_quarters(spec)},
      {"WebP", webp_quarters(spec, true)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const LoadResult result = decode_bytes(each.bytes, shown, every_format);
    ASSERT_TRUE(result) << failure_name(result.failure);
    EXPECT_EQ(result.picture->pixel_size(), (Size{600, 450}));
    EXPECT_EQ(max_difference(result.picture->display_image().get(), expected.get()), 0);
  }
}

TEST_F(FormatCodecs, DamagedFilesFailWithoutHarm) {
  const QuarterSpec spec{64, 48, true};
  const struct {
    const char* what;
    Bytes bytes;
  } formats[] = {
      {"WebP", webp_quarters(spec, false)},
      {"HEIC", heif_quarters(spec, false)},
      {"AVIF", heif_quarters(spec, true)},
      {"JPEG XL", jxl_quarters(spec)},
  };
  for (const auto& each : formats) {
    ASSERT_FALSE(each.bytes.empty()) << each.what;
    // Cut after its signature, cut in half, and with its second half overwritten.
    Bytes signature_only(each.bytes.begin(), each.bytes.begin() + 16);
    Bytes half(each.bytes.begin(), each.bytes.begin() + static_cast<long>(each.bytes.size() / 2));
    Bytes scrambled = each.bytes;
    for (std::size_t i = scrambled.size() / 2; i < scrambled.size(); ++i)
      scrambled[i] = static_cast<std::uint8_t>(i * 151 + 7);
    for (const auto& [how, bytes] :
         {std::pair{"cut after its signature", signature_only}, std::pair{"cut in half", half},
          std::pair{"scrambled", scrambled}}) {
      SCOPED_TRACE(std::string(each.what) + " " + how);
      LoadFailure failure{};
      const DisplayImage image = decoded(bytes, &failure);
      // A decoder may show what it could read of a damaged file, like libjpeg; it must
      // never show more than the picture, nor fail for any other reason.
      if (image) {
        EXPECT_EQ(image_size(image), (Size{64, 48}));
      } else {
        EXPECT_EQ(failure, LoadFailure::decoder_error);
      }
    }
  }
}

// A lossless WebP whose header claims 16384 × 16384 pixels, a gigabyte of them, and
// holds a few bytes more.
Bytes huge_webp() {
  const std::string bytes(
      "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\xff\xff\xff\x0f"
      "\0\0\0\0\0\0\0\0\0",
      34);
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(FormatCodecs, APictureBeyondTheLimitsIsRefusedBeforeItsPixels) {
  LoadFailure failure{};
  EXPECT_FALSE(decoded(huge_webp(), &failure));
  EXPECT_EQ(failure, LoadFailure::too_large);
}

// A picture is read, its header as its pixels, only where the caller has its format's codec
// and allows the format; JPEG and PNG are always allowed.
TEST_F(FormatCodecs, OnlyTheFormatsAskedForAreRead) {
  const Bytes webp = webp_quarters({64, 48, false}, true);
  const Bytes heic = heif_quarters({64, 48, false}, false);
  const std::optional<std::string> jpeg_file = maker::encode_picture(maker::plain_spec(48, 32));
  ASSERT_TRUE(jpeg_file);
  const Bytes jpeg(jpeg_file->begin(), jpeg_file->end());
  const struct {
    const char* what;
    const Bytes& bytes;
    CodecSet codecs;
    bool read;
  } cases[] = {
      {"WebP with JPEG's and PNG's codecs", webp, CodecSet::standard(), false},
      {"WebP allowed without its codec", webp, CodecSet::standard().allowing(FormatSet::all()),
       false},
      {"HEIC where JPEG and WebP are allowed", heic,
       every_format.allowing({PictureFormat::jpeg, PictureFormat::webp}), false},
      {"WebP where JPEG and WebP are allowed", webp,
       every_format.allowing({PictureFormat::jpeg, PictureFormat::webp}), true},
      {"HEIC where HEIF alone is allowed", heic, every_format.allowing({PictureFormat::heif}),
       true},
      {"JPEG where WebP alone is allowed", jpeg, every_format.allowing({PictureFormat::webp}),
       true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const LoadResult result = decode_bytes(each.bytes, {}, each.codecs);
    EXPECT_EQ(static_cast<bool>(result), each.read);
    if (!each.read) {
      EXPECT_EQ(result.failure, LoadFailure::not_a_picture);
    }
    const std::optional<PictureHeader> header = read_picture_header(each.bytes, each.codecs);
    EXPECT_EQ(header.has_value(), each.read);
    if (header && result) {
      EXPECT_EQ(header->upright, result.picture->size());
    }
  }
}

// The confined helpers read the new formats, under their system-call filter and their
// read-only file system, to the same pixels as the codecs give in this process; and
// read them only when asked to.
TEST_F(FormatCodecs, TheConfinedHelpersReadThemWhenAsked) {
  TempFolder folder;
  const QuarterSpec spec{64, 48, true};
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"lossy.webp", webp_quarters(spec, false)},
      {"animated.webp", animated_webp()},
      {"turned.heic", heif_quarters(spec, false, {6})},
      {"photo.avif", heif_quarters(spec, true)},
      {"lossless.jxl", jxl_quarters(spec)},
  };
  DecoderPool::Settings settings;
  settings.helper = VITRINE_DECODER_PATH;
  settings.helper_for_all_formats = VITRINE_ALL_FORMATS_DECODER_PATH;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  ASSERT_TRUE(pool);
  const IdentityCheck decode_always = [](const FileIdentity&) {
    return std::optional<LoadResult>();
  };
  const ShownSizes shown = [](Size) { return std::vector<ShownSize>{ShownSize(32, 24)}; };
  // The first request for every format turns the pool to the helpers that read them all;
  // from then on each request is read, or refused, by one of those.
  const std::string first = write_file(folder, "first.webp", files[0].bytes);
  ASSERT_TRUE(pool->decode(first, shown, FormatSet::all(), decode_always).result);
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(file.bytes.empty());
    const std::string path = write_file(folder, file.name, file.bytes);
    const std::vector<pid_t> helpers = pool->idle_helpers();

    const DecodeAttempt refused = pool->decode(path, shown, FormatSet::standard(), decode_always);
    EXPECT_EQ(refused.result.failure, LoadFailure::not_a_picture);

    const DecodeAttempt attempt = pool->decode(path, shown, FormatSet::all(), decode_always);
    ASSERT_TRUE(attempt.result) << failure_name(attempt.result.failure);
    const LoadResult here = decode_bytes(file.bytes, shown, every_format);
    ASSERT_TRUE(here);
    const auto& helped = dynamic_cast<const ImagePicture&>(*attempt.result.picture);
    const auto& own = dynamic_cast<const ImagePicture&>(*here.picture);
    EXPECT_EQ(helped.size(), own.size());
    EXPECT_EQ(max_difference(helped.display_image().get(), own.display_image().get()), 0);
    ASSERT_EQ(helped.copies().size(), 1u);
    EXPECT_EQ(max_difference(helped.copies()[0].image.get(), own.copies()[0].image.get()), 0);
    // The helper that decoded lived through it: its filter let every call through.
    std::vector<pid_t> after = pool->idle_helpers();
    std::vector<pid_t> before = helpers;
    std::sort(after.begin(), after.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);
  }
}

// The program whose process `pid` runs.
std::string program_of(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error)
      .filename()
      .string();
}

// The helpers read JPEG and PNG, which start quickly, until a request allows another
// format (or the show does from its start): then every helper is one that reads them all,
// the idle ones at once, a busy one once its picture is done. With no such helper to be
// had, the other formats are simply not read.
TEST_F(FormatCodecs, HelpersLoadTheOtherFormatsOnlyOnceAsked) {
  TempFolder folder;
  const std::string jpeg = folder.file("photo.jpg");
  ASSERT_TRUE(maker::write_picture(jpeg, maker::plain_spec(48, 32)));
  const std::string webp = write_file(folder, "photo.webp", webp_quarters({64, 48, false}, true));
  const IdentityCheck decode_always = [](const FileIdentity&) {
    return std::optional<LoadResult>();
  };
  const ShownSizes shown = [](Size) { return std::vector<ShownSize>{ShownSize(32, 24)}; };
  const auto programs = [](const DecoderPool& pool) {
    std::vector<std::string> names;
    for (const pid_t pid : pool.idle_helpers()) names.push_back(program_of(pid));
    return names;
  };
  const std::vector<std::string> plain(2, "vitrine-decoder");
  const std::vector<std::string> all(2, "vitrine-decoder-all");

  DecoderPool::Settings settings;
  settings.helper = VITRINE_DECODER_PATH;
  settings.helper_for_all_formats = VITRINE_ALL_FORMATS_DECODER_PATH;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  ASSERT_TRUE(pool);
  EXPECT_EQ(programs(*pool), plain);
  EXPECT_TRUE(pool->decode(jpeg, shown, FormatSet::standard(), decode_always).result);
  EXPECT_EQ(pool->decode(webp, shown, FormatSet::standard(), decode_always).result.failure,
            LoadFailure::not_a_picture);
  EXPECT_EQ(programs(*pool), plain);
  EXPECT_TRUE(pool->decode(webp, shown, FormatSet::all(), decode_always).result);
  EXPECT_EQ(programs(*pool), all);
  EXPECT_TRUE(pool->decode(jpeg, shown, FormatSet::standard(), decode_always).result);
  EXPECT_EQ(programs(*pool), all);

  // A helper busy with a picture when another format is first asked for finishes it, and
  // one that reads every format takes its place.
  const std::unique_ptr<DecoderPool> busy = DecoderPool::start(settings);
  ASSERT_TRUE(busy);
  bool other_read = false;
  const DecodeAttempt finished = busy->decode(
      jpeg, shown, FormatSet::standard(), [&](const FileIdentity&) -> std::optional<LoadResult> {
        // Asked meanwhile, as by another loading thread.
        other_read = bool(busy->decode(webp, shown, FormatSet::all(), decode_always).result);
        return std::nullopt;
      });
  EXPECT_TRUE(finished.result);
  EXPECT_TRUE(other_read);
  EXPECT_EQ(programs(*busy), all);

  // A show that asks for them from its start starts with them.
  settings.all_formats_from_start = true;
  const std::unique_ptr<DecoderPool> from_start = DecoderPool::start(settings);
  ASSERT_TRUE(from_start);
  EXPECT_EQ(programs(*from_start), all);
  EXPECT_TRUE(from_start->decode(webp, shown, FormatSet::all(), decode_always).result);

  settings.helper_for_all_formats.clear();
  const std::unique_ptr<DecoderPool> jpeg_and_png = DecoderPool::start(settings);
  ASSERT_TRUE(jpeg_and_png);
  const std::vector<pid_t> before = jpeg_and_png->idle_helpers();
  EXPECT_FALSE(jpeg_and_png->decode(webp, shown, FormatSet::all(), decode_always).result);
  EXPECT_TRUE(jpeg_and_png->decode(jpeg, shown, FormatSet::all(), decode_always).result);
  std::vector<pid_t> after = jpeg_and_png->idle_helpers();
  EXPECT_EQ(std::set<pid_t>(after.begin(), after.end()),
            std::set<pid_t>(before.begin(), before.end()));
}

// A file that arrives in a followed folder joins the show once its start reads as a
// picture: for these formats by their signature alone, as the program never runs their
// decoders itself.
TEST(HeaderCheck, TellsTheChosenFormatsBySignature) {
  TempFolder folder;
  const std::string webp = write_file(folder, "a.webp", webp_quarters({64, 48, false}, true));
  const std::string heic = write_file(folder, "b.heic", heif_quarters({64, 48, false}, false));
  const std::string text = folder.touch("c.webp", "RIFF, but not a picture");
  EXPECT_FALSE(reads_as_picture(webp));
  EXPECT_TRUE(reads_as_picture(webp, {PictureFormat::webp}));
  EXPECT_FALSE(reads_as_picture(heic, {PictureFormat::webp}));
  EXPECT_TRUE(reads_as_picture(heic, FormatSet::all()));
  EXPECT_FALSE(reads_as_picture(text, FormatSet::all()));
}

TEST(FormatSignature, TellsEachFormatByItsFirstBytes) {
  const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  const struct {
    const char* what;
    Bytes head;
    std::optional<PictureFormat> format;
  } cases[] = {
      {"JPEG", {0xff, 0xd8, 0xff, 0xe0}, PictureFormat::jpeg},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, PictureFormat::png},
      {"WebP", bytes(std::string("RIFF\x10\0\0\0WEBPVP8L", 16)), PictureFormat::webp},
      {"a RIFF file of another kind", bytes(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)),
       std::nullopt},
      {"HEIC",
       bytes(std::string("\0\0\0\x18"
                         "ftypheic",
                         12)),
       PictureFormat::heif},
      {"AVIF",
       bytes(std::string("\0\0\0\x1c"
                         "ftypavif",
                         12)),
       PictureFormat::heif},
      {"HEIF with a generic brand",
       bytes(std::string("\0\0\0\x18"
                         "ftypmif1",
                         12)),
       PictureFormat::heif},
      {"an MP4 video",
       bytes(std::string("\0\0\0\x18"
                         "ftypisom",
                         12)),
       std::nullopt},
      {"a JPEG XL codestream", {0xff, 0x0a, 0xfa}, PictureFormat::jxl},
      {"a JPEG XL container",
       {0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a},
       PictureFormat::jxl},
      {"text", bytes("hello, world"), std::nullopt},
      {"too short to tell", bytes("RIFF"), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(format_of_content(each.head), each.format) << each.what;
}

}  // namespace
}  // namespace vitrine::testing
