// Start-up on the virtual display: one window per monitor, the first picture, the
// options windows, and the program's messages.
#include <gtest/gtest.h>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

// The fixture has seen one window cover each monitor; what the program shows in them is
// checked here.
TEST(Startup, OneWindowCoversEachMonitorAndTheFirstPictureIsShown) {
  PictureFolder folder;
  folder.add("wide.jpg", 4000, 3000);
  RunningShow show({folder.path().string()});
  EXPECT_TRUE(show.wait_for_shown(folder, {"wide.jpg", ""}));
  // Shrunk to monitor 0's 1440 rows: 1920x1440.
  EXPECT_TRUE(show.wait_for_size(0, folder.colour_of("wide.jpg"), 1920, 1440));
  // The options windows start hidden. Start-up asks for every window it shows before the
  // first picture is drawn, so by now they would be on screen.
  EXPECT_TRUE(show.windows_titled("Options").empty());
}

}  // namespace
}  // namespace vitrine::display_test
