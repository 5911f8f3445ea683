// Decoding on worker threads: delivery on the event loop, order, sharing and keeping.
#include "picture/codecs/plain_decoding.hpp"
#include "picture/loading/loading_service.hpp"

#include "picture/loading/hung_files.hpp"
#include "picture/loading/picture_cache.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "fakes.hpp"
#include "support/guarded.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

// Files hold "WIDTHxHEIGHT"; decoding one gives a fake picture of that size named after
// the text, so a test can tell which content was decoded.
class TextPictures {
 public:
  LoadingService::Decode decode() {
    return decode_here([this](const std::string& path, const ShownSizes&) -> LoadResult {
      {
        std::unique_lock lock(m_mutex);
        decoded.push_back(path);
        m_released.wait(lock, [this] { return !m_held; });
      }
      struct Finished {
        std::atomic<int>& count;
        ~Finished() { ++count; }
      } finished{m_finished};
      std::ifstream file(path);
      std::string text;
      if (!(file >> text)) return LoadResult::failed(LoadFailure::decoder_error);
      Size size;
      char by = 0;
      std::istringstream parse(text);
      if (!(parse >> size.width >> by >> size.height))
        return LoadResult::failed(LoadFailure::decoder_error);
      return LoadResult::of(std::make_shared<FakePicture>(text, size));
    });
  }
  // While held, every decode waits before reading its file.
  void hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void release() {
    {
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_released.notify_all();
  }
  // Decodes that have run to their end.
  int finished() const { return m_finished; }
  std::vector<std::string> decoded_paths() {
    std::lock_guard lock(m_mutex);
    return decoded;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_held = false;
  std::atomic<int> m_finished{0};
  std::vector<std::string> decoded;
};

class Service : public ::testing::Test {
 protected:
  Service() : context(g_main_context_new()) {}
  ~Service() override { g_main_context_unref(context); }

  std::unique_ptr<LoadingService> start(std::size_t threads = 2,
                                        std::size_t cache_bytes = std::size_t{64} << 20,
                                        std::chrono::milliseconds give_up_after = 10s) {
    LoadingService::Settings settings;
    settings.threads = threads;
    settings.cache_bytes = cache_bytes;
    settings.give_up_after = give_up_after;
    return std::make_unique<LoadingService>(pictures.decode(), reuse_when_covered, settings,
                                            context);
  }
  // Runs the test's event loop until `done` holds, for at most five seconds.
  bool run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      g_main_context_iteration(context, FALSE);
      std::this_thread::yield();
    }
    return true;
  }
  // Fetches `path` and runs the loop until it is delivered.
  PictureRef fetch(LoadingService& service, const std::string& path) {
    bool arrived = false;
    PictureRef result;
    const PendingFetch fetching = service.fetch(path, {}, [&](LoadResult loaded) {
      PictureRef picture = loaded.picture;
      result = std::move(picture);
      arrived = true;
    });
    EXPECT_TRUE(run_until([&] { return arrived; }));
    return result;
  }

  GMainContext* context;
  TempFolder folder;
  TextPictures pictures;
};

TEST_F(Service, DeliversOnTheEventLoopNeverBeforeFetchReturns) {
  auto service = start();
  const std::string path = folder.touch("a.jpg", "30x20");
  bool arrived = false;
  PictureRef result;
  const PendingFetch fetching = service->fetch(path, {}, [&](LoadResult loaded) {
    PictureRef picture = loaded.picture;
    result = std::move(picture);
    arrived = true;
  });
  EXPECT_FALSE(arrived);
  ASSERT_TRUE(run_until([&] { return arrived; }));
  EXPECT_EQ(name_of(result), "30x20");
  EXPECT_EQ(fetch(*service, folder.file("missing.jpg")), nullptr);
}

TEST_F(Service, AFileChangedOnDiskIsDecodedAnew) {
  auto service = start();
  const std::string path = folder.touch("a.jpg", "30x20");
  // Fetched rather than preloaded: a fetch joining a decode still under way would get its
  // picture, whatever happened to the file meanwhile.
  EXPECT_EQ(name_of(fetch(*service, path)), "30x20");
  EXPECT_TRUE(service->holds(path));
  folder.touch("a.jpg", "640x480");  // another length: a new identity even within one clock tick
  EXPECT_FALSE(service->holds(path));
  EXPECT_EQ(name_of(fetch(*service, path)), "640x480");
  // Unchanged, it is not decoded again.
  EXPECT_EQ(name_of(fetch(*service, path)), "640x480");
  EXPECT_EQ(pictures.decoded_paths().size(), 2u);
}

