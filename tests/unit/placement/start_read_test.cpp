// A start path read while the show goes on: steps go on with the list of now until the
// read answers, whatever replaces the list meanwhile wins over the read, and a read that
// gets no further is given up with the warning for a picture that timed out while the
// show keeps its list.
#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "controls/drop.hpp"
#include "fakes.hpp"
#include "picture/loading/loading_service.hpp"
#include "picture_maker.hpp"
#include "temp_folder.hpp"
#include "warnings.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

// Every path is a picture of 800x600, decoded on the spot. A read of the standing folder
// stands still once it has its list, when it asks for its first picture ahead of time, as
// a read stands still on storage that stops answering, until the test lets it go.
class StandingSource final : public PictureSource {
 public:
  explicit StandingSource(std::string standing) : m_standing(std::move(standing) + "/") {}

  PendingFetch fetch(const std::string& path, ShownSizes, Delivery deliver) override {
    deliver(LoadResult::of(std::make_shared<FakePicture>(path, Size{800, 600})));
    return {};
  }
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return vitrine::reads_as_picture(path, formats);
  }
  void preload(const std::string& path, ShownSizes) override {
    if (!path.starts_with(m_standing)) return;
    std::unique_lock lock(m_mutex);
    m_held = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
    m_gone_on = true;
    m_changed.notify_all();
  }

  bool held() {
    std::lock_guard lock(m_mutex);
    return m_held;
  }
  // Lets the standing read go on, and waits until it has.
  void release() {
    std::unique_lock lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_gone_on; });
  }

 private:
  const std::string m_standing;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
  bool m_gone_on = false;
};

class StartRead : public ::testing::Test {
 protected:
  StartRead()
      : source(new StandingSource(standing.path())),
        show(std::unique_ptr<PictureSource>(source), scheduler) {
    standing.touch("standing.jpg");
    other.touch("other.jpg");
    show.add_monitor(std::make_unique<FakeSurface>(Size{1920, 1080}), {1920, 1080});
    show.set_follow_folders(true);
    show.set_list({"old.jpg"});
  }

  std::string shown() const {
    return name_of(static_cast<const FakeSurface&>(*show.slots().at(0).surface).shown);
  }
  std::vector<std::string> list() const {
    std::vector<std::string> paths;
    const ImageList& image_list = show.catalogue().image_list;
    for (Position position = 0; position < image_list.positions(); ++position)
      if (!image_list.removed(position)) paths.push_back(image_list.path(position));
    return paths;
  }

