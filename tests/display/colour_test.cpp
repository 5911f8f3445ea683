// Colours by profile on the screen: a picture tagged with its own profile, and a monitor
// whose colour manager published a profile for it on the root window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "picture_maker.hpp"
#include "show_fixture.hpp"

// After the others: Xlib's macros (None, Bool, Status) would rename what they declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vitrine::display_test {
namespace {

// An RGB profile with sRGB's primaries and white and linear light.
std::vector<unsigned char> linear_profile() {
  return maker::rgb_icc_profile(1.0);
}

// A grey picture of `level` written by ImageMagick, with `profile` embedded when given.
std::string grey_picture(const PictureFolder& folder, const std::string& name, int level,
                         const std::string& profile = "") {
  const std::string path = folder.file(name);
  const std::string colour = "rgb(" + std::to_string(level) + "," + std::to_string(level) + "," +
                             std::to_string(level) + ")";
  std::string command = "convert -size 300x200 'xc:" + colour + "' -depth 8";
  if (!profile.empty()) command += " -profile '" + profile + "'";
  command += " -quality 100 '" + path + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path;
}

// Sets, or with empty `bytes` removes, a property of the root window.
void set_root_property(XConnection& x, const std::string& name,
                       const std::vector<unsigned char>& bytes) {
  Display* display = x.get();
  const Atom atom = XInternAtom(display, name.c_str(), False);
  if (bytes.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), atom);
  } else {
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                    bytes.data(), static_cast<int>(bytes.size()));
  }
  XSync(display, False);
}

// Removes the monitors' profiles when the test ends, whatever happens.
class RootProfiles {
 public:
  explicit RootProfiles(XConnection& x) : m_x(x) {}
  ~RootProfiles() {
    set_root_property(m_x, "_ICC_PROFILE", {});
    set_root_property(m_x, "_ICC_PROFILE_1", {});
  }

 private:
  XConnection& m_x;
};

TEST(Colour, APictureTaggedLinearShowsItsMidGreyAsSrgbDoes) {
  PictureFolder folder;
  const std::vector<unsigned char> icc = linear_profile();
  const std::string icc_path = folder.file("linear.icc");
  std::ofstream(icc_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
  const std::string tagged = grey_picture(folder, "tagged.jpg", 128, icc_path);
  ASSERT_FALSE(tagged.empty());
  RunningShow show({tagged});
  // Small enough for both monitors: it goes to the smaller, the portrait one.
  const Rect portrait = show.monitors().at(1);
  Rgb centre;
  EXPECT_TRUE(wait_until(
      [&] {
        centre = show.x().pixel(portrait.x + portrait.width / 2, portrait.y + portrait.height / 2);
        return near(centre, {188, 188, 188}, 4);
      },
      std::chrono::seconds(20)))
      << "the centre shows " << centre;
}

TEST(Colour, EachMonitorGetsItsOwnProfilesColours) {
  XConnection x;
  RootProfiles restore(x);
  // The second monitor (the portrait one) shows linear light; the first has no profile.
  set_root_property(x, "_ICC_PROFILE_1", linear_profile());
  PictureFolder folder;
  const std::string grey = grey_picture(folder, "grey.png", 188);
  ASSERT_FALSE(grey.empty());
  // Mode 2: the small picture on both monitors at once, each copy for its own.
  RunningShow show({"--mode=2", grey});
  Rgb first;
  Rgb second;
  const Rect wide = show.monitors().at(0);
  const Rect portrait = show.monitors().at(1);
  EXPECT_TRUE(wait_until(
      [&] {
        first = show.x().pixel(wide.x + wide.width / 2, wide.y + wide.height / 2);
        second = show.x().pixel(portrait.x + portrait.width / 2, portrait.y + portrait.height / 2);
        return near(first, {188, 188, 188}, 4) && near(second, {128, 128, 128}, 4);
      },
      std::chrono::seconds(20)))
      << "first monitor " << first << ", second " << second;
}

}  // namespace
}  // namespace vitrine::display_test
