// Files that give no picture: whatever the reason, the show writes its one warning for
// each failed attempt, with the reason in a debug message beside it, and goes on.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "picture/codecs/plain_decoding.hpp"
#include "fakes.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/loading/loading_service.hpp"
#include "picture_maker.hpp"
#include "temp_folder.hpp"
#include "warnings.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

std::string warning_for(const std::string& path) {
  return "Failed to load image from new pixbuf respect exif func: " + path;
}

// How many of `messages` name `reason` as why `path` gave no picture.
int reasons_given(const std::vector<std::string>& messages, const std::string& path,
                  const char* reason) {
  int found = 0;
  for (const std::string& message : messages)
    if (message.find(path) != std::string::npos &&
        message.find(std::string(": ") + reason) == message.size() - std::strlen(reason) - 2)
      ++found;
  return found;
}

struct FailureCase {
  const char* name;
  // Makes the file in `folder` and returns its path.
  std::function<std::string(const TempFolder& folder)> make;
  const char* reason;
};

std::string cut_inside_header(const TempFolder& folder) {
  const std::string whole = folder.file("whole.jpg");
  maker::write_picture(whole, maker::plain_spec(400, 300));
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return folder.touch("cut.jpg", bytes.substr(0, 40));
}

const FailureCase failure_cases[] = {
    {"Missing", [](const TempFolder& folder) { return folder.file("missing.jpg"); }, "missing"},
    {"NotAPlainFile",
     [](const TempFolder& folder) {
       const std::string path = folder.file("fifo.jpg");
       mkfifo(path.c_str(), 0600);
       return path;
     },
     "unreadable"},
    {"Text", [](const TempFolder& folder) { return folder.touch("text.jpg", "not a picture"); },
     "not_a_picture"},
    {"OversizedHeader",
     [](const TempFolder& folder) {
       // A PNG header promising 100000 × 100000 pixels and nothing after it.
       return folder.touch(
           "huge.png",
           std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0",
                       29));
     },
     "too_large"},
    {"CutInsideItsHeader", cut_inside_header, "decoder_error"},
};

class LoadFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailures, EachAttemptWarnsOnceAndSaysWhy) {
  TempFolder folder;
  const std::string path = GetParam().make(folder);
  FakeScheduler scheduler;
  Show show(decode_file, scheduler);
  show.add_monitor(std::make_unique<FakeSurface>(Size{1920, 1080}), {1920, 1080});
  show.set_list({path});
  CaughtWarnings warnings;
  CaughtDebugMessages debug;
  show.advance(Direction::forward);
  EXPECT_EQ(warnings.messages, std::vector<std::string>{warning_for(path)});
  EXPECT_EQ(reasons_given(debug.messages, path, GetParam().reason), 1)
      << "debug messages: " << ::testing::PrintToString(debug.messages);
  // Another attempt, another warning; the screen keeps what it showed.
  show.advance(Direction::forward);
  EXPECT_EQ(warnings.messages.size(), 2u);
  EXPECT_EQ(static_cast<FakeSurface&>(*show.slots().at(0).surface).present_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadFailures, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFailures, AReadThatStallsTimesOutWithOneWarning) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened_changed;
    bool opened = false;
  };
  auto gate = std::make_shared<Gate>();
  LoadingService::Settings settings;
  settings.give_up_after = 300ms;
  const LoadingService::Decode stalling =
      decode_here([gate](const std::string&, const ShownSizes&) {
        std::unique_lock lock(gate->mutex);
        gate->opened_changed.wait_for(lock, 30s, [&] { return gate->opened; });
        return LoadResult::failed(LoadFailure::unreadable);
      });
  TempFolder folder;
  const std::string path = folder.touch("stalls.jpg", "bytes that never come");
  FakeScheduler scheduler;
  Show show(std::make_unique<LoadingService>(stalling, reuse_when_covered, settings), scheduler);
  show.add_monitor(std::make_unique<FakeSurface>(Size{1920, 1080}), {1920, 1080});
  show.set_list({path});
  CaughtWarnings warnings;
  CaughtDebugMessages debug;
  show.advance(Direction::forward);
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (show.step_pending() && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  EXPECT_FALSE(show.step_pending());
  EXPECT_EQ(warnings.messages, std::vector<std::string>{warning_for(path)});
  EXPECT_EQ(reasons_given(debug.messages, path, "timed_out"), 1);
  {
    std::lock_guard lock(gate->mutex);
    gate->opened = true;
  }
  gate->opened_changed.notify_all();
}

// In a followed folder a file may fail only because it has just left, which is no fault.
// Asking the file system is left to a worker: the step goes on at once, and the warning
// comes from the event loop once the answer is there.
TEST(LoadFailures, InAFollowedFolderTheWarningFollowsTheLookAndAFileThatLeftGetsNone) {
  TempFolder folder;
  const std::string broken = folder.touch("broken.jpg", "not a picture");
  const std::string leaving = folder.touch("leaving.jpg", "not a picture either");
  FakeScheduler scheduler;
  Show show(decode_file, scheduler);
  show.set_follow_folders(true);
  show.set_folder_reading(Order::name, false);
  show.add_monitor(std::make_unique<FakeSurface>(Size{1920, 1080}), {1920, 1080});
  CaughtWarnings warnings;
  const auto run_until = [](const std::function<bool()>& done) {
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    return done();
  };
  show.read_start_path(folder.path());
  ASSERT_TRUE(run_until([&] { return !warnings.messages.empty(); }));
  EXPECT_EQ(warnings.messages, std::vector<std::string>{warning_for(broken)});

  // The watch has not told of the removal yet: the next step still tries the file.
  std::filesystem::remove(leaving);
  show.advance(Direction::forward);
  ASSERT_EQ(*show.catalogue().cursor_path(), leaving);
  show.advance(Direction::forward);
  ASSERT_EQ(*show.catalogue().cursor_path(), broken);
  EXPECT_EQ(warnings.messages.size(), 1u) << "a step waited for the file system";

  // The answers come in the order asked: once the broken file's is there, the other's was.
  ASSERT_TRUE(run_until([&] { return warnings.messages.size() >= 2; }));
  EXPECT_EQ(warnings.messages,
            (std::vector<std::string>{warning_for(broken), warning_for(broken)}));
}

}  // namespace
}  // namespace vitrine::testing
