// Decoding picture files by their content, at the size they are shown at, within the
// program's limits, and the same pictures as GdkPixbuf's file loader gives.
#include "picture/codecs/decoding.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>

#include "counted_images.hpp"
#include "fakes.hpp"
#include "heap_meter.hpp"
#include "picture/codecs/decode_scale.hpp"
#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/codecs/png/png_decoder.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_rows.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture/pixels/orientation.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using maker::Corner;
using maker::JpegCoding;
using maker::JpegColour;
using maker::PngColour;

// The image a picture holds, which is also the one the screen draws.
cairo_surface_t* pixels_of(const PictureRef& picture) {
  return dynamic_cast<const ImagePicture&>(*picture).display_image().get();
}

ShownSizes shown_at(std::vector<Size> sizes) {
  return [sizes](Size) { return std::vector<ShownSize>(sizes.begin(), sizes.end()); };
}

maker::PictureSpec photo_spec(int width, int height, maker::Format format = maker::Format::jpeg) {
  maker::PictureSpec spec = maker::plain_spec(width, height, format);
  spec.style = maker::Style::photo;
  return spec;
}

// ---- JPEG of every kind ----

struct JpegKind {
  const char* name;
  JpegCoding coding;
  JpegColour colour;
  int scans;  // 0: libjpeg's usual
};

class JpegKinds : public ::testing::TestWithParam<JpegKind> {};

// At full size the pixels are exactly GdkPixbuf's, as the screen got them; reduced, they differ
// from GdkPixbuf's picture scaled to the same size by no more than noise.
TEST_P(JpegKinds, MatchTheFileLoader) {
  const JpegKind& kind = GetParam();
  TempFolder folder;
  maker::PictureSpec spec = photo_spec(323, 203);
  spec.jpeg_coding = kind.coding;
  spec.jpeg_colour = kind.colour;
  spec.jpeg_scans = kind.scans;
  const std::string path = folder.file("k.jpg");
  ASSERT_TRUE(maker::write_picture(path, spec));
  const GRef<GdkPixbuf> reference = reference_load(path);
  ASSERT_TRUE(reference);

  const PictureRef whole = decode_file(path, {}).picture;
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), (Size{323, 203}));
  EXPECT_EQ(whole->pixel_size(), (Size{323, 203}));
  EXPECT_EQ(max_difference(pixels_of(whole), reference.get()), 0);

  const Size shown{121, 76};
  const PictureRef reduced = decode_file(path, shown_at({shown})).picture;
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->size(), (Size{323, 203}));
  // Decoded at 3/8 (122×77, rounded up), then held at the shown size, its rows scaled
  // as they came.
  EXPECT_EQ(reduced->pixel_size(), shown);
  const PictureRef fitted = reduced->scaled(shown);
  ASSERT_TRUE(fitted);
  const GRef<GdkPixbuf> plain = reference_load_scaled(path, shown.width, shown.height);
  EXPECT_GE(psnr(pixels_of(fitted), plain.get()), 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegKinds,
    ::testing::Values(JpegKind{"baseline", JpegCoding::baseline, JpegColour::ycc, 0},
                      JpegKind{"progressive", JpegCoding::progressive, JpegColour::ycc, 0},
                      JpegKind{"progressive_60_scans", JpegCoding::progressive, JpegColour::ycc,
                               60},
                      JpegKind{"arithmetic", JpegCoding::arithmetic, JpegColour::ycc, 0},
                      JpegKind{"grey", JpegCoding::baseline, JpegColour::grey, 0},
                      JpegKind{"grey_progressive", JpegCoding::progressive, JpegColour::grey, 0},
                      JpegKind{"cmyk", JpegCoding::baseline, JpegColour::cmyk, 0},
                      JpegKind{"cmyk_progressive", JpegCoding::progressive, JpegColour::cmyk, 0},
                      JpegKind{"ycck", JpegCoding::baseline, JpegColour::ycck, 0},
                      JpegKind{"ycck_arithmetic", JpegCoding::arithmetic, JpegColour::ycck, 0}),
    [](const ::testing::TestParamInfo<JpegKind>& info) { return std::string(info.param.name); });

// ---- PNG of every colour type and depth ----

struct PngKind {
  PngColour colour;
  int depth;
  bool transparency;
  bool interlaced;
};

std::string png_kind_name(const ::testing::TestParamInfo<PngKind>& info) {
  const char* colours[] = {"grey", "grey_alpha", "rgb", "rgba", "palette"};
  const PngKind& kind = info.param;
  return std::string(colours[static_cast<int>(kind.colour)]) + std::to_string(kind.depth) +
         (kind.transparency ? "_trns" : "") + (kind.interlaced ? "_adam7" : "");
}

std::vector<PngKind> png_kinds() {
  const std::pair<PngColour, std::vector<int>> depths[] = {
      {PngColour::grey, {1, 2, 4, 8, 16}}, {PngColour::grey_alpha, {8, 16}},
      {PngColour::rgb, {8, 16}},           {PngColour::rgba, {8, 16}},
      {PngColour::palette, {1, 2, 4, 8}},
  };
  std::vector<PngKind> kinds;
  for (const auto& [colour, colour_depths] : depths) {
    const bool has_alpha = colour == PngColour::grey_alpha || colour == PngColour::rgba;
    for (int depth : colour_depths) {
      for (bool interlaced : {false, true}) {
        kinds.push_back({colour, depth, false, interlaced});
        if (!has_alpha) kinds.push_back({colour, depth, true, interlaced});
      }
    }
  }
  return kinds;
}

class PngKinds : public ::testing::TestWithParam<PngKind> {};

// Exactly GdkPixbuf's pixels as the screen got them (premultiplied), with an alpha channel
// exactly where it gives one.
TEST_P(PngKinds, MatchTheFileLoaderExactly) {
  const PngKind& kind = GetParam();
  TempFolder folder;
  maker::PictureSpec spec = photo_spec(37, 23, maker::Format::png);
  spec.png_colour = kind.colour;
  spec.png_bit_depth = kind.depth;
  spec.png_transparency = kind.transparency;
  spec.png_interlaced = kind.interlaced;
  const std::string path = folder.file("k.png");
  ASSERT_TRUE(maker::write_picture(path, spec));
  const GRef<GdkPixbuf> reference = reference_load(path);
  ASSERT_TRUE(reference);

  const PictureRef picture = decode_file(path, {}).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{37, 23}));
  EXPECT_EQ(cairo_image_surface_get_format(pixels_of(picture)) == CAIRO_FORMAT_ARGB32,
            static_cast<bool>(gdk_pixbuf_get_has_alpha(reference.get())));
  EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngKinds, ::testing::ValuesIn(png_kinds()), png_kind_name);