TEST_F(Service, APictureAskedForWhileItDecodesIsDecodedOnce) {
  auto service = start();
  const std::string path = folder.touch("a.jpg", "30x20");
  pictures.hold();
  service->preload(path, {});
  int deliveries = 0;
  std::vector<PendingFetch> fetching;
  for (int i = 0; i < 3; ++i)
    fetching.push_back(service->fetch(path, {}, [&](LoadResult) { ++deliveries; }));
  pictures.release();
  ASSERT_TRUE(run_until([&] { return deliveries == 3; }));
  EXPECT_EQ(pictures.decoded_paths().size(), 1u);
}

TEST_F(Service, PicturesAskedForGoAheadOfPreloads) {
  auto service = start(1);
  const std::string first = folder.touch("first.jpg", "1x1");
  pictures.hold();
  const PendingFetch fetching_first = service->fetch(first, {}, [](LoadResult) {});
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
  const std::string later = folder.touch("later.jpg", "2x2");
  const std::string soon = folder.touch("soon.jpg", "3x3");
  const std::string wanted = folder.touch("wanted.jpg", "4x4");
  service->preload(later, {});
  service->preload(soon, {});
  bool arrived = false;
  const PendingFetch fetching_wanted =
      service->fetch(wanted, {}, [&](LoadResult) { arrived = true; });
  // Asked for now: ahead of "later".
  const PendingFetch fetching_soon = service->fetch(soon, {}, [](LoadResult) {});
  pictures.release();
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 4 && arrived; }));
  EXPECT_EQ(pictures.decoded_paths(), (std::vector<std::string>{first, wanted, soon, later}));
}

TEST_F(Service, KeepsOnlyWhatFitsItsBudget) {
  // 30×20 pixels take 2400 bytes: room for one picture, not two.
  auto service = start(1, 4000);
  const std::string a = folder.touch("a.jpg", "30x20");
  const std::string b = folder.touch("b.jpg", "30x20");
  fetch(*service, a);
  EXPECT_TRUE(service->holds(a));
  fetch(*service, b);
  EXPECT_TRUE(service->holds(b));
  EXPECT_FALSE(service->holds(a));
}

TEST_F(Service, NothingArrivesAfterTheServiceIsGone) {
  auto service = start();
  const std::string path = folder.touch("a.jpg", "30x20");
  pictures.hold();
  bool arrived = false;
  const PendingFetch fetching = service->fetch(path, {}, [&](LoadResult) { arrived = true; });
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
  pictures.release();
  service.reset();
  // A worker still busy when the service went ends on its own; let it, before the test's
  // pictures and loop go.
  ASSERT_TRUE(run_until([&] { return pictures.finished() == 1; }));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(context, FALSE);
  EXPECT_FALSE(arrived);
}

TEST_F(Service, APictureThatTakesTooLongGivesNothingAndItsWorkerIsReplaced) {
  auto service = start(1, std::size_t{64} << 20, 200ms);
  const std::string stuck = folder.touch("stuck.jpg", "30x20");
  pictures.hold();
  bool gave_up = false;
  PictureRef result = std::make_shared<FakePicture>("placeholder", Size{1, 1});
  const PendingFetch fetching_stuck = service->fetch(stuck, {}, [&](LoadResult loaded) {
    PictureRef picture = loaded.picture;
    result = std::move(picture);
    gave_up = true;
  });
  ASSERT_TRUE(run_until([&] { return gave_up; }));
  EXPECT_EQ(result, nullptr);
  // The one worker is still stuck; the next picture is decoded by its replacement. Let the
  // stuck one go only once the other is under way, and both finish.
  const std::string next = folder.touch("next.jpg", "40x30");
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
  PictureRef second;
  bool arrived = false;
  const PendingFetch fetching_next = service->fetch(next, {}, [&](LoadResult loaded) {
    PictureRef picture = loaded.picture;
    second = std::move(picture);
    arrived = true;
  });
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 2; }));
  pictures.release();
  ASSERT_TRUE(run_until([&] { return arrived && pictures.finished() == 2; }));
  EXPECT_EQ(name_of(second), "40x30");
}

