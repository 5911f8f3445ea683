// The program's warning for a picture that gives none.
#include "placement/load_warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "warnings.hpp"

namespace vitrine::testing {
namespace {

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

}  // namespace
}  // namespace vitrine::testing