TEST(DecodePng, ShowsAsStoredWhateverItsExifSays) {
  TempFolder folder;
  maker::PictureSpec spec = maker::plain_spec(400, 240, maker::Format::png);
  spec.exif_orientation = 6;
  const std::string path = folder.file("turned.png");
  ASSERT_TRUE(maker::write_picture(path, spec));
  const GRef<GdkPixbuf> reference = reference_load(path);
  ASSERT_TRUE(reference);
  // GdkPixbuf's PNG loader records no orientation, so the program never turned a PNG.
  EXPECT_EQ(gdk_pixbuf_get_option(reference.get(), "orientation"), nullptr);

  const PictureRef picture = decode_file(path, {}).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{400, 240}));
  EXPECT_EQ(marker_corner(pixels_of(picture)), maker::stored_marker_corner(6));
  EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0);
}

// ---- Orientation and reduced decoding ----

struct OrientationCase {
  int orientation;
  Corner shown_corner;
};

class ReducedOrientation : public ::testing::TestWithParam<OrientationCase> {};

// Only 3, 6 and 8 are turned, and the small picture stands the same way as the whole one.
TEST_P(ReducedOrientation, TurnsTheReducedPictureLikeTheWholeOne) {
  const OrientationCase& c = GetParam();
  TempFolder folder;
  maker::PictureSpec spec = photo_spec(800, 480);
  spec.exif_orientation = c.orientation;
  const std::string path = folder.file("o.jpg");
  ASSERT_TRUE(maker::write_picture(path, spec));

  const bool sideways = c.orientation == 6 || c.orientation == 8;
  const Size upright = sideways ? Size{480, 800} : Size{800, 480};
  const Size shown = sideways ? Size{150, 250} : Size{250, 150};
  const PictureRef picture = decode_file(path, shown_at({shown})).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), upright);
  const Size held = picture->pixel_size();
  EXPECT_LT(held.width, upright.width);
  EXPECT_GE(held.width, shown.width);
  EXPECT_GE(held.height, shown.height);
  EXPECT_EQ(marker_corner(pixels_of(picture)), c.shown_corner);

  const PictureRef fitted = picture->scaled(shown);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->size(), shown);
  EXPECT_EQ(marker_corner(pixels_of(fitted)), c.shown_corner);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReducedOrientation,
    ::testing::Values(OrientationCase{0, Corner::top_left}, OrientationCase{1, Corner::top_left},
                      OrientationCase{2, Corner::top_right}, OrientationCase{3, Corner::top_left},
                      OrientationCase{4, Corner::bottom_left}, OrientationCase{5, Corner::top_left},
                      OrientationCase{6, Corner::top_left},
                      OrientationCase{7, Corner::bottom_right},
                      OrientationCase{8, Corner::top_left}));

struct ScaleCase {
  Size stored;
  int orientation;
  std::vector<Size> shown;
  int eighths;
};

TEST(JpegScale, IsTheSmallestThatCoversEveryShownSize) {
  const ScaleCase cases[] = {
      {{6000, 4000}, 1, {{1620, 1080}}, 3},  // 2250×1500; 2/8 gives 1500 wide
      {{6000, 4000}, 6, {{720, 1080}}, 2},   // upright 1000×1500
      {{6000, 4000}, 8, {{720, 1080}}, 2},
      {{6000, 4000}, 5, {{1620, 1080}}, 3},  // mirrored values are not turned
      {{6000, 4000}, 6, {{1620, 1080}}, 4},  // sideways: 1500 < 1620 at 3/8
      {{4000, 3000}, 1, {{1440, 1080}}, 3},
      {{6000, 4000}, 1, {{1620, 1080}, {810, 540}}, 3},  // the largest decides
      {{6000, 4000}, 1, {{810, 540}, {1620, 1080}}, 3},
      {{6000, 4000}, 1, {{1920, 540}, {810, 1080}}, 3},  // each side on its own
      {{6000, 4000}, 1, {{10, 10}}, 1},
      {{1001, 1001}, 1, {{126, 126}}, 1},  // 1001/8 rounds up to 126
      {{1001, 1001}, 1, {{127, 127}}, 2},
      {{1000, 800}, 1, {{1000, 800}}, 8},  // shown at full size
      {{1000, 800}, 1, {{999, 800}}, 8},
      {{1000, 800}, 1, {{5000, 4000}}, 8},  // never more than whole
      {{1000, 800}, 1, {}, 8},              // nothing shown: whole
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(jpeg_scale_eighths(c.stored, c.orientation, c.shown), c.eighths)
        << c.stored.width << "x" << c.stored.height << " orientation " << c.orientation << " shown "
        << ::testing::PrintToString(c.shown.size());
  }
}

TEST(PngReduction, IsTheLargestWholeFactorThatCoversEveryShownSize) {
  struct Case {
    Size stored;
    std::vector<Size> shown;
    int reduction;
  };
  const std::vector<Case> cases = {
      {{4000, 3000}, {{1440, 1080}}, 2},         // 2000 × 1500; a third would be too short
      {{400, 300}, {{100, 75}}, 4},              // exactly
      {{401, 300}, {{100, 75}}, 4},              // the last block one pixel wide
      {{400, 300}, {{100, 75}, {200, 150}}, 2},  // the largest size decides
      {{400, 300}, {}, 1},                       // wanted whole
      {{400, 300}, {{400, 300}}, 1},             // shown at full size
      {{30, 20}, {{29, 19}}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(png_reduction(c.stored, c.shown), c.reduction)
        << c.stored.width << "x" << c.stored.height;
}

// A PNG shown small is reduced as its rows arrive: it never holds its whole pixels.
TEST(PngReduction, APngShownSmallIsHeldReducedAndLooksTheSame) {
  TempFolder folder;
  const std::string path = folder.file("large.png");
  ASSERT_TRUE(maker::write_picture(path, photo_spec(2000, 1500, maker::Format::png)));
  const HeapPeak peak;
  const PictureRef picture = decode_file(path, shown_at({{500, 375}})).picture;
  const std::size_t peak_bytes = peak.bytes();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{2000, 1500}));
  EXPECT_EQ(picture->pixel_size(), (Size{500, 375}));
  // The whole picture would take 12 MB as cairo keeps it.
  EXPECT_LT(peak_bytes, std::size_t{4} << 20);
  const GRef<GdkPixbuf> whole = reference_load(path);
  ASSERT_TRUE(whole);
  const auto reference =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(whole.get(), 500, 375, GDK_INTERP_BILINEAR));
  const PictureRef shown = picture->scaled({500, 375});
  ASSERT_TRUE(shown);
  EXPECT_GE(psnr(shown->display_image().get(), reference.get()), 30.0);
}