  // Starts reading the standing folder and runs the loop (which watches its folder) until
  // the read stands still.
  void read_standing_folder() {
    show.read_start_path(standing.path(),
                         std::vector<SlotShape>{{{1920, 1080}, {1920, 1080}, true, nullptr}});
    while (!source->held()) g_main_context_iteration(nullptr, FALSE);
  }
  // Lets the standing read answer, and runs the loop until its answer has been dealt with.
  void release_standing_read() {
    source->release();
    while (!g_main_context_pending(nullptr)) std::this_thread::yield();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
  void run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  void run_until_shown(const std::string& name) {
    run_until([&] { return shown() == name; });
  }

  TempFolder standing;
  TempFolder other;
  FakeScheduler scheduler;
  StandingSource* source;
  Show show;
};

TEST_F(StartRead, StepsGoOnWithTheListOfNowUntilTheReadAnswers) {
  read_standing_folder();
  show.step(Direction::forward);
  EXPECT_EQ(shown(), "old.jpg");
  show.step(Direction::forward);
  EXPECT_EQ(shown(), "old.jpg");
  EXPECT_EQ(list(), std::vector<std::string>{"old.jpg"});
  source->release();
  run_until_shown(standing.file("standing.jpg"));
  EXPECT_EQ(shown(), standing.file("standing.jpg"));
  EXPECT_EQ(list(), std::vector<std::string>{standing.file("standing.jpg")});
  EXPECT_TRUE(show.timer_running());
}

TEST_F(StartRead, TheFolderOfTheListOfNowIsFollowedUntilTheReadAnswers) {
  show.read_start_path(other.path());
  run_until_shown(other.file("other.jpg"));
  read_standing_folder();
  const std::string arrived = other.file("arrived.jpg");
  ASSERT_TRUE(maker::write_picture(arrived, maker::plain_spec(40, 30)));
  const std::vector<std::string> with_arrived = {other.file("other.jpg"), arrived};
  run_until([&] { return list() == with_arrived; });
  EXPECT_EQ(list(), with_arrived);
  source->release();
  run_until_shown(standing.file("standing.jpg"));
  EXPECT_EQ(list(), std::vector<std::string>{standing.file("standing.jpg")});
}

// What replaces the list while the standing folder is read, and what it shows.
struct Replacement {
  const char* name;
  std::function<void(Show& show, const TempFolder& other)> replace;
  std::function<std::string(const TempFolder& other)> shown;
};

void PrintTo(const Replacement& replacement, std::ostream* out) {
  *out << replacement.name;
}

class ReadReplaced : public StartRead, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ReadReplaced, TheReadStillRunningCountsNoMore) {
  read_standing_folder();
  GetParam().replace(show, other);
  const std::string expected = GetParam().shown(other);
  run_until_shown(expected);
  ASSERT_EQ(shown(), expected);
  // The standing read answers late, and is dropped.
  release_standing_read();
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(list(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    StartRead, ReadReplaced,
    ::testing::Values(
        Replacement{"ALaterRead",
                    [](Show& show, const TempFolder& other) { show.read_start_path(other.path()); },
                    [](const TempFolder& other) { return other.file("other.jpg"); }},
        Replacement{"ADrop",
                    [](Show& show, const TempFolder&) { drop_files(show, {"dropped.jpg"}); },
                    [](const TempFolder&) { return std::string("dropped.jpg"); }}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

TEST_F(StartRead, AReadThatGetsNoFurtherIsGivenUpAfterTheWaitAndTheShowKeepsItsList) {
  CaughtWarnings warnings;
  read_standing_folder();
  const std::chrono::milliseconds wait = LoadingService::Settings{}.give_up_after;
  scheduler.advance_time(wait - 1s);
  EXPECT_TRUE(warnings.messages.empty());
  scheduler.advance_time(2s);
  EXPECT_EQ(warnings.messages,
            std::vector<std::string>{"Failed to load image from new pixbuf respect exif func: " +
                                     standing.path()});
  show.step(Direction::forward);
  EXPECT_EQ(shown(), "old.jpg");
  release_standing_read();
  EXPECT_EQ(shown(), "old.jpg");
  EXPECT_EQ(list(), std::vector<std::string>{"old.jpg"});
  // A later read is not held up by the one given up.
  show.read_start_path(other.path());
  run_until_shown(other.file("other.jpg"));
  EXPECT_EQ(shown(), other.file("other.jpg"));
  EXPECT_EQ(warnings.messages.size(), 1u);
}

// A later start path that gives nothing (a second start, the show action) leaves the show
// as it is, its list and what it shows, and says why on the standard error stream alone.
TEST_F(StartRead, ALaterPathWithoutPicturesLeavesTheShowAsItIs) {
  show.read_start_path(other.path());
  run_until_shown(other.file("other.jpg"));
  const std::string missing = other.file("no-such-folder");
  ::testing::internal::CaptureStderr();
  show.read_start_path(missing);
  run_until([&] { return !show.reading(); });
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "vitrine: No such folder or picture: " + missing + "\n");
  EXPECT_EQ(list(), std::vector<std::string>{other.file("other.jpg")});
  EXPECT_EQ(shown(), other.file("other.jpg"));
  EXPECT_TRUE(static_cast<const FakeSurface&>(*show.slots().at(0).surface).standing_notice.empty());
  show.step(Direction::forward);
  EXPECT_EQ(shown(), other.file("other.jpg"));
}

}  // namespace
}  // namespace vitrine::testing
