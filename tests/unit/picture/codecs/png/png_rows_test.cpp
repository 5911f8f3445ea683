// A large PNG's rows, inflated on one thread and taken into the picture on another: the
// pixels GdkPixbuf's loader gives, whole and reduced by blocks, opaque and translucent;
// and a picture whose file ends early or whose rows can no longer be taken fails as it
// should, without waiting for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/pixels/image_rows.hpp"
#include "picture/codecs/png/png_decoder.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

// 2400×1800: above the size from which a second thread takes the rows.
constexpr Size large{2400, 1800};

std::string write_photo(TempFolder& folder, const std::string& name, bool alpha) {
  maker::PictureSpec spec = maker::plain_spec(large.width, large.height, maker::Format::png);
  spec.style = maker::Style::photo;
  if (alpha) spec.png_colour = maker::PngColour::rgba;
  const std::string path = folder.file(name);
  return maker::write_picture(path, spec) ? path : std::string();
}

// `image` reduced by blocks of `reduction`, each pixel the rounded mean of its block's
// premultiplied channels.
DisplayImage reduced_by_blocks(const DisplayImage& image, int reduction) {
  const Size size = image_size(image);
  const Size reduced{(size.width + reduction - 1) / reduction,
                     (size.height + reduction - 1) / reduction};
  DisplayImage out = new_display_image(reduced, image_opacity(image));
  for (int by = 0; by < reduced.height; ++by) {
    for (int bx = 0; bx < reduced.width; ++bx) {
      std::uint32_t sums[4] = {};
      std::uint32_t count = 0;
      for (int y = by * reduction; y < std::min(size.height, (by + 1) * reduction); ++y) {
        for (int x = bx * reduction; x < std::min(size.width, (bx + 1) * reduction); ++x) {
          const std::uint32_t pixel = image_row(image, y)[x];
          for (int c = 0; c < 4; ++c) sums[c] += (pixel >> (8 * c)) & 0xff;
          ++count;
        }
      }
      std::uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) pixel |= ((sums[c] + count / 2) / count) << (8 * c);
      image_row(out, by)[bx] = pixel;
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

TEST(PngRows, LargePicturesGiveTheReferencePixelsWholeAndReduced) {
  TempFolder folder;
  for (const bool alpha : {false, true}) {
    const std::string path = write_photo(folder, alpha ? "rgba.png" : "rgb.png", alpha);
    ASSERT_FALSE(path.empty());
    const GRef<GdkPixbuf> reference = reference_load(path);
    ASSERT_TRUE(reference);
    const DisplayImage whole = make_display_image(reference.get());
    const std::vector<std::uint8_t> bytes = read_file(path);
    for (const int reduction : {1, 2, 7}) {
      PngDecoder decoder(bytes);
      ASSERT_TRUE(decoder.read_header());
      const DisplayImage decoded = decoder.decode(reduction);
      ASSERT_TRUE(decoded) << path << " reduced by " << reduction;
      EXPECT_EQ(image_opacity(decoded), alpha ? Opacity::translucent : Opacity::opaque);
      EXPECT_EQ(max_difference(decoded.get(), reduced_by_blocks(whole, reduction).get()), 0)
          << path << " reduced by " << reduction;
    }
  }
}

// Takes rows into an image until row `last`, then can go on no more.
class GivingUp final : public RowSink {
 public:
  GivingUp(Size size, int last) : m_rows(size, Opacity::opaque), m_last(last) {}
  std::uint32_t* row(int y) override { return y > m_last ? nullptr : m_rows.row(y); }
  bool rows_written(int) override { return true; }

 private:
  WholeImageRows m_rows;
  int m_last;
};

TEST(PngRows, AFileEndingEarlyOrRowsNoLongerTakenFail) {
  TempFolder folder;
  const std::string path = write_photo(folder, "photo.png", false);
  ASSERT_FALSE(path.empty());
  const std::vector<std::uint8_t> bytes = read_file(path);

  for (const int last : {0, 900, large.height - 2}) {
    PngDecoder decoder(bytes);
    ASSERT_TRUE(decoder.read_header());
    ASSERT_TRUE(decoder.start_rows(1));
    GivingUp sink(large, last);
    EXPECT_FALSE(decoder.read_rows(sink)) << last;
    EXPECT_EQ(decoder.failure(), LoadFailure::too_large) << last;
  }

  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  PngDecoder decoder(cut);
  ASSERT_TRUE(decoder.read_header());
  EXPECT_FALSE(decoder.decode(2));
  EXPECT_EQ(decoder.failure(), LoadFailure::decoder_error);
}

}  // namespace
}  // namespace vitrine::testing
