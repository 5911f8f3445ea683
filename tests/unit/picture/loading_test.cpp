// Decoding picture files and turning them upright.
#include "picture/loading.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "picture/orientation.hpp"
#include "picture/pixbuf_picture.hpp"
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
  GRef<GdkPixbuf> loaded =
      GRef<GdkPixbuf>::retain(static_cast<const PixbufPicture&>(*picture).pixbuf());
  const int w = gdk_pixbuf_get_width(loaded.get());
  const int h = gdk_pixbuf_get_height(loaded.get());
  EXPECT_EQ(std::make_pair(w, h),
            c.turned_sideways ? std::make_pair(240, 400) : std::make_pair(400, 240));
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

GRef<GdkPixbuf> blank(int width, int height) {
  return GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
}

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

TEST(ApplyOrientation, SharesThePictureWhenNoTurnIsNeeded) {
  GRef<GdkPixbuf> pixbuf = blank(4, 2);
  for (int orientation : {0, 1, 2, 4, 5, 7, 9, -1}) {
    GRef<GdkPixbuf> upright = apply_orientation(pixbuf.get(), orientation);
    EXPECT_EQ(upright.get(), pixbuf.get());
  }
  GRef<GdkPixbuf> turned = apply_orientation(pixbuf.get(), 6);
  EXPECT_NE(turned.get(), pixbuf.get());
  EXPECT_EQ(gdk_pixbuf_get_width(turned.get()), 2);
}

// Each failed attempt gives the program's one warning with the path, exactly, and a debug
// message beside it naming the path and the reason.
TEST(WarnUnloadable, WarnsOnceWithThePathAndNamesTheReasonInDebug) {
  const std::pair<LoadFailure, const char*> reasons[] = {
      {LoadFailure::missing, "missing"},
      {LoadFailure::unreadable, "unreadable"},
      {LoadFailure::not_a_picture, "not_a_picture"},
      {LoadFailure::too_large, "too_large"},
      {LoadFailure::timed_out, "timed_out"},
      {LoadFailure::decoder_error, "decoder_error"},
  };
  const std::string path = "/pictures/holiday 2019/beach.jpg";
  for (const auto& [why, name] : reasons) {
    const CaughtWarnings warnings;
    const CaughtDebugMessages debug;
    warn_unloadable(path, why);
    EXPECT_EQ(warnings.messages,
              (std::vector<std::string>{"Failed to load image from new pixbuf respect exif func: " +
                                        path}));
    ASSERT_EQ(debug.messages.size(), 1u) << name;
    EXPECT_NE(debug.messages[0].find(path), std::string::npos) << debug.messages[0];
    EXPECT_NE(debug.messages[0].find(name), std::string::npos) << debug.messages[0];
  }
}

// The loader only says why; warning is left to the show, once per attempt.
TEST(LoadPicture, SaysWhyWithoutLogging) {
  TempFolder folder;
  const std::pair<std::string, LoadFailure> cases[] = {
      {folder.file("missing.jpg"), LoadFailure::missing},
      {folder.path(), LoadFailure::unreadable},
      {folder.touch("text.jpg", "not a picture"), LoadFailure::not_a_picture},
  };
  for (const auto& [path, why] : cases) {
    const CaughtWarnings warnings;
    const CaughtDebugMessages debug;
    const LoadResult loaded = load_picture(path);
    EXPECT_FALSE(loaded.picture) << path;
    EXPECT_EQ(failure_name(loaded.failure), failure_name(why)) << path;
    EXPECT_TRUE(warnings.messages.empty()) << path;
    EXPECT_TRUE(debug.messages.empty()) << path;
  }
}

TEST(LoadPicture, TruncatedJpegShowsWhatCouldBeDecoded) {
  TempFolder folder;
  const std::string whole = folder.file("whole.jpg");
  ASSERT_TRUE(maker::write_picture(whole, maker::plain_spec(400, 300)));
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string cut = folder.touch("cut.jpg", bytes.substr(0, bytes.size() / 3));
  PictureRef picture = load_picture(cut).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{400, 300}));
}

TEST(LoadPicture, GivesTheUprightSize) {
  TempFolder folder;
  const std::string path = folder.file("p.png");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(30, 20, maker::Format::png)));
  PictureRef picture = load_picture(path).picture;
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{30, 20}));
  PictureRef smaller = picture->scaled({15, 10});
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->size(), (Size{15, 10}));
}

}  // namespace
}  // namespace vitrine::testing