TEST(JpegScale, DecodesAtTheChosenScaleAndNeverBelowTheShownSize) {
  TempFolder folder;
  for (int orientation : {1, 6}) {
    maker::PictureSpec spec = photo_spec(1001, 601);
    spec.exif_orientation = orientation;
    const std::string path = folder.file("s" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(maker::write_picture(path, spec));
    const std::vector<std::uint8_t> bytes = read_file(path);
    const Size stored{1001, 601};
    const Size upright = orientation == 6 ? Size{601, 1001} : stored;
    for (int width = 40; width <= upright.width; width += 97) {
      const Size shown{width, std::max(1, width * upright.height / upright.width)};
      const PictureRef picture = decode_file(path, shown_at({shown})).picture;
      ASSERT_TRUE(picture);
      const int eighths = jpeg_scale_eighths(stored, orientation, std::vector<Size>{shown});
      const Size decoded = upright_size(
          {(stored.width * eighths + 7) / 8, (stored.height * eighths + 7) / 8}, orientation);
      // Decoded at a scale that covers the shown size, and held at the shown size: its rows
      // scaled as they came, or the decoded picture turned, scaled and let go of. Either way
      // the pixels are those of the picture decoded at that scale, turned and scaled.
      EXPECT_GE(decoded.width, shown.width);
      EXPECT_GE(decoded.height, shown.height);
      EXPECT_EQ(picture->pixel_size(), shown);
      EXPECT_EQ(picture->size(), upright);
      const PictureRef fitted = picture->scaled(shown);
      ASSERT_TRUE(fitted);
      EXPECT_EQ(fitted->pixel_size(), shown);
      JpegDecoder decoder(bytes);
      ASSERT_TRUE(decoder.read_header());
      const DisplayImage expected =
          scale_image(apply_orientation(decoder.decode(eighths), orientation), shown);
      ASSERT_TRUE(expected);
      EXPECT_EQ(max_difference(pixels_of(fitted), expected.get()), 0) << width;
    }
  }
}

// ---- What a picture costs the memory images are given ----

// The upright picture that the decoders of `bytes` give for `shown`, before it is scaled:
// a JPEG at the scale that covers the sizes, turned; a PNG reduced by blocks, or whole.
DisplayImage decoded_upright(const std::vector<std::uint8_t>& bytes, maker::Format format,
                             int orientation, const std::vector<Size>& shown) {
  if (format == maker::Format::jpeg) {
    JpegDecoder decoder(bytes);
    if (!decoder.read_header()) return nullptr;
    const DisplayImage stored =
        decoder.decode(jpeg_scale_eighths(decoder.stored_size(), orientation, shown));
    return stored ? apply_orientation(stored, orientation) : nullptr;
  }
  PngDecoder decoder(bytes);
  if (!decoder.read_header()) return nullptr;
  return decoder.decode(png_reduction(decoder.stored_size(), shown));
}

// A picture costs the memory that images are given (in a decoding helper, the program's)
// its shown sizes alone, however it is decoded: one turned upright, one far from the size it
// is decoded at and an interlaced PNG, which comes whole, are decoded, and turned, in the
// decoding's own memory and scaled from there, and hold the largest of their sizes. One shown
// at the very size it is decoded at, or wanted whole, is made there once and held as
// decoded, never copied. Every copy has the pixels of the decoded picture, turned and scaled.
TEST(GivenMemory, HoldsOnlyTheShownSizesOfAJpegOrPng) {
  const auto jpeg = [](int orientation) {
    maker::PictureSpec spec = photo_spec(1200, 800);
    spec.exif_orientation = orientation;
    return spec;
  };
  const auto png = [](bool interlaced, PngColour colour) {
    maker::PictureSpec spec = photo_spec(1200, 800, maker::Format::png);
    spec.png_interlaced = interlaced;
    spec.png_colour = colour;
    return spec;
  };
  const struct {
    const char* what;
    maker::PictureSpec spec;
    std::vector<Size> shown;
    Size decoded;  // upright, as its decoder gives it for `shown`
  } cases[] = {
      {"JPEG turned a quarter", jpeg(6), {{250, 375}}, {300, 450}},
      {"JPEG turned a half, at two sizes", jpeg(3), {{500, 333}, {200, 133}}, {600, 400}},
      {"JPEG turned, at its decoded size and smaller",
       jpeg(8),
       {{300, 450}, {100, 150}},
       {300, 450}},
      {"JPEG turned, wanted whole", jpeg(6), {}, {800, 1200}},
      {"JPEG far from its shown size", jpeg(1), {{60, 40}}, {150, 100}},
      {"JPEG mirrored, shown as stored", jpeg(5), {{50, 33}}, {150, 100}},
      {"JPEG mirrored, one step from its shown size", jpeg(2), {{250, 166}}, {300, 200}},
      {"PNG reduced, for sizes far apart",
       png(false, PngColour::rgb),
       {{400, 266}, {100, 66}},
       {400, 267}},
      {"interlaced PNG", png(true, PngColour::rgb), {{600, 400}}, {1200, 800}},
      {"interlaced PNG with alpha, at two sizes",
       png(true, PngColour::rgba),
       {{900, 600}, {300, 200}},
       {1200, 800}},
      {"interlaced PNG at its full size", png(true, PngColour::grey), {{1200, 800}}, {1200, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> encoded = maker::encode_picture(c.spec);
    ASSERT_TRUE(encoded);
    const std::vector<std::uint8_t> bytes(encoded->begin(), encoded->end());
    const DisplayImage whole =
        decoded_upright(bytes, c.spec.format, c.spec.exif_orientation, c.shown);
    ASSERT_TRUE(whole);
    ASSERT_EQ(image_size(whole), c.decoded);

    LoadResult result;
    std::size_t images = 0, bytes_made = 0;
    {
      const CountedImages counted;
      result = decode_bytes(bytes, shown_at(c.shown));
      images = counted.images();
      bytes_made = counted.bytes();
    }
    ASSERT_TRUE(result) << failure_name(result.failure);
    const auto& picture = dynamic_cast<const ImagePicture&>(*result.picture);

    const std::vector<Size> made = c.shown.empty() ? std::vector{c.decoded} : c.shown;
    std::size_t shown_bytes = 0;
    for (const Size& size : made) shown_bytes += CountedImages::bytes_of(size);
    EXPECT_EQ(images, made.size());
    EXPECT_EQ(bytes_made, shown_bytes);
    const bool held_as_decoded = std::find(made.begin(), made.end(), c.decoded) != made.end();
    EXPECT_EQ(picture.pixel_size(), held_as_decoded ? c.decoded : made.front());

    ASSERT_EQ(picture.copies().size(), c.shown.size());
    for (const ImagePicture::Copy& copy : picture.copies()) {
      const Size size = copy.shown.size;
      const DisplayImage expected = size == c.decoded ? whole : scale_image(whole, size);
      ASSERT_TRUE(expected);
      EXPECT_EQ(max_difference(copy.image.get(), expected.get()), 0)
          << size.width << "x" << size.height;
    }
    if (c.shown.empty()) {
      EXPECT_EQ(max_difference(picture.display_image().get(), whole.get()), 0);
    } else {
      EXPECT_EQ(picture.display_image(), picture.copies().front().image);
    }
  }
}

// ---- Scaling ----

// A smooth picture of `size`: waves of colour a few pixels long, as in a photo.
GRef<GdkPixbuf> waves(Size size) {
  auto pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size.width, size.height));
  for (int y = 0; y < size.height; ++y) {
    guchar* row = gdk_pixbuf_get_pixels(pixbuf.get()) + y * gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int x = 0; x < size.width; ++x) {
      row[3 * x] = static_cast<guchar>(128 + 100 * std::sin(x / 13.0));
      row[3 * x + 1] = static_cast<guchar>(128 + 100 * std::sin(y / 17.0));
      row[3 * x + 2] = static_cast<guchar>(128 + 100 * std::sin((x + y) / 23.0));
    }
  }
  return pixbuf;
}

