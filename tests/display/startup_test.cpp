// Start-up on the virtual display: one window per monitor, the first picture, the
// options windows, and the program's messages.
#include <gtest/gtest.h>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

TEST(Startup, OneWindowCoversEachMonitorAndTheFirstPictureIsShown) {
  PictureFolder folder;
  folder.add("wide.jpg", 4000, 3000);
  RunningShow show({folder.path().string()});
  const auto windows = show.monitor_windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(show.wait_for_shown(folder, {"wide.jpg", ""}));
  // The options windows start hidden.
  EXPECT_TRUE(show.windows_titled("Options").empty());
}

}  // namespace
}  // namespace vitrine::display_test