TEST_F(Service, StopsAtOnceWhileAWorkerIsStuck) {
  auto service = start(1);
  const std::string stuck = folder.touch("stuck.jpg", "30x20");
  pictures.hold();
  const PendingFetch fetching = service->fetch(stuck, {}, [](LoadResult) {});
  ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  pictures.release();
  // The worker left to itself ends on its own once its file answers.
  EXPECT_TRUE(run_until([&] { return pictures.finished() == 1; }));
}

// Where a fetch of "dropped.jpg" stands when its handle is dropped, with one worker.
enum class Standing {
  queued,            // behind another file, no worker has it yet
  queued_preloaded,  // the same, and it was preloaded too
  queued_shared,     // the same, and another fetch of it keeps its handle
  decoding,          // its worker decodes it
  on_its_way,        // decoded, its delivery posted to the event loop
  // Another fetch of it, answered by the same worker, drops it from inside its delivery.
  dropped_by_another,
};

struct DroppedFetch {
  const char* name;
  Standing standing;
  std::vector<std::string> decoded;  // the files decoded, in order
};

void PrintTo(const DroppedFetch& dropped, std::ostream* out) {
  *out << dropped.name;
}

class DroppedFetches : public Service, public ::testing::WithParamInterface<DroppedFetch> {};

// A dropped handle's delivery never comes, wherever its fetch stood, and whoever else waits
// for the same picture gets it exactly once. The file is decoded only while someone else
// still wants it or a worker already has it; a worker's picture for no one is kept, not
// delivered.
TEST_P(DroppedFetches, NeverDeliverAndDecodeOnlyWhatIsStillWanted) {
  const Standing standing = GetParam().standing;
  auto service = start(1);
  const std::string blocker = folder.touch("blocker.jpg", "10x10");
  const std::string dropped = folder.touch("dropped.jpg", "30x20");
  const std::string after = folder.touch("after.jpg", "40x30");
  bool dropped_arrived = false;
  int other_deliveries = 0;
  PictureRef other_picture;
  PendingFetch blocking, handle, other;
  const auto fetch_dropped = [&] {
    handle = service->fetch(dropped, {}, [&](LoadResult) { dropped_arrived = true; });
  };
  const auto fetch_other = [&] {
    other = service->fetch(dropped, {}, [&](LoadResult loaded) {
      ++other_deliveries;
      other_picture = loaded.picture;
      if (standing == Standing::dropped_by_another) handle.reset();
    });
  };

  pictures.hold();
  switch (standing) {
    case Standing::queued:
    case Standing::queued_preloaded:
    case Standing::queued_shared:
      blocking = service->fetch(blocker, {}, [](LoadResult) {});
      ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
      if (standing == Standing::queued_preloaded) service->preload(dropped, {});
      fetch_dropped();
      if (standing == Standing::queued_shared) fetch_other();
      handle.reset();
      break;
    case Standing::decoding:
      fetch_dropped();
      ASSERT_TRUE(run_until([&] { return pictures.decoded_paths().size() == 1; }));
      handle.reset();
      break;
    case Standing::on_its_way:
      fetch_dropped();
      break;
    case Standing::dropped_by_another:
      fetch_other();
      fetch_dropped();
      break;
  }
  // Asked for last: once it is delivered, the one worker is done with every file before it.
  bool after_arrived = false;
  const PendingFetch fetching_after =
      service->fetch(after, {}, [&](LoadResult) { after_arrived = true; });
  pictures.release();
  if (standing == Standing::on_its_way) {
    // The first delivery the worker posts is the dropped one's; the loop has not run it.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!g_main_context_pending(context) && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    ASSERT_TRUE(g_main_context_pending(context));
    handle.reset();
  }
  ASSERT_TRUE(run_until([&] {
    return after_arrived && pictures.finished() == static_cast<int>(GetParam().decoded.size());
  }));
  for (int i = 0; i < 20; ++i) g_main_context_iteration(context, FALSE);

  EXPECT_FALSE(dropped_arrived);
  std::vector<std::string> expected;
  for (const std::string& name : GetParam().decoded) expected.push_back(folder.file(name));
  EXPECT_EQ(pictures.decoded_paths(), expected);
  EXPECT_EQ(service->holds(dropped),
            std::find(expected.begin(), expected.end(), dropped) != expected.end());
  if (standing == Standing::queued_shared || standing == Standing::dropped_by_another) {
    EXPECT_EQ(other_deliveries, 1);
    EXPECT_EQ(name_of(other_picture), "30x20");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Service, DroppedFetches,
    ::testing::Values(
        DroppedFetch{"Queued", Standing::queued, {"blocker.jpg", "after.jpg"}},
        // Asked for no more, it goes back among the expected ones, after every wanted one.
        DroppedFetch{"QueuedAndPreloaded",
                     Standing::queued_preloaded,
                     {"blocker.jpg", "after.jpg", "dropped.jpg"}},
        DroppedFetch{"QueuedAndWantedElsewhere",
                     Standing::queued_shared,
                     {"blocker.jpg", "dropped.jpg", "after.jpg"}},
        DroppedFetch{"WhileItDecodes", Standing::decoding, {"dropped.jpg", "after.jpg"}},
        DroppedFetch{"OnItsWay", Standing::on_its_way, {"dropped.jpg", "after.jpg"}},
        DroppedFetch{
            "ByAnotherDelivery", Standing::dropped_by_another, {"dropped.jpg", "after.jpg"}}),
    [](const ::testing::TestParamInfo<DroppedFetch>& info) {
      return std::string(info.param.name);
    });

TEST(ReuseWhenCovered, ServesSizesWithinItsPixels) {
  const PictureRef full = std::make_shared<FakePicture>("p", Size{400, 300});
  EXPECT_EQ(reuse_when_covered(full, {}), full);
  EXPECT_EQ(reuse_when_covered(full, {{400, 300}, {200, 150}}), full);
  EXPECT_EQ(reuse_when_covered(full, {{401, 300}}), nullptr);
}

// A picture asked for counts its time from the asking: one queued behind a stuck one is
// told it timed out when its own time is over, though it never got to a worker.
TEST_F(Service, APictureWaitingBehindAStuckOneTimesOutFromWhenItWasAskedFor) {
  LoadingService::Settings settings;
  settings.threads = 1;
  settings.most_left_behind = 0;
  settings.give_up_after = 300ms;
  auto service =
      std::make_unique<LoadingService>(pictures.decode(), reuse_when_covered, settings, context);
  pictures.hold();
  const std::string stuck = folder.touch("stuck.jpg", "30x20");
  const std::string queued = folder.touch("queued.jpg", "40x30");
  std::optional<LoadResult> first, second;
  const PendingFetch fetching_stuck =
      service->fetch(stuck, {}, [&](LoadResult loaded) { first = std::move(loaded); });
  const PendingFetch fetching_queued =
      service->fetch(queued, {}, [&](LoadResult loaded) { second = std::move(loaded); });
  ASSERT_TRUE(run_until([&] { return first && second; }));
  EXPECT_EQ(first->failure, LoadFailure::timed_out);
  EXPECT_EQ(second->failure, LoadFailure::timed_out);
  EXPECT_EQ(pictures.decoded_paths(), std::vector<std::string>{stuck});
  pictures.release();
  ASSERT_TRUE(run_until([&] { return pictures.finished() == 2; }));
}

// A decode that hangs costs one wait: the file is refused at once afterwards for as long as
// it is the same file, and tried again once it changes. One that hung before it could even
// be opened is refused by its name.
TEST_F(Service, AFileThatHungIsRefusedAtOnceUntilItChanges) {
  struct Fake {
    std::mutex mutex;
    std::optional<FileIdentity> identity;
    int decodes = 0;  // attempts that went past the identity check
  };
  auto fake = std::make_shared<Fake>();
  const Decode decode = [fake](const std::string& path, const ShownSizes&, FormatSet,
                               const IdentityCheck& check) {
    DecodeAttempt attempt;
    {
      std::lock_guard lock(fake->mutex);
      attempt.identity = fake->identity;
    }
    if (attempt.identity) {
      if (std::optional<LoadResult> answered = check(*attempt.identity)) {
        attempt.result = std::move(*answered);
        return attempt;
      }
    }
    std::lock_guard lock(fake->mutex);
    if (++fake->decodes == 1 || !attempt.identity) {
      attempt.result = LoadResult::failed(LoadFailure::timed_out);
      attempt.overran = true;
      return attempt;
    }
    attempt.result = LoadResult::of(std::make_shared<FakePicture>(path, Size{30, 20}));
    attempt.decoded = true;
    return attempt;
  };
  LoadingService service(decode, reuse_when_covered, {}, context);
  const auto load = [&](const std::string& path) {
    std::optional<LoadResult> result;
    const PendingFetch fetching =
        service.fetch(path, {}, [&](LoadResult loaded) { result = std::move(loaded); });
    EXPECT_TRUE(run_until([&] { return result.has_value(); }));
    return result.value_or(LoadResult::failed(LoadFailure::missing));
  };
  const auto decodes = [&] {
    std::lock_guard lock(fake->mutex);
    return fake->decodes;
  };
  const auto set_identity = [&](std::optional<FileIdentity> identity) {
    std::lock_guard lock(fake->mutex);
    fake->identity = identity;
  };

  set_identity(FileIdentity{1, 2, 3, 4});
  EXPECT_EQ(load("/hangs.jpg").failure, LoadFailure::timed_out);
  EXPECT_EQ(decodes(), 1);
  EXPECT_EQ(load("/hangs.jpg").failure, LoadFailure::timed_out);
  EXPECT_EQ(decodes(), 1) << "the same file was read again";
  set_identity(FileIdentity{1, 2, 3, 5});
  EXPECT_TRUE(load("/hangs.jpg"));
  EXPECT_EQ(decodes(), 2);

  set_identity(std::nullopt);
  EXPECT_EQ(load("/unopened.jpg").failure, LoadFailure::timed_out);
  EXPECT_EQ(decodes(), 3);
  set_identity(FileIdentity{7, 8, 9, 10});
  EXPECT_EQ(load("/unopened.jpg").failure, LoadFailure::timed_out);
  EXPECT_EQ(decodes(), 3) << "a file that hung unopened was tried again at once";
  EXPECT_TRUE(load("/other.jpg"));
}

// The formats the show allows reach every decode from then on, whichever thread asks.
TEST_F(Service, DecodesWithTheFormatsTheShowAllows) {
  auto seen = std::make_shared<Guarded<std::vector<FormatSet>>>();
  const Decode decode = [seen](const std::string& path, const ShownSizes&, FormatSet formats,
                               const IdentityCheck&) {
    seen->lock()->push_back(formats);
    DecodeAttempt attempt;
    attempt.result = LoadResult::of(std::make_shared<FakePicture>(path, Size{30, 20}));
    return attempt;
  };
  LoadingService service(decode, reuse_when_covered, {}, context);
  const auto load = [&](const std::string& path) {
    bool delivered = false;
    const PendingFetch fetching = service.fetch(path, {}, [&](LoadResult) { delivered = true; });
    EXPECT_TRUE(run_until([&] { return delivered; }));
  };
  load("a.webp");
  const FormatSet chosen{PictureFormat::webp, PictureFormat::jxl};
  std::thread([&] { service.allow_formats(chosen); }).join();
  load("b.webp");
  EXPECT_EQ(*seen->lock(), (std::vector<FormatSet>{FormatSet::standard(), chosen}));
}

TEST(HungFiles, ForgetsAFileThatHungUnopenedAfterAWhile) {
  HungFiles hung(std::chrono::seconds(60));
  const auto now = HungFiles::Clock::now();
  hung.remember("/a.jpg", std::nullopt, now);
  hung.remember("/b.jpg", FileIdentity{1, 2, 3, 4}, now);
  EXPECT_TRUE(hung.hung_unopened("/a.jpg", now + std::chrono::seconds(59)));
  EXPECT_FALSE(hung.hung_unopened("/a.jpg", now + std::chrono::seconds(61)));
  EXPECT_FALSE(hung.hung_unopened("/b.jpg", now));
  EXPECT_TRUE(hung.hung("/b.jpg", FileIdentity{1, 2, 3, 4}));
  EXPECT_FALSE(hung.hung("/b.jpg", FileIdentity{1, 2, 3, 5}));
  EXPECT_FALSE(hung.hung("/c.jpg", FileIdentity{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vitrine::testing