// Whatever the ratio (several halvings, odd sides, one side only, enlarging): the exact
// size, the same opacity, a flat colour kept exactly, and a picture that differs from
// GdkPixbuf's bilinear scale of the same one by no more than noise.
TEST(ScaleImage, KeepsThePictureAtEveryRatio) {
  const std::pair<Size, Size> cases[] = {
      {{2250, 1500}, {1620, 1080}}, {{4001, 3001}, {1440, 1080}}, {{999, 77}, {100, 77}},
      {{640, 480}, {641, 800}},     {{37, 23}, {1, 1}},           {{300, 200}, {300, 200}},
  };
  for (const auto& [from, to] : cases) {
    const GRef<GdkPixbuf> picture = waves(from);
    const DisplayImage scaled = scale_image(make_display_image(picture.get()), to);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(image_size(scaled), to);
    EXPECT_EQ(image_opacity(scaled), Opacity::opaque);
    const auto plain = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(picture.get(), to.width, to.height, GDK_INTERP_BILINEAR));
    if (to.width > 1) {
      EXPECT_GE(psnr(scaled.get(), plain.get()), 30.0) << from.width << "x" << from.height;
    }

    DisplayImage flat = new_display_image(from, Opacity::translucent);
    for (int y = 0; y < from.height; ++y) std::fill_n(image_row(flat, y), from.width, 0x80402010u);
    cairo_surface_mark_dirty(flat.get());
    const DisplayImage flat_scaled = scale_image(flat, to);
    ASSERT_TRUE(flat_scaled);
    EXPECT_EQ(image_opacity(flat_scaled), Opacity::translucent);
    int others = 0;
    for (int y = 0; y < to.height; ++y)
      others += static_cast<int>(
          std::count_if(image_row(flat_scaled, y), image_row(flat_scaled, y) + to.width,
                        [](std::uint32_t pixel) { return pixel != 0x80402010u; }));
    EXPECT_EQ(others, 0) << from.width << "x" << from.height;
  }
}

// Scaling makes its result where images are given, to be handed over, and the halvings on
// the way in the process's own memory, whatever the ratio: halvings then a step, halvings
// that land on the size, one step, the same size.
TEST(ScaleImage, MakesOnlyItsResultInTheMemoryImagesAreGiven) {
  const std::pair<Size, Size> cases[] = {
      {{4000, 3000}, {500, 375}}, {{4000, 3000}, {1000, 750}}, {{999, 77}, {100, 77}},
      {{640, 480}, {600, 450}},   {{300, 200}, {300, 200}},
  };
  for (const auto& [from, to] : cases) {
    const DisplayImage picture = make_display_image(waves(from).get());
    const DisplayImage plain = scale_image(picture, to);
    const CountedImages counted;
    const DisplayImage scaled = scale_image(picture, to);
    ASSERT_TRUE(scaled && plain);
    EXPECT_EQ(counted.images(), 1u) << to.width << "x" << to.height;
    EXPECT_EQ(counted.bytes(), CountedImages::bytes_of(to));
    EXPECT_EQ(max_difference(scaled.get(), plain.get()), 0);
  }
}

// ---- Picture sharing ----

TEST(DecodedPicture, HandsOutItsScaledCopiesWithoutNewPixels) {
  TempFolder folder;
  const std::string path = folder.file("p.jpg");
  ASSERT_TRUE(maker::write_picture(path, photo_spec(800, 600)));
  const PictureRef picture = decode_file(path, shown_at({{200, 150}, {100, 75}, {0, 5}})).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixel_size(), (Size{200, 150}));  // 2/8 covers the larger

  // The held pixels are exactly the larger size, the smaller one was made in advance.
  for (const Size size : {Size{200, 150}, Size{100, 75}}) {
    const PictureRef first = picture->scaled(size);
    const PictureRef second = picture->scaled(size);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(pixels_of(first), pixels_of(second));
    EXPECT_EQ(first->size(), size);
    EXPECT_EQ(first->pixel_size(), size);
  }
  const PictureRef other = picture->scaled({50, 40});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->size(), (Size{50, 40}));
  EXPECT_EQ(other->pixel_size(), (Size{50, 40}));
  EXPECT_FALSE(picture->scaled({0, 40}));
}

// What the screen draws: the image made on the decoding thread for a copy made in advance,
// shared by every picture handed out for that size; one made when asked for any other
// copy. Either is exactly the copy's size.
TEST(DecodedPicture, GivesTheScreenAnImageOfItsPixels) {
  TempFolder folder;
  const std::string path = folder.file("p.png");
  ASSERT_TRUE(maker::write_picture(path, photo_spec(80, 60, maker::Format::png)));
  const PictureRef picture = decode_file(path, shown_at({{40, 30}})).picture;
  ASSERT_TRUE(picture);
  const auto image_size = [](const DisplayImage& image) {
    return Size{cairo_image_surface_get_width(image.get()),
                cairo_image_surface_get_height(image.get())};
  };

  const DisplayImage made = picture->scaled({40, 30})->display_image();
  ASSERT_TRUE(made);
  EXPECT_EQ(image_size(made), (Size{40, 30}));
  EXPECT_EQ(picture->scaled({40, 30})->display_image(), made);

  const DisplayImage asked = picture->scaled({20, 10})->display_image();
  ASSERT_TRUE(asked);
  EXPECT_EQ(image_size(asked), (Size{20, 10}));

  EXPECT_FALSE(FakePicture("fake", {40, 30}).display_image());
}

