// Decoding picture files and turning them upright.
#include "picture/codecs/decoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/orientation.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"
#include "warnings.hpp"

namespace vitrine::testing {
namespace {

using maker::Corner;

struct OrientationCase {
  int orientation;
  Corner shown_corner;   // where the marker of the loaded picture stands
  bool turned_sideways;  // width and height swapped against the stored picture
};

class Orientation : public ::testing::TestWithParam<OrientationCase> {};

// Pictures stored 400 × 240 with the marker where an upright view of each orientation
// puts it top-left. Only 3, 6 and 8 are turned; the rest show as stored.
TEST_P(Orientation, TurnsOnlyHalfAndQuarterTurns) {
  const OrientationCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.file("o.jpg");
  maker::PictureSpec spec = maker::plain_spec(400, 240);
  spec.exif_orientation = c.orientation;
  ASSERT_TRUE(maker::write_picture(path, spec));

  const PictureRef picture = decode_file(path, {}).picture;
  ASSERT_TRUE(picture);
  const DisplayImage loaded = picture->display_image();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(image_size(loaded), c.turned_sideways ? (Size{240, 400}) : (Size{400, 240}));
  EXPECT_EQ(marker_corner(loaded.get()), c.shown_corner);
}

INSTANTIATE_TEST_SUITE_P(Values, Orientation,
                         ::testing::Values(OrientationCase{0, Corner::top_left, false},
                                           OrientationCase{1, Corner::top_left, false},
                                           OrientationCase{2, Corner::top_right, false},
                                           OrientationCase{3, Corner::top_left, false},
                                           OrientationCase{4, Corner::bottom_left, false},
                                           OrientationCase{5, Corner::top_left, false},
                                           OrientationCase{6, Corner::top_left, true},
                                           OrientationCase{7, Corner::bottom_right, false},
                                           OrientationCase{8, Corner::top_left, true}));

// EXIF blocks as cameras and damaged files have them; only an IFD0 Orientation entry of
// one SHORT with a value of 1..8 counts, as GdkPixbuf's JPEG loader reads it.
TEST(ReadOrientation, ReadsOneShortOfIfdZero) {
  using maker::ExifEntrySpec;
  auto block = [](ExifEntrySpec entry) { return maker::exif_block(entry); };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  const std::pair<std::vector<std::uint8_t>, int> cases[] = {
      {block({.value = 6}), 6},
      {block({.value = 3, .big_endian = true}), 3},
      {block({.value = 8, .ifd_offset = 20}), 8},
      {block({.value = 1}), 1},
      {block({.value = 0}), 1},
      {block({.value = 9}), 1},
      {block({.value = 65535}), 1},
      {block({.value = 6, .type = 4}), 1},           // LONG
      {block({.value = 6, .type = 1}), 1},           // BYTE
      {block({.value = 6, .count = 2}), 1},          // two values
      {block({.value = 6, .ifd_offset = 5000}), 1},  // IFD0 past the block
      {block({.value = 6, .ifd_offset = 0xffffffff}), 1},
      {cut(block({.value = 6}), 28), 1},  // no room for the link to the next IFD
      {cut(block({.value = 6}), 24), 1},  // the entry cut off
      {cut(block({.value = 6}), 6), 1},   // the header only
      {{}, 1},
      {{'J', 'F', 'I', 'F', 0, 1, 2}, 1},
  };
  for (const auto& [exif, expected] : cases) {
    EXPECT_EQ(read_orientation(exif), expected) << ::testing::PrintToString(exif);
  }
}

// An image of `size` whose every pixel tells its place: (x << 16) | y.
DisplayImage numbered(Size size, Opacity opacity) {
  DisplayImage image = new_display_image(size, opacity);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) image_row(image, y)[x] = std::uint32_t(x) << 16 | y;
  return image;
}

TEST(ApplyOrientation, SharesThePictureWhenNoTurnIsNeeded) {
  const DisplayImage image = numbered({4, 2}, Opacity::opaque);
  for (int orientation : {0, 1, 2, 4, 5, 7, 9, -1}) {
    EXPECT_EQ(apply_orientation(image, orientation), image);
  }
}

// Each turned pixel comes from where the turn says, through tiles and their ragged edges,
// and the opacity stays.
TEST(ApplyOrientation, MovesEveryPixelWhereTheTurnPutsIt) {
  const Size stored{70, 37};
  const int w = stored.width, h = stored.height;
  struct Turn {
    int orientation;
    Size upright;
    // The stored place shown at upright (x, y).
    std::function<std::pair<int, int>(int, int)> from;
  };
  const Turn turns[] = {
      {3,
       {w, h},
       [&](int x, int y) {
         return std::pair{w - 1 - x, h - 1 - y};
       }},
      {6,
       {h, w},
       [&](int x, int y) {
         return std::pair{y, h - 1 - x};
       }},
      {8,
       {h, w},
       [&](int x, int y) {
         return std::pair{w - 1 - y, x};
       }},
  };
  for (const Opacity opacity : {Opacity::opaque, Opacity::translucent}) {
    const DisplayImage image = numbered(stored, opacity);
    for (const Turn& turn : turns) {
      const DisplayImage turned = apply_orientation(image, turn.orientation);
      ASSERT_TRUE(turned);
      ASSERT_EQ(image_size(turned), turn.upright);
      EXPECT_EQ(image_opacity(turned), opacity);
      int wrong = 0;
      for (int y = 0; y < turn.upright.height; ++y) {
        for (int x = 0; x < turn.upright.width; ++x) {
          const auto [sx, sy] = turn.from(x, y);
          wrong += image_row(turned, y)[x] != (std::uint32_t(sx) << 16 | std::uint32_t(sy));
        }
      }
      EXPECT_EQ(wrong, 0) << "orientation " << turn.orientation;
    }
  }
}

// decode_file only says why; warning is left to the show, once per attempt.
TEST(DecodeFile, SaysWhyWithoutLogging) {
  TempFolder folder;
  const std::pair<std::string, LoadFailure> cases[] = {
      {folder.file("missing.jpg"), LoadFailure::missing},
      {folder.path(), LoadFailure::unreadable},
      {folder.touch("text.jpg", "not a picture"), LoadFailure::not_a_picture},
  };
  for (const auto& [path, why] : cases) {
    const CaughtWarnings warnings;
    const CaughtDebugMessages debug;
    const LoadResult loaded = decode_file(path);
    EXPECT_FALSE(loaded.picture) << path;
    EXPECT_EQ(failure_name(loaded.failure), failure_name(why)) << path;
    EXPECT_TRUE(warnings.messages.empty()) << path;
    EXPECT_TRUE(debug.messages.empty()) << path;
  }
}

TEST(DecodeFile, TruncatedJpegShowsWhatCouldBeDecoded) {
  TempFolder folder;
  const std::string whole = folder.file("whole.jpg");
  ASSERT_TRUE(maker::write_picture(whole, maker::plain_spec(400, 300)));
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string cut = folder.touch("cut.jpg", bytes.substr(0, bytes.size() / 3));
  PictureRef picture = decode_file(cut).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{400, 300}));
}

TEST(DecodeFile, GivesTheUprightSize) {
  TempFolder folder;
  const std::string path = folder.file("p.png");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(30, 20, maker::Format::png)));
  PictureRef picture = decode_file(path).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{30, 20}));
  PictureRef smaller = picture->scaled({15, 10});
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->size(), (Size{15, 10}));
}

}  // namespace
}  // namespace vitrine::testing
