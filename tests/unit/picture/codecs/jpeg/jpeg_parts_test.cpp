// A JPEG decoded in two parts at once, by two decoders of the same file: every pixel the
// same as one decoder gives, for every kind of JPEG that is one scan, at every scale,
// wherever the parts meet, whole and scaled as the rows come; and a large photo, which
// the program decodes so, the same as before.
#include "picture/codecs/jpeg/jpeg_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/codecs/decode_scale.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/codecs/jpeg/jpeg_decoder.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/image_scaling.hpp"
#include "picture/pixels/orientation.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const maker::PictureSpec& spec) {
  const std::optional<std::string> file = maker::encode_picture(spec);
  if (!file) return {};
  return Bytes(file->begin(), file->end());
}

struct Kind {
  const char* name;
  void (*adjust)(maker::PictureSpec&);
};

// Every subsampling, the colour spaces, arithmetic coding and restart markers. 4:2:0 and
// 4:2:2 at full scale are the cases where libjpeg's upsampling reads the rows around each.
const Kind kinds[] = {
    {"4:2:0", [](maker::PictureSpec&) {}},
    {"4:2:2", [](maker::PictureSpec& s) { s.jpeg_chroma_down = 1; }},
    {"4:4:4",
     [](maker::PictureSpec& s) {
       s.jpeg_chroma_across = 1;
       s.jpeg_chroma_down = 1;
     }},
    {"4:4:0",
     [](maker::PictureSpec& s) {
       s.jpeg_chroma_across = 1;
       s.jpeg_chroma_down = 2;
     }},
    {"grey", [](maker::PictureSpec& s) { s.jpeg_colour = maker::JpegColour::grey; }},
    {"cmyk", [](maker::PictureSpec& s) { s.jpeg_colour = maker::JpegColour::cmyk; }},
    {"ycck", [](maker::PictureSpec& s) { s.jpeg_colour = maker::JpegColour::ycck; }},
    {"arithmetic", [](maker::PictureSpec& s) { s.jpeg_coding = maker::JpegCoding::arithmetic; }},
    {"restart markers", [](maker::PictureSpec& s) { s.jpeg_restart_rows = 1; }},
};

maker::PictureSpec photo(int width, int height) {
  maker::PictureSpec spec = maker::plain_spec(width, height);
  spec.style = maker::Style::photo;
  return spec;
}

// A decoder with its output started at `eighths`.
std::unique_ptr<JpegDecoder> started(std::unique_ptr<JpegDecoder> decoder, int eighths) {
  if (!decoder || !decoder->read_header() || !decoder->output_size(eighths) ||
      !decoder->start_rows(eighths))
    return nullptr;
  return decoder;
}

// The picture as one decoder gives it.
DisplayImage in_one(const Bytes& bytes, int eighths) {
  JpegDecoder decoder(bytes);
  if (!decoder.read_header()) return nullptr;
  return decoder.decode(eighths);
}

// A smaller size that the rows scale to as they come.
Size scaled_size(Size decoded) {
  return {std::max(1, decoded.width * 2 / 3), std::max(1, decoded.height * 2 / 3)};
}

TEST(JpegParts, GiveEveryPixelOneDecoderGives) {
  for (const Kind& kind : kinds) {
    maker::PictureSpec spec = photo(301, 203);
    kind.adjust(spec);
    const Bytes bytes = encoded(spec);
    ASSERT_FALSE(bytes.empty()) << kind.name;
    for (const int eighths : {1, 3, 4, 8}) {
      const DisplayImage whole = in_one(bytes, eighths);
      ASSERT_TRUE(whole) << kind.name;
      const Size decoded = image_size(whole);
      const Size target = scaled_size(decoded);
      const Size nearly{decoded.width - 1, decoded.height - 1};
      const DisplayImage scaled = scale_image(whole, target);
      const DisplayImage scaled_nearly = scale_image(whole, nearly);
      ASSERT_TRUE(scaled && scaled_nearly);
      // At the first row, at an odd row, near the middle and the last row.
      for (const int first :
           {1, decoded.height / 2 - 1, decoded.height * 7 / 10, decoded.height - 1}) {
        const std::string where = std::string(kind.name) + " at " + std::to_string(eighths) +
                                  "/8, lower part from row " + std::to_string(first);
        {
          const std::unique_ptr<JpegDecoder> upper =
              started(std::make_unique<JpegDecoder>(bytes), eighths);
          ASSERT_TRUE(upper) << where;
          const std::unique_ptr<JpegDecoder> lower = started(upper->twin(), eighths);
          ASSERT_TRUE(lower) << where;
          WholeImageRows rows(decoded, Opacity::opaque);
          ASSERT_EQ(read_in_parts(*upper, *lower, decoded, first, rows), std::nullopt) << where;
          EXPECT_EQ(max_difference(rows.image().get(), whole.get()), 0) << where;
        }
        if (!ScaledRows::can_scale(decoded, target) || !ScaledRows::can_scale(decoded, nearly))
          continue;
        const std::unique_ptr<JpegDecoder> upper =
            started(std::make_unique<JpegDecoder>(bytes), eighths);
        const std::unique_ptr<JpegDecoder> lower = started(upper->twin(), eighths);
        ASSERT_TRUE(lower) << where;
        ScaledRows rows(decoded, Opacity::opaque, {target, nearly}, jpeg_rows_at_once);
        ASSERT_EQ(read_in_parts(*upper, *lower, decoded, first, rows), std::nullopt) << where;
        const std::vector<DisplayImage> made = rows.images();
        ASSERT_EQ(made.size(), 2u) << where;
        EXPECT_EQ(max_difference(made[0].get(), scaled.get()), 0) << where;
        EXPECT_EQ(max_difference(made[1].get(), scaled_nearly.get()), 0) << where;
      }
    }
  }
}