TEST(DecodedPicture, ComesFromTheContentWhateverTheName) {
  TempFolder folder;
  const std::string jpeg = folder.file("really-a-jpeg.png");
  const std::string png = folder.file("really-a-png.jpg");
  const std::string bare = folder.file("no-extension");
  ASSERT_TRUE(maker::write_picture(jpeg, photo_spec(64, 48)));
  ASSERT_TRUE(maker::write_picture(png, photo_spec(64, 48, maker::Format::png)));
  ASSERT_TRUE(maker::write_picture(bare, photo_spec(64, 48)));
  for (const std::string& path : {jpeg, png, bare}) {
    const PictureRef picture = decode_file(path).picture;
    ASSERT_TRUE(picture) << path;
    const GRef<GdkPixbuf> reference = reference_load(path);
    ASSERT_TRUE(reference);
    EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0) << path;
  }
}

TEST(DecodedPicture, BytesInMemoryGiveWhatTheFileGives) {
  TempFolder folder;
  const std::string jpeg = folder.file("m.jpg");
  const std::string png = folder.file("m.png");
  maker::PictureSpec turned = photo_spec(320, 200);
  turned.exif_orientation = 8;
  ASSERT_TRUE(maker::write_picture(jpeg, turned));
  ASSERT_TRUE(maker::write_picture(png, photo_spec(80, 60, maker::Format::png)));
  for (const std::string& path : {jpeg, png}) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    for (const ShownSizes& sizes : {ShownSizes{}, shown_at({{50, 80}})}) {
      const PictureRef from_file = decode_file(path, sizes).picture;
      const PictureRef from_bytes = decode_bytes(bytes, sizes).picture;
      ASSERT_TRUE(from_file && from_bytes) << path;
      EXPECT_EQ(from_bytes->size(), from_file->size());
      EXPECT_EQ(max_difference(pixels_of(from_bytes), pixels_of(from_file)), 0) << path;
    }
    EXPECT_FALSE(decode_bytes(std::span(bytes).first(20), {})) << path;
  }
  EXPECT_FALSE(decode_bytes({}, {}));
}

// Workers decode side by side: nothing is shared between calls.
TEST(DecodedPicture, DecodesOnSeveralThreadsAtOnce) {
  TempFolder folder;
  const std::string jpeg = folder.file("t.jpg");
  const std::string png = folder.file("t.png");
  ASSERT_TRUE(maker::write_picture(jpeg, photo_spec(640, 480)));
  ASSERT_TRUE(maker::write_picture(png, photo_spec(320, 240, maker::Format::png)));
  const GRef<GdkPixbuf> expected_jpeg = reference_load_scaled(jpeg, 160, 120);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(std::async(std::launch::async, [&, i] {
      const PictureRef picture = decode_file(i % 2 ? png : jpeg, shown_at({{160, 120}})).picture;
      if (!picture) return -1;
      const PictureRef fitted = picture->scaled({160, 120});
      return i % 2 ? (fitted->size() == Size{160, 120} ? 100 : -1)
                   : static_cast<int>(psnr(pixels_of(fitted), expected_jpeg.get()));
    }));
  }
  for (auto& result : results) EXPECT_GE(result.get(), 30);
}

// ---- Header ----

