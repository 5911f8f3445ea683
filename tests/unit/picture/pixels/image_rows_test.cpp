// Scaling a picture as its rows arrive: the same pixels as scaling the whole picture, for
// every size one linear step reaches, however many rows come at once; and decoders that
// hand their rows over so give the pictures they gave before, without holding them whole.
#include "picture/pixels/image_rows.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "heap_meter.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/codecs/png/png_decoder.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

// A picture of noise over a gradient, so that every weight of the interpolation shows.
DisplayImage noise(Size size, Opacity opacity, unsigned seed) {
  DisplayImage image = new_display_image(size, opacity);
  std::mt19937 random(seed);
  for (int y = 0; y < size.height; ++y) {
    std::uint32_t* row = image_row(image, y);
    for (int x = 0; x < size.width; ++x) {
      const std::uint32_t alpha = opacity == Opacity::opaque ? 255 : random() % 256;
      const auto channel = [&](int base) { return (base + random() % 64) % 256; };
      row[x] =
          premultiplied_pixel(channel(x % 192), channel(y % 192), channel((x + y) % 192), alpha);
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

// `whole` handed to `rows` as a decoder would, `at_once` rows at a time.
bool feed(const DisplayImage& whole, RowSink& rows, int at_once) {
  const Size size = image_size(whole);
  for (int first = 0; first < size.height; first += at_once) {
    const int end = std::min(size.height, first + at_once);
    for (int y = first; y < end; ++y) {
      std::uint32_t* row = rows.row(y);
      if (!row) return false;
      std::memcpy(row, image_row(whole, y), std::size_t(size.width) * 4);
    }
    if (!rows.rows_written(end)) return false;
  }
  return true;
}

bool same_pixels(const DisplayImage& a, const DisplayImage& b) {
  if (image_size(a) != image_size(b)) return false;
  const Size size = image_size(a);
  for (int y = 0; y < size.height; ++y)
    if (std::memcmp(image_row(a, y), image_row(b, y), std::size_t(size.width) * 4) != 0)
      return false;
  return true;
}

struct Case {
  Size source;
  std::vector<Size> targets;
};

// Odd and even sides, ratios just above one and just below two, one side unscaled, and
// several sizes from the same rows; opaque and translucent, one and four rows at a time.
TEST(ScaledRows, GiveExactlyWhatScalingTheWholePictureGives) {
  const Case cases[] = {
      {{2250, 1500}, {{1620, 1080}}},
      {{2000, 1500}, {{1440, 1080}, {1024, 768}}},
      {{401, 301}, {{201, 151}, {400, 300}, {401, 200}}},
      {{97, 1000}, {{97, 999}, {50, 501}}},
      {{640, 3}, {{321, 2}}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (const Opacity opacity : {Opacity::opaque, Opacity::translucent}) {
      const DisplayImage whole = noise(c.source, opacity, seed++);
      for (const int at_once : {1, 4}) {
        ScaledRows rows(c.source, opacity, c.targets, at_once);
        ASSERT_TRUE(rows.ok());
        ASSERT_TRUE(feed(whole, rows, at_once));
        const std::vector<DisplayImage> made = rows.images();
        ASSERT_EQ(made.size(), c.targets.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
          EXPECT_EQ(image_opacity(made[i]), opacity);
          EXPECT_TRUE(same_pixels(made[i], scale_image(whole, c.targets[i])))
              << c.source.width << "x" << c.source.height << " to " << c.targets[i].width << "x"
              << c.targets[i].height << ", " << at_once << " rows at once";
        }
      }
    }
  }
}

TEST(ScaledRows, TakeOnlySizesOneStepReaches) {
  const struct {
    Size source, target;
    bool scales;
  } cases[] = {
      {{2250, 1500}, {1620, 1080}, true}, {{2000, 1000}, {1001, 501}, true},
      {{2000, 1000}, {1000, 800}, false},  // halved: scale_image takes a box step first
      {{300, 200}, {300, 200}, false},     // the picture itself
      {{300, 200}, {301, 150}, false},     // larger on a side
      {{300, 200}, {0, 150}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaledRows::can_scale(c.source, c.target), c.scales)
        << c.source.width << "x" << c.source.height << " to " << c.target.width << "x"
        << c.target.height;
}

TEST(ScaledRows, RowsOutOfTurnOrMissingGiveNothing) {
  ScaledRows rows({100, 100}, Opacity::opaque, {{60, 60}}, 1);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.row(5), nullptr);  // no room for rows skipped ahead
  ASSERT_NE(rows.row(0), nullptr);
  ASSERT_TRUE(rows.rows_written(1));
  EXPECT_EQ(rows.row(0), nullptr);     // already written
  EXPECT_TRUE(rows.images().empty());  // the picture is not whole yet
}

// ---- Decoders handing over their rows ----

maker::PictureSpec photo(int width, int height, maker::Format format) {
  maker::PictureSpec spec = maker::plain_spec(width, height, format);
  spec.style = maker::Style::photo;
  return spec;
}

ShownSizes shown_at(std::vector<Size> sizes) {
  return [sizes](Size) { return std::vector<ShownSize>(sizes.begin(), sizes.end()); };
}

// What the decoder gives whole, then scaled: how the picture was made before its rows were
// scaled as they came.
DisplayImage whole_then_scaled(const std::vector<std::uint8_t>& bytes, bool jpeg, Size shown) {
  if (jpeg) {
    JpegDecoder decoder(bytes);
    if (!decoder.read_header()) return nullptr;
    const int eighths = jpeg_scale_eighths(decoder.stored_size(), 1, std::vector<Size>{shown});
    return scale_image(decoder.decode(eighths), shown);
  }
  PngDecoder decoder(bytes);
  if (!decoder.read_header()) return nullptr;
  return scale_image(decoder.decode(png_reduction(decoder.stored_size(), std::vector<Size>{shown})),
                     shown);
}

// A 3000×2000 photo shown at 1000×667 (JPEG at 3/8, PNG halved, then one step each): the
// same pixels as the decoded picture scaled whole, held at the shown size only, and far
// less memory at its peak than the decoded picture would take.
TEST(DecodersHandingOverRows, GiveTheSamePictureWithoutHoldingItWhole) {
  TempFolder folder;
  const Size stored{3000, 2000};
  const Size shown{1000, 667};
  for (const bool jpeg : {true, false}) {
    const std::string path = folder.file(jpeg ? "p.jpg" : "p.png");
    ASSERT_TRUE(maker::write_picture(
        path, photo(stored.width, stored.height, jpeg ? maker::Format::jpeg : maker::Format::png)));
    const std::vector<std::uint8_t> bytes = read_file(path);

    const HeapPeak peak;
    const PictureRef picture = decode_file(path, shown_at({shown})).picture;
    const std::size_t peak_bytes = peak.bytes();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), stored);
    EXPECT_EQ(picture->pixel_size(), shown);
    const Size decoded = jpeg ? Size{1125, 750} : Size{1500, 1000};
    EXPECT_LT(peak_bytes, std::size_t(decoded.width) * decoded.height * 4) << path;

    const DisplayImage before = whole_then_scaled(bytes, jpeg, shown);
    ASSERT_TRUE(before);
    const PictureRef fitted = picture->scaled(shown);
    ASSERT_TRUE(fitted);
    EXPECT_TRUE(same_pixels(fitted->display_image(), before)) << path;
  }
}

}  // namespace
}  // namespace vitrine::testing