// A file that ends early shows grey below where its data ends, in both parts alike; a
// second decoder reading a file reads it on its own, from the start.
TEST(JpegParts, FileEndingEarlyAndFilesReadTwice) {
  const Bytes bytes = encoded(photo(640, 480));
  ASSERT_FALSE(bytes.empty());
  const Bytes cut(bytes.begin(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 6 / 10));
  TempFolder folder;
  const std::string path = folder.file("cut.jpg");
  {
    const std::string content(cut.begin(), cut.end());
    folder.touch("cut.jpg", content);
  }
  const DisplayImage whole = in_one(cut, 8);
  ASSERT_TRUE(whole);
  const Size decoded = image_size(whole);

  for (const bool from_file : {false, true}) {
    Expected<FileReader, FileError> file = FileReader::open(path, 1 << 20);
    ASSERT_TRUE(file);
    std::uint8_t head_bytes[16];
    const Expected<std::size_t, FileError> head_size = file->read(head_bytes);
    ASSERT_TRUE(head_size);
    const std::span<const std::uint8_t> head(head_bytes, *head_size);
    const std::unique_ptr<JpegDecoder> upper = started(
        from_file ? std::make_unique<JpegDecoder>(*file, head) : std::make_unique<JpegDecoder>(cut),
        8);
    ASSERT_TRUE(upper);
    const std::unique_ptr<JpegDecoder> lower = started(upper->twin(), 8);
    ASSERT_TRUE(lower);
    WholeImageRows rows(decoded, Opacity::opaque);
    ASSERT_EQ(read_in_parts(*upper, *lower, decoded, decoded.height / 3, rows), std::nullopt);
    EXPECT_EQ(max_difference(rows.image().get(), whole.get()), 0) << from_file;
    EXPECT_EQ(lower->own_read_error(), std::nullopt);
  }
}

// A file rewritten in place after the first decoder read its header: the second decoder
// reads another picture, which must not be read as the lower part of the first.
TEST(JpegParts, ASecondDecoderOfAFileRewrittenSinceDoesNotMatch) {
  TempFolder folder;
  const Bytes first_picture = encoded(photo(300, 200));
  const std::string path =
      folder.touch("photo.jpg", std::string(first_picture.begin(), first_picture.end()));
  Expected<FileReader, FileError> file = FileReader::open(path, 1 << 20);
  ASSERT_TRUE(file);
  JpegDecoder decoder(*file, {});
  ASSERT_TRUE(decoder.read_header());
  ASSERT_TRUE(decoder.output_size(8));

  const std::unique_ptr<JpegDecoder> same = decoder.twin();
  ASSERT_TRUE(same && same->read_header() && same->output_size(8));
  EXPECT_TRUE(same->same_output(decoder));

  for (const auto& [name, adjust] :
       std::vector<std::pair<const char*, void (*)(maker::PictureSpec&)>>{
           {"wider", [](maker::PictureSpec& s) { s.width = 400; }},
           {"shorter", [](maker::PictureSpec& s) { s.height = 100; }},
           {"cmyk", [](maker::PictureSpec& s) { s.jpeg_colour = maker::JpegColour::cmyk; }},
           {"progressive",
            [](maker::PictureSpec& s) { s.jpeg_coding = maker::JpegCoding::progressive; }},
       }) {
    maker::PictureSpec spec = photo(300, 200);
    adjust(spec);
    const Bytes other = encoded(spec);
    folder.touch("photo.jpg", std::string(other.begin(), other.end()));  // the same file
    const std::unique_ptr<JpegDecoder> twin = decoder.twin();
    ASSERT_TRUE(twin && twin->read_header() && twin->output_size(8)) << name;
    EXPECT_FALSE(twin->same_output(decoder)) << name;
  }
}

// A photo large enough for two decoders: the same picture as decoding it whole with one
// and scaling it, upright and turned.
TEST(JpegParts, LargePhotoShowsAsBefore) {
  TempFolder folder;
  for (const int orientation : {1, 6}) {
    maker::PictureSpec spec = photo(2600, 1600);
    spec.exif_orientation = orientation;
    const std::string path = folder.file("large" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(maker::write_picture(path, spec));
    const Bytes bytes = read_file(path);
    JpegDecoder decoder(bytes);
    ASSERT_TRUE(decoder.read_header());
    const Size upright = upright_size(decoder.stored_size(), orientation);
    const Size shown{upright.width * 2 / 5, upright.height * 2 / 5};
    const int eighths =
        jpeg_scale_eighths(decoder.stored_size(), orientation, std::vector<Size>{shown});
    const DisplayImage before =
        scale_image(apply_orientation(decoder.decode(eighths), orientation), shown);
    ASSERT_TRUE(before);

    const PictureRef picture =
        decode_file(path, [&](Size) { return std::vector<ShownSize>{ShownSize{shown}}; }).picture;
    ASSERT_TRUE(picture) << orientation;
    const PictureRef fitted = picture->scaled(shown);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(max_difference(fitted->display_image().get(), before.get()), 0) << orientation;
  }
}

}  // namespace
}  // namespace vitrine::testing
