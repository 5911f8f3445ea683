// The files of a followed folder on their way into the show: when each settles, what a
// change or a departure does to one waiting or being checked, and that many take the same
// path as a few.
#include "catalogue/settling_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

class Settling : public ::testing::Test {
 protected:
  // Settles whatever is due at `now`, then hands every settled file to one check.
  Paths settled_at(SettlingFiles::Clock::duration now) {
    while (files.settle(start + now, quiet, 2)) {
    }
    return files.start_check(1000);
  }

  const SettlingFiles::Clock::time_point start{};
  const SettlingFiles::Clock::duration quiet = 1s;
  SettlingFiles files;
};

TEST_F(Settling, FilesTheirWritersFinishedComeFirstThenQuietOnesOldestFirst) {
  files.touch("/f/quiet-old.jpg", false, start);
  files.touch("/f/done-first.jpg", true, start + 100ms);
  files.touch("/f/quiet-new.jpg", false, start + 300ms);
  files.touch("/f/done-second.jpg", true, start + 400ms);
  EXPECT_EQ(settled_at(900ms), (Paths{"/f/done-first.jpg", "/f/done-second.jpg"}));
  EXPECT_EQ(settled_at(1100ms), (Paths{"/f/quiet-old.jpg"}));
  EXPECT_EQ(settled_at(1300ms), (Paths{"/f/quiet-new.jpg"}));
  EXPECT_EQ(files.size(), 0u);
}

TEST_F(Settling, AChangeStartsTheWaitAgainWhereverTheFileIs) {
  // Waiting quietly: the wait starts over.
  files.touch("/f/a.jpg", false, start);
  files.touch("/f/a.jpg", false, start + 800ms);
  EXPECT_EQ(settled_at(1200ms), Paths{});
  // Said done, then written again: quiet again.
  files.touch("/f/b.jpg", true, start + 1200ms);
  files.touch("/f/b.jpg", false, start + 1250ms);
  // Settled and not yet checked: back to waiting.
  files.touch("/f/c.jpg", true, start + 1300ms);
  ASSERT_FALSE(files.settle(start + 1300ms, quiet, 10));
  files.touch("/f/c.jpg", false, start + 1400ms);
  EXPECT_EQ(settled_at(1500ms), Paths{});
  EXPECT_EQ(settled_at(2450ms), (Paths{"/f/a.jpg", "/f/b.jpg", "/f/c.jpg"}));
}

TEST_F(Settling, AFileThatChangesOrLeavesDuringItsCheckDoesNotPass) {
  for (const char* path : {"/f/kept.jpg", "/f/changed.jpg", "/f/gone.jpg", "/f/sub/in.jpg"})
    files.touch(path, true, start);
  const Paths checked = settled_at(0ms);
  ASSERT_EQ(checked.size(), 4u);
  EXPECT_TRUE(files.knows("/f/kept.jpg"));
  files.touch("/f/changed.jpg", false, start + 10ms);
  files.forget("/f/gone.jpg", false);
  files.forget("/f/sub", true);
  EXPECT_EQ(files.end_check(checked, checked), Paths{"/f/kept.jpg"});
  // The changed one waits again; the others are done with.
  EXPECT_TRUE(files.knows("/f/changed.jpg"));
  EXPECT_FALSE(files.knows("/f/kept.jpg"));
  EXPECT_FALSE(files.knows("/f/gone.jpg"));
  EXPECT_EQ(settled_at(1100ms), Paths{"/f/changed.jpg"});
}

TEST_F(Settling, AFolderThatLeavesTakesWhatIsInsideItAndNothingBeside) {
  const Paths paths = {"/f/sub",         "/f/sub/a.jpg",  "/f/sub/deep/b.jpg", "/f/sub-x.jpg",
                       "/f/sub2/c.jpg",  "/f/subway.jpg", "/f/su.jpg",         "/f/sub.jpg",
                       "/f/sub/z/z.jpg", "/f/a.jpg"};
  for (const std::string& path : paths) files.touch(path, true, start);
  files.forget("/f/sub", true);
  EXPECT_EQ(settled_at(0ms), (Paths{"/f/sub-x.jpg", "/f/sub2/c.jpg", "/f/subway.jpg", "/f/su.jpg",
                                    "/f/sub.jpg", "/f/a.jpg"}));
  // A file of that name alone takes nothing else.
  for (const std::string& path : paths) files.touch(path, true, start);
  files.forget("/f/sub", false);
  EXPECT_EQ(files.size(), paths.size() - 1);
  files.forget_all();
  EXPECT_EQ(files.size(), 0u);
  EXPECT_EQ(settled_at(5s), Paths{});
}

TEST_F(Settling, ChecksTakeSettledFilesInTurnAFewAtATime) {
  files.touch("/f/1.jpg", true, start);
  files.touch("/f/2.jpg", true, start);
  files.touch("/f/3.jpg", true, start);
  EXPECT_TRUE(files.settle(start, quiet, 2));
  EXPECT_FALSE(files.settle(start, quiet, 2));
  EXPECT_TRUE(files.has_settled());
  EXPECT_EQ(files.start_check(2), (Paths{"/f/1.jpg", "/f/2.jpg"}));
  EXPECT_EQ(files.start_check(2), Paths{"/f/3.jpg"});
  EXPECT_FALSE(files.has_settled());
}

TEST_F(Settling, AHundredThousandFilesEachSettleAndPassOnce) {
  // Arriving in one go, some of them twice, half of them said done: each passes one check,
  // in the order it settled, and nothing is left over.
  constexpr int count = 100'000;
  const auto name = [](int number) { return "/f/" + std::to_string(number) + ".jpg"; };
  for (int number = 0; number < count; ++number)
    files.touch(name(number), number % 2 == 0, start + std::chrono::microseconds(number));
  for (int number = 0; number < count; number += 10) files.touch(name(number), true, start + 200ms);
  while (files.settle(start + 2s, quiet, 256)) {
  }
  Paths passed;
  while (files.has_settled()) {
    const Paths checked = files.start_check(256);
    for (std::string& path : files.end_check(checked, checked)) passed.push_back(std::move(path));
  }
  ASSERT_EQ(passed.size(), static_cast<std::size_t>(count));
  // Those said done first, then the quiet ones, oldest first.
  EXPECT_EQ(passed.front(), name(2));
  EXPECT_EQ(passed[count / 2 - count / 10 - 1], name(count - 2));
  EXPECT_EQ(passed[count / 2 - count / 10], name(0));
  EXPECT_EQ(passed.back(), name(count - 1));
  EXPECT_EQ(files.size(), 0u);
  EXPECT_FALSE(files.knows(name(0)));
}

}  // namespace
}  // namespace vitrine::testing