TEST(PictureHeader, IsReadWithoutDecodingThePixels) {
  TempFolder folder;
  maker::PictureSpec turned = maker::plain_spec(400, 240);
  turned.exif_orientation = 6;
  const std::string path = folder.file("t.jpg");
  ASSERT_TRUE(maker::write_picture(path, turned));
  const std::vector<std::uint8_t> jpeg = read_file(path);
  const std::optional<PictureHeader> jpeg_header = read_picture_header(jpeg);
  ASSERT_TRUE(jpeg_header);
  EXPECT_EQ(jpeg_header->format, PictureFormat::jpeg);
  EXPECT_EQ(jpeg_header->stored, (Size{400, 240}));
  EXPECT_EQ(jpeg_header->orientation, 6);
  EXPECT_EQ(jpeg_header->upright, (Size{240, 400}));

  const std::string png =
      maker::encode_picture(maker::plain_spec(30, 20, maker::Format::png)).value();
  const std::optional<PictureHeader> png_header =
      read_picture_header({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
  ASSERT_TRUE(png_header);
  EXPECT_EQ(png_header->format, PictureFormat::png);
  EXPECT_EQ(png_header->stored, (Size{30, 20}));
  EXPECT_EQ(png_header->orientation, 1);
  EXPECT_EQ(png_header->upright, (Size{30, 20}));

  // A frame header claiming 20000 × 20000 pixels is read with a few kilobytes.
  const std::string large = maker::jpeg_claiming_size(20000, 20000);
  const HeapPeak peak;
  const std::optional<PictureHeader> large_header =
      read_picture_header({reinterpret_cast<const std::uint8_t*>(large.data()), large.size()});
  EXPECT_LT(peak.bytes(), std::size_t{1} << 20);
  ASSERT_TRUE(large_header);
  EXPECT_EQ(large_header->upright, (Size{20000, 20000}));
}

TEST(PictureHeader, IsNoneForWhatCannotBeShown) {
  auto bytes = [](const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  const std::vector<std::uint8_t> jpeg =
      bytes(maker::encode_picture(maker::plain_spec(16, 16)).value());
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      bytes("not a picture at all"),
      {jpeg.begin(), jpeg.begin() + 20},
      bytes(maker::jpeg_claiming_size(65500, 65500)),
      bytes(maker::jpeg_claiming_size(32768, 16)),
      bytes(maker::png_claiming_size(65535, 65535)),
      bytes(maker::png_claiming_size(32768, 1)),
      bytes(maker::foreign_picture(maker::ForeignFormat::gif)),
  };
  for (const auto& data : cases) EXPECT_FALSE(read_picture_header(data)) << data.size();
}

// ---- Damaged, hostile and foreign files ----

std::string cut(const std::string& bytes, std::size_t size) {
  return bytes.substr(0, size);
}

// A PNG with one byte of its image data changed, so that the chunk's CRC no longer fits.
std::string with_bad_crc(std::string png, const char* chunk) {
  const std::size_t at = png.find(chunk);
  if (at != std::string::npos) png[at + 5] = static_cast<char>(png[at + 5] ^ 0x20);
  return png;
}

// A file that gives no picture, made in a test's folder, and the reason it must give.
struct BadFile {
  const char* name;
  std::function<std::string(const TempFolder& folder)> make;  // gives its path
  LoadFailure expected;
  bool gdk_pixbuf_shows = false;   // a picture GdkPixbuf's file loader would show
  bool needs_permissions = false;  // refused only to a user other than the superuser
};

std::string jpeg_of(int width, int height) {
  return maker::encode_picture(photo_spec(width, height)).value();
}

std::string png_of(int width, int height) {
  return maker::encode_picture(photo_spec(width, height, maker::Format::png)).value();
}

std::string made(const TempFolder& folder, const char* name, int (*make)(const char*)) {
  const std::string path = folder.file(name);
  return make(path.c_str()) == 0 ? path : std::string();
}

BadFile foreign(const char* name, maker::ForeignFormat format) {
  return {name,
          [name, format](const TempFolder& folder) {
            return folder.touch(std::string(name) + ".jpg", maker::foreign_picture(format));
          },
          LoadFailure::not_a_picture, true};
}

const BadFile bad_files[] = {
    {"Missing", [](const TempFolder& f) { return f.file("missing.jpg"); }, LoadFailure::missing},
    {"DanglingLink",
     [](const TempFolder& f) {
       const std::string path = f.file("dangling.jpg");
       return symlink(f.file("nowhere.jpg").c_str(), path.c_str()) == 0 ? path : std::string();
     },
     LoadFailure::missing},
    {"WithoutPermission",
     [](const TempFolder& f) {
       const std::string path = f.touch("locked.jpg", jpeg_of(16, 16));
       return chmod(path.c_str(), 0) == 0 ? path : std::string();
     },
     LoadFailure::unreadable, false, true},
    {"Folder",
     [](const TempFolder& f) {
       return made(f, "a.jpg", [](const char* p) { return mkdir(p, 0700); });
     },
     LoadFailure::unreadable},
    {"Fifo",
     [](const TempFolder& f) {
       return made(f, "x.jpg", [](const char* p) { return mkfifo(p, 0600); });
     },
     LoadFailure::unreadable},
    {"Device",
     [](const TempFolder& f) {
       const std::string path = f.file("z.jpg");
       return symlink("/dev/zero", path.c_str()) == 0 ? path : std::string();
     },
     LoadFailure::unreadable},
    {"OverTheFileLimit",
     [](const TempFolder& f) {
       // Sparse: 257 MiB on paper, nothing on disk.
       const std::string path = f.touch("large.jpg", jpeg_of(16, 16));
       return truncate(path.c_str(), off_t{257} << 20) == 0 ? path : std::string();
     },
     LoadFailure::too_large},
    {"Empty", [](const TempFolder& f) { return f.touch("empty.jpg"); }, LoadFailure::not_a_picture},
    {"Text", [](const TempFolder& f) { return f.touch("text.jpg", "not a picture, only text\n"); },
     LoadFailure::not_a_picture},
    {"JpegCutInItsSignature",
     [](const TempFolder& f) { return f.touch("cut2.jpg", cut(jpeg_of(64, 48), 2)); },
     LoadFailure::not_a_picture},
    foreign("Gif", maker::ForeignFormat::gif),
    foreign("Bmp", maker::ForeignFormat::bmp),
    foreign("Tiff", maker::ForeignFormat::tiff),
    foreign("Ico", maker::ForeignFormat::ico),
    foreign("Ani", maker::ForeignFormat::ani),
    foreign("Xpm", maker::ForeignFormat::xpm),
    foreign("Svg", maker::ForeignFormat::svg),
    {"JpegCutInItsHeader",
     [](const TempFolder& f) { return f.touch("cut20.jpg", cut(jpeg_of(64, 48), 20)); },
     LoadFailure::decoder_error},
    {"PngHeaderCrc",
     [](const TempFolder& f) {
       // The header itself is sound; only its CRC, after its 13 bytes, is changed.
       std::string png = png_of(64, 48);
       const std::size_t crc = png.find("IHDR") + 4 + 13;
       png[crc] = static_cast<char>(png[crc] ^ 0x20);
       return f.touch("header-crc.png", png);
     },
     LoadFailure::decoder_error},
    {"PngDataCrc",
     [](const TempFolder& f) {
       return f.touch("data-crc.png", with_bad_crc(png_of(64, 48), "IDAT"));
     },
     LoadFailure::decoder_error},
    {"PngCut",
     [](const TempFolder& f) {
       const std::string png = png_of(64, 48);
       return f.touch("cut.png", cut(png, png.size() / 2));
     },
     LoadFailure::decoder_error},
    {"PngHeaderOfTenGigapixels",
     [](const TempFolder& f) {
       // The header alone, promising 100000 × 100000 pixels, and nothing after it.
       return f.touch("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01"
                                              "\x86\xa0\x08\x02\0\0\0",
                                              29));
     },
     LoadFailure::too_large},
    {"PngSidesPastTheLimit",
     [](const TempFolder& f) {
       return f.touch("sides.png", maker::png_claiming_size(65535, 65535));
     },
     LoadFailure::too_large},
    {"PngPixelsPastTheLimit",
     [](const TempFolder& f) { return f.touch("zeros.png", maker::zero_png(20000, 20000)); },
     LoadFailure::too_large},
    {"JpegSidesPastTheLimit",
     [](const TempFolder& f) {
       return f.touch("huge.jpg", maker::jpeg_claiming_size(65500, 65500));
     },
     LoadFailure::too_large},
    {"JpegScansPastTheLimit",
     [](const TempFolder& f) {
       maker::PictureSpec many_scans = photo_spec(64, 48);
       many_scans.jpeg_coding = JpegCoding::progressive;
       many_scans.jpeg_scans = maker::max_jpeg_scans(JpegColour::ycc);
       return f.touch("scans.jpg", maker::encode_picture(many_scans).value());
     },
     LoadFailure::too_large},
};

class BadFiles : public ::testing::TestWithParam<BadFile> {
 protected:
  // decode_file on another thread, so that a decode that blocks fails instead of hanging
  // the tests; a FIFO left blocking is released by opening it for writing.
  std::optional<LoadResult> decode_guarded(const std::string& path, const ShownSizes& shown) {
    auto decoding =
        std::async(std::launch::async, [&path, &shown] { return decode_file(path, shown); });
    if (decoding.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      return decoding.get();
    }
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    return std::nullopt;
  }

  TempFolder m_folder;
};

// None crashes, none blocks, none takes a large buffer, and each gives its reason, whether
// wanted whole or at a shown size; the same bytes in memory give the same reason.
TEST_P(BadFiles, AreRefusedCheaplyWithTheirReason) {
  const BadFile& bad = GetParam();
  if (bad.needs_permissions && geteuid() == 0) {
    GTEST_SKIP() << "the superuser reads files whatever their permissions";
  }
  const std::string path = bad.make(m_folder);
  ASSERT_FALSE(path.empty());
  if (bad.gdk_pixbuf_shows) {
    EXPECT_TRUE(reference_load(path));
  }

  for (const ShownSizes& shown : {ShownSizes{}, shown_at({{100, 100}})}) {
    const HeapPeak peak;
    const std::optional<LoadResult> decoded = decode_guarded(path, shown);
    ASSERT_TRUE(decoded) << "blocked";
    EXPECT_FALSE(decoded->picture);
    EXPECT_EQ(failure_name(decoded->failure), failure_name(bad.expected));
    EXPECT_LT(peak.bytes(), std::size_t{8} << 20);
  }

  const bool about_the_file = bad.expected == LoadFailure::missing ||
                              bad.expected == LoadFailure::unreadable ||
                              std::string_view(bad.name) == "OverTheFileLimit";
  if (!about_the_file) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    EXPECT_EQ(failure_name(decode_bytes(bytes, {}).failure), failure_name(bad.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(bad_files),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                           return std::string(info.param.name);
                         });

struct Entry {
  std::string name;
  off_t size;
  mode_t mode;
  timespec modified;
};

std::vector<Entry> entries(const std::string& folder) {
  std::vector<Entry> found;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
    struct stat status;
    if (lstat((folder + "/" + name).c_str(), &status) != 0) continue;
    found.push_back({name, status.st_size, status.st_mode, status.st_mtim});
  }
  if (dir) g_dir_close(dir);
  std::sort(found.begin(), found.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return found;
}

// The maker's hostile folder as a show would meet it: the good pictures and the damaged
// ones that still decode give pictures, everything else nothing, and no file changes.
TEST(HostileFolder, GivesTheGoodPicturesAndLeavesEveryFileAsItWas) {
  TempFolder folder;
  ASSERT_TRUE(maker::write_hostile_set(folder.path()));
  const std::vector<Entry> before = entries(folder.path());
  const std::vector<std::string> decodable = {
      "01-good.jpg",     "02-good.png",        "03-good-exif6.jpg", "04-good-jpeg-named.png",
      "cut-at-half.jpg", "cut-before-end.jpg", "exif-0.jpg",        "exif-65535.jpg",
      "exif-9.jpg",      "exif-long.jpg",      "exif-past-end.jpg"};
  for (const Entry& entry : before) {
    const PictureRef picture =
        decode_file(folder.file(entry.name), shown_at({{192, 108}, {96, 54}})).picture;
    const bool expected =
        std::find(decodable.begin(), decodable.end(), entry.name) != decodable.end();
    EXPECT_EQ(static_cast<bool>(picture), expected) << entry.name;
  }
  const std::vector<Entry> after = entries(folder.path());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].size, before[i].size) << before[i].name;
    EXPECT_EQ(after[i].mode, before[i].mode) << before[i].name;
    EXPECT_EQ(after[i].modified.tv_sec, before[i].modified.tv_sec) << before[i].name;
    EXPECT_EQ(after[i].modified.tv_nsec, before[i].modified.tv_nsec) << before[i].name;
  }
}

