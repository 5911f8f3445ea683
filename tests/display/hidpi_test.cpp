// A desktop at scale 2 (GDK_SCALE=2, as a 4K monitor at 200 %): pictures are measured,
// placed and drawn in device pixels, one picture pixel on one pixel of the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

const Rgb black{0, 0, 0};
const Rgb white{255, 255, 255};

// A PNG of `width` × `height` with one-pixel columns, black on even ones and white on odd
// ones: any resampling on its way to the screen turns them grey.
std::string write_stripes(const PictureFolder& folder, const std::string& name, int width,
                          int height) {
  const std::string raw = folder.file(name + ".ppm");
  {
    std::ofstream out(raw, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::string row;
    for (int x = 0; x < width; ++x) row.append(3, x % 2 ? '\xff' : '\0');
    for (int y = 0; y < height; ++y) out << row;
  }
  const std::string png = folder.file(name + ".png");
  const std::string command = "convert '" + raw + "' '" + png + "' && rm '" + raw + "'";
  if (std::system(command.c_str()) != 0) return {};
  return png;
}

// The share of pixels of a band of rows across `area` that hold their column's stripe.
double crisp_share(XConnection& x, const Rect& area) {
  const Image band = x.grab({area.x, area.y + area.height / 2 - 4, area.width, 8});
  int crisp = 0;
  for (int row = 0; row < band.height(); ++row)
    for (int column = 0; column < band.width(); ++column)
      crisp += near(band.pixel(column, row), (area.x + column) % 2 ? white : black, 24);
  return static_cast<double>(crisp) / (band.width() * band.height());
}

// The program on the test's display as a desktop at scale 2 runs it.
ProgramOptions at_scale_two() {
  ProgramOptions options;
  options.env["GDK_SCALE"] = "2";
  return options;
}

TEST(HiDpi, OnePixelStripesOfTheMonitorsSizeArriveCrisp) {
  PictureFolder folder;
  // The wide monitor is 2560 × 1440 device pixels: at scale 2, 1280 × 720 logical ones.
  const std::string stripes = write_stripes(folder, "stripes", 2560, 1440);
  ASSERT_FALSE(stripes.empty());
  RunningShow show({stripes}, at_scale_two());
  const Rect wide = show.monitors().at(0);
  ASSERT_EQ(wide.width, 2560);
  // Whole on the wide monitor, which it fits to the pixel, drawn pixel for pixel.
  double share = 0;
  EXPECT_TRUE(wait_until([&] { return (share = crisp_share(show.x(), wide)) > 0.99; },
                         std::chrono::seconds(20)))
      << "share of crisp pixels: " << share;
}

TEST(HiDpi, AtFullSizeOnePicturePixelIsOneScreenPixel) {
  PictureFolder folder;
  // Wider than any monitor: shrunk to the wide one first, whole with R.
  const std::string stripes = write_stripes(folder, "wide-stripes", 4000, 1440);
  ASSERT_FALSE(stripes.empty());
  RunningShow show({stripes}, at_scale_two());
  const Rect wide = show.monitors().at(0);
  // Shrunk, the stripes blur: 4000 columns on 2560.
  ASSERT_TRUE(
      wait_until([&] { return crisp_share(show.x(), wide) < 0.9; }, std::chrono::seconds(20)));
  show.x().key("r");
  double share = 0;
  EXPECT_TRUE(wait_until([&] { return (share = crisp_share(show.x(), wide)) > 0.99; },
                         std::chrono::seconds(20)))
      << "share of crisp pixels at full size: " << share;
}

}  // namespace
}  // namespace vitrine::display_test