TEST(Limits, ProgressiveScansAreCountedUpToOneHundred) {
  TempFolder folder;
  for (const auto& [scans, shows] : {std::pair{100, true}, std::pair{101, false}}) {
    maker::PictureSpec spec = photo_spec(48, 32);
    spec.jpeg_coding = JpegCoding::progressive;
    spec.jpeg_scans = scans;
    const std::string path = folder.file(std::to_string(scans) + ".jpg");
    ASSERT_TRUE(maker::write_picture(path, spec));
    ASSERT_TRUE(reference_load(path)) << "GdkPixbuf reads " << scans << " scans";
    const LoadResult decoded = decode_file(path, {});
    EXPECT_EQ(static_cast<bool>(decoded), shows) << scans;
    if (!shows) {
      EXPECT_EQ(failure_name(decoded.failure), "too_large");
    }
  }
}

// The pixel limit applies to the size actually decoded: a picture too large to hold
// whole is fine reduced.
TEST(Limits, ApplyToTheSizeActuallyDecoded) {
  TempFolder folder;
  const std::string path = folder.touch("large.jpg", maker::jpeg_claiming_size(20000, 20000));
  EXPECT_EQ(failure_name(decode_file(path, {}).failure), "too_large");  // 1.2 GB of pixels

  const HeapPeak peak;
  const PictureRef reduced = decode_file(path, shown_at({{2500, 2500}})).picture;
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->size(), (Size{20000, 20000}));
  EXPECT_EQ(reduced->pixel_size(), (Size{2500, 2500}));
  // 19 MB of pixels, 25 MB of the image the screen draws them from, and little else.
  EXPECT_LT(peak.bytes(), std::size_t{64} << 20);
}

TEST(Limits, ApplyToTheShownSizesToo) {
  TempFolder folder;
  const std::string path = folder.file("p.jpg");
  ASSERT_TRUE(maker::write_picture(path, photo_spec(64, 48)));
  EXPECT_TRUE(decode_file(path, shown_at({{32767, 1}})));
  const LoadResult too_long = decode_file(path, shown_at({{32, 24}, {32768, 1}}));
  EXPECT_FALSE(too_long);
  EXPECT_EQ(failure_name(too_long.failure), "too_large");
  const LoadResult too_many = decode_file(path, shown_at({{20000, 20000}}));  // 1.6 GB as RGBA
  EXPECT_FALSE(too_many);
  EXPECT_EQ(failure_name(too_many.failure), "too_large");
}

// A progressive JPEG keeps the coefficients of the whole picture whatever the scale it is
// decoded at; one claiming 30000 × 30000 pixels would need 2.7 GB of them.
TEST(Limits, BoundLibjpegsOwnMemory) {
  TempFolder folder;
  const std::string path = folder.touch(
      "progressive.jpg", maker::jpeg_claiming_size(30000, 30000, JpegCoding::progressive));
  const HeapPeak peak;
  const LoadResult refused = decode_file(path, shown_at({{100, 100}}));
  EXPECT_LT(peak.bytes(), std::size_t{8} << 20);
  EXPECT_FALSE(refused);
  EXPECT_EQ(failure_name(refused.failure), "too_large");

  // Within the bound, the same kind of file decodes.
  const std::string small =
      folder.touch("small.jpg", maker::jpeg_claiming_size(3000, 3000, JpegCoding::progressive));
  EXPECT_TRUE(decode_file(small, shown_at({{100, 100}})));
}

// Cut JPEGs show what decodes, the rest grey, exactly as GdkPixbuf's loader shows them.
TEST(Truncated, JpegShowsWhatDecodes) {
  TempFolder folder;
  maker::PictureSpec progressive = photo_spec(200, 120);
  progressive.jpeg_coding = JpegCoding::progressive;
  const std::pair<const char*, std::string> wholes[] = {
      {"baseline", maker::encode_picture(photo_spec(200, 120)).value()},
      {"progressive", maker::encode_picture(progressive).value()},
  };
  for (const auto& [name, whole] : wholes) {
    for (const std::size_t size : {whole.size() / 2, whole.size() - 2}) {
      const std::string path =
          folder.touch(std::string(name) + std::to_string(size) + ".jpg", cut(whole, size));
      const PictureRef picture = decode_file(path, {}).picture;
      ASSERT_TRUE(picture) << path;
      EXPECT_EQ(picture->size(), (Size{200, 120}));
      const GRef<GdkPixbuf> reference = reference_load(path);
      ASSERT_TRUE(reference);
      EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0) << path;
    }
  }
}

// Damaged EXIF blocks leave the picture as stored, exactly as GdkPixbuf's loader did.
TEST(ExifInJpeg, DamagedBlocksShowThePictureAsStored) {
  using maker::ExifEntrySpec;
  TempFolder folder;
  std::vector<std::uint8_t> cut_block = maker::exif_block({.value = 6});
  cut_block.resize(20);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"zero", maker::exif_block({.value = 0})},
      {"nine", maker::exif_block({.value = 9})},
      {"max", maker::exif_block({.value = 65535})},
      {"long", maker::exif_block({.value = 6, .type = 4})},
      {"two", maker::exif_block({.value = 6, .count = 2})},
      {"far", maker::exif_block({.value = 6, .ifd_offset = 4000})},
      {"cut", cut_block},
      {"big_endian_six", maker::exif_block({.value = 6, .big_endian = true})},
  };
  for (const auto& [name, block] : cases) {
    maker::PictureSpec spec = maker::plain_spec(120, 80);
    spec.exif = block;
    const std::string path = folder.file(std::string(name) + ".jpg");
    ASSERT_TRUE(maker::write_picture(path, spec));
    const PictureRef picture = decode_file(path, {}).picture;
    ASSERT_TRUE(picture) << name;
    const GRef<GdkPixbuf> reference = reference_load(path);
    ASSERT_TRUE(reference);
    EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0) << name;
  }
}

// `jpeg` with an APP1 segment holding `payload` put right after its start marker.
std::string with_app1(const std::string& jpeg, const std::vector<std::uint8_t>& payload) {
  const std::size_t length = payload.size() + 2;
  std::string segment = {'\xff', '\xe1', static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xff)};
  segment.append(payload.begin(), payload.end());
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// When the photo was taken, from its EXIF DateTimeOriginal, in either byte order; anything
// that is not a real date and time is no date.
TEST(ExifInJpeg, TellsWhenThePhotoWasTaken) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> block;
    std::optional<std::string> taken;
  } cases[] = {
      {"little endian", maker::exif_date_block("2024:05:17 14:03:22"), "2024:05:17 14:03:22"},
      {"big endian", maker::exif_date_block("1999:12:31 23:59:59", true), "1999:12:31 23:59:59"},
      {"no ending zero", maker::exif_date_block("2024:05:17 14:03:22", false, false),
       "2024:05:17 14:03:22"},
      {"zeros", maker::exif_date_block("0000:00:00 00:00:00"), std::nullopt},
      {"blanks", maker::exif_date_block("    :  :     :  :  "), std::nullopt},
      {"month 13", maker::exif_date_block("2024:13:17 14:03:22"), std::nullopt},
      {"too short", maker::exif_date_block("2024:05:17"), std::nullopt},
      {"text after it", maker::exif_date_block("2024:05:17 14:03:22 UTC"), std::nullopt},
      {"a control byte", maker::exif_date_block("2024:05:17\n14:03:22"), std::nullopt},
      {"only an orientation", maker::exif_block({.value = 6}), std::nullopt},
  };
  TempFolder folder;
  const std::string plain = maker::encode_picture(maker::plain_spec(120, 80)).value();
  for (const auto& c : cases) {
    EXPECT_EQ(read_taken_date(c.block), c.taken) << c.what;
    const std::string path = folder.file(std::string(c.what) + ".jpg");
    {
      std::ofstream out(path, std::ios::binary);
      out << with_app1(plain, c.block);
    }
    // Decoded for a size of its own or at full size; the copies made later keep the date.
    for (const ShownSizes& sizes : {ShownSizes{}, ShownSizes([](Size) {
                                      return std::vector<ShownSize>{ShownSize(60, 40)};
                                    })}) {
      const PictureRef picture = decode_file(path, sizes).picture;
      ASSERT_TRUE(picture) << c.what;
      EXPECT_EQ(picture->taken_date(), c.taken) << c.what;
      EXPECT_EQ(picture->scaled({30, 20})->taken_date(), c.taken) << c.what;
    }
  }
  // PNGs carry no date the program reads.
  const std::string png = folder.file("plain.png");
  ASSERT_TRUE(maker::write_picture(png, maker::plain_spec(40, 30, maker::Format::png)));
  EXPECT_FALSE(decode_file(png, {}).picture->taken_date());
}

// Of several EXIF blocks, the last one with an orientation entry decides, as in
// GdkPixbuf's loader; other APP1 segments (XMP) and blocks without the entry do not count.
TEST(ExifInJpeg, TheLastBlockWithAnOrientationDecides) {
  TempFolder folder;
  const std::string plain = maker::encode_picture(maker::plain_spec(120, 80)).value();
  const std::string xmp_text = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
  const std::vector<std::uint8_t> xmp(xmp_text.begin(), xmp_text.end());
  std::vector<std::uint8_t> no_entry = maker::exif_block({.value = 6});
  no_entry[6 + 10] = 0x13;  // the entry's tag becomes 0x0113, not Orientation
  const auto six = maker::exif_block({.value = 6});
  const auto three = maker::exif_block({.value = 3});
  const auto nine = maker::exif_block({.value = 9});
  const std::pair<const char*, std::string> cases[] = {
      {"six_then_three", with_app1(with_app1(plain, three), six)},
      {"three_then_six", with_app1(with_app1(plain, six), three)},
      {"six_then_xmp", with_app1(with_app1(plain, xmp), six)},
      {"six_then_no_entry", with_app1(with_app1(plain, no_entry), six)},
      {"six_then_nine", with_app1(with_app1(plain, nine), six)},
  };
  for (const auto& [name, bytes] : cases) {
    const std::string path = folder.touch(std::string(name) + ".jpg", bytes);
    const PictureRef picture = decode_file(path, {}).picture;
    ASSERT_TRUE(picture) << name;
    const GRef<GdkPixbuf> reference = reference_load(path);
    ASSERT_TRUE(reference);
    EXPECT_EQ(picture->size(),
              (Size{gdk_pixbuf_get_width(reference.get()), gdk_pixbuf_get_height(reference.get())}))
        << name;
    EXPECT_EQ(max_difference(pixels_of(picture), reference.get()), 0) << name;
  }
}

}  // namespace
}  // namespace vitrine::testing
