// Following a real folder: arrivals reported once complete, departures at once, the
// folder going and coming back.
#include "catalogue/folder_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "catalogue/image_list.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

class Watching : public ::testing::Test {
 protected:
  Watching() { start(); }

  // Watches the folder anew, asking whether a path is a folder with `is_folder`, for
  // pictures of `formats`.
  void start(FolderCheck is_folder = {}, FormatSet formats = FormatSet::standard()) {
    FolderEvents events;
    events.arrived = [this](std::vector<std::string> paths) {
      for (std::string& path : paths) arrived.push_back(std::move(path));
    };
    events.departed = [this](const std::string& path, bool folder) {
      departed.push_back(folder ? path + "/" : path);
    };
    events.folder_gone = [this] { ++gone; };
    FolderWatch::Settings settings;
    settings.recursive = true;
    settings.quiet = std::chrono::milliseconds(400);
    settings.tick = std::chrono::milliseconds(50);
    settings.is_folder = std::move(is_folder);
    settings.formats = formats;
    // Anything that begins with "PIC" reads as a picture here.
    const auto check = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      char head[3] = {};
      in.read(head, 3);
      return in && std::string(head, 3) == "PIC";
    };
    watch.reset();
    watch = std::make_unique<FolderWatch>(folder.path(), settings, check, std::move(events));
    // The owner reads the folder, telling the watch of each folder before reading it.
    ScanSettings reading;
    reading.recursive = true;
    walk_folder(
        folder.path(), reading,
        [this](const std::string& each) { watch->watch(FolderWatch::Monitor(each)); },
        [](std::string) {});
  }

  // Runs the event loop until `done` holds or `timeout` passes; returns `done()`.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const gint64 end = g_get_monotonic_time() + timeout.count() * 1000;
    while (!done() && g_get_monotonic_time() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
    return done();
  }
  void run_for(std::chrono::milliseconds time) {
    const gint64 end = g_get_monotonic_time() + time.count() * 1000;
    while (g_get_monotonic_time() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
  }

  TempFolder folder;
  std::vector<std::string> arrived;
  std::vector<std::string> departed;
  int gone = 0;
  std::unique_ptr<FolderWatch> watch;
};

TEST_F(Watching, ACopiedPictureArrivesAndOtherFilesDoNot) {
  folder.touch("new.jpg", "PIC and the rest");
  folder.touch("notes.txt", "PIC");
  folder.touch("fake.png", "not a picture");
  ASSERT_TRUE(run_until([this] { return !arrived.empty(); }));
  run_for(std::chrono::milliseconds(600));
  EXPECT_EQ(arrived, (std::vector<std::string>{folder.file("new.jpg")}));
}

TEST_F(Watching, OtherFormatsArriveOnlyWhenChosen) {
  folder.touch("early.webp", "PIC");
  folder.touch("early.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return !arrived.empty(); }));
  run_for(std::chrono::milliseconds(600));
  EXPECT_EQ(arrived, (std::vector<std::string>{folder.file("early.jpg")}));

  std::filesystem::create_directory(folder.file("sub"));
  start({}, {PictureFormat::webp, PictureFormat::heif});
  arrived.clear();
  folder.touch("sub/later.HEIC", "PIC");
  folder.touch("later.webp", "PIC");
  folder.touch("later.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() >= 2; }));
  run_for(std::chrono::milliseconds(600));
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived,
            (std::vector<std::string>{folder.file("later.webp"), folder.file("sub/later.HEIC")}));
}

TEST_F(Watching, AFileBeingWrittenArrivesOnlyOnceTheWriterIsDone) {
  const std::string path = folder.file("slow.jpg");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  for (int piece = 0; piece < 8; ++piece) {
    std::fputs(piece == 0 ? "PIC" : "...", file);
    std::fflush(file);
    run_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(arrived.empty()) << "after piece " << piece;
  }
  std::fclose(file);
  ASSERT_TRUE(run_until([this] { return !arrived.empty(); }));
  EXPECT_EQ(arrived, (std::vector<std::string>{path}));
}

TEST_F(Watching, DeparturesAreReportedWithTheFoldersTheyTookAlong) {
  std::filesystem::create_directory(folder.file("sub"));
  run_for(std::chrono::milliseconds(200));
  folder.touch("sub/in.jpg", "PIC");
  folder.touch("top.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() == 2; }));

  std::filesystem::remove(folder.file("top.jpg"));
  // Moved away whole: only the folder's departure tells that its pictures left.
  const std::string elsewhere = folder.path() + "-moved";
  std::filesystem::rename(folder.file("sub"), elsewhere);
  ASSERT_TRUE(run_until([this] { return departed.size() == 2; }));
  std::filesystem::remove_all(elsewhere);
  EXPECT_EQ(departed, (std::vector<std::string>{folder.file("top.jpg"), folder.file("sub") + "/"}));
}

TEST_F(Watching, TheFolderGoingAndComingBack) {
  folder.touch("a.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() == 1; }));
  std::filesystem::remove_all(folder.path());
  ASSERT_TRUE(run_until([this] { return gone == 1; }));

  std::filesystem::create_directory(folder.path());
  folder.touch("b.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() == 2; }));
  EXPECT_EQ(arrived.back(), folder.file("b.jpg"));
  // Watched again: a later arrival is seen too.
  folder.touch("c.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() == 3; }));
  EXPECT_EQ(gone, 1);
}

TEST_F(Watching, LinksThatLeadOutOfTheFolderBringNothingIn) {
  namespace fs = std::filesystem;
  TempFolder outside;
  outside.touch("x.jpg", "PIC");
  fs::create_directory(outside.file("pics"));
  outside.touch("pics/y.jpg", "PIC");
  // Made while the folder is watched: links out to a folder and to a picture, a link round
  // to the folder itself, and a folder moved in with a picture and links out of its own.
  fs::create_directory_symlink(outside.path(), folder.file("out"));
  fs::create_symlink(outside.file("x.jpg"), folder.file("x.jpg"));
  fs::create_directory_symlink(".", folder.file("loop"));
  TempFolder staging;
  fs::create_directory(staging.file("later"));
  staging.touch("later/in.jpg", "PIC");
  fs::create_directory_symlink(outside.file("pics"), staging.file("later/pics"));
  fs::create_symlink(outside.file("x.jpg"), staging.file("later/x.jpg"));
  fs::rename(staging.file("later"), folder.file("later"));
  // Links that stay inside count.
  folder.touch("real.jpg", "PIC");
  fs::create_symlink("real.jpg", folder.file("alias.jpg"));
  ASSERT_TRUE(run_until([this] { return arrived.size() >= 3; }));
  run_for(std::chrono::milliseconds(800));
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived,
            (std::vector<std::string>{folder.file("alias.jpg"), folder.file("later/in.jpg"),
                                      folder.file("real.jpg")}));
}

TEST_F(Watching, ThousandsArrivingAtOnceArriveEachOnce) {
  namespace fs = std::filesystem;
  // A folder of them moved in whole, and as many moved in one by one.
  constexpr int half = 3000;
  TempFolder staging;
  fs::create_directory(staging.file("bulk"));
  for (int number = 0; number < half; ++number) {
    staging.touch("bulk/" + std::to_string(number) + ".jpg", "PIC");
    staging.touch(std::to_string(number) + ".png", "PIC");
  }
  fs::rename(staging.file("bulk"), folder.file("bulk"));
  for (int number = 0; number < half; ++number)
    fs::rename(staging.file(std::to_string(number) + ".png"),
               folder.file(std::to_string(number) + ".png"));
  ASSERT_TRUE(run_until([this] { return arrived.size() >= 2 * half; }, std::chrono::seconds(60)))
      << arrived.size() << " arrived";
  run_for(std::chrono::milliseconds(600));
  EXPECT_EQ(arrived.size(), 2u * half);
  EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()).size(), 2u * half);
}

// Asks whether a path is a folder, noting the threads asked on. Looks at the watched
// folder itself wait, while the gate is closed, for the test to open it (except on the
// test's own thread, which runs the loop).
struct LooksAtTheFolder {
  explicit LooksAtTheFolder(std::string folder) : folder(std::move(folder)) {}
  bool look(const std::string& path) {
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    if (path == folder) {
      ++looks;
      most_at_once = std::max(most_at_once, ++at_once);
      if (std::this_thread::get_id() != loop_thread)
        gate_changed.wait(lock, [this] { return open; });
      --at_once;
    }
    lock.unlock();
    return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
  }
  void set_open(bool now) {
    {
      std::lock_guard lock(mutex);
      open = now;
    }
    gate_changed.notify_all();
  }
  int looks_made() {
    std::lock_guard lock(mutex);
    return looks;
  }

  const std::string folder;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable gate_changed;
  bool open = true;
  std::set<std::thread::id> threads;
  int looks = 0;
  int at_once = 0;
  int most_at_once = 0;
};

TEST_F(Watching, TheFolderIsLookedAtOffTheLoopOneLookAtATime) {
  auto looking = std::make_shared<LooksAtTheFolder>(folder.path());
  start([looking](const std::string& path) { return looking->look(path); });
  looking->set_open(false);
  ASSERT_TRUE(run_until([&] { return looking->looks_made() > 0; }));

  // While a look waits for an answer, the loop goes on: arrivals are reported, a new
  // sub-folder's among them, and the looks due meanwhile wait their turn.
  folder.touch("a.jpg", "PIC");
  std::filesystem::create_directory(folder.file("sub"));
  folder.touch("sub/in.jpg", "PIC");
  ASSERT_TRUE(run_until([this] { return arrived.size() == 2; }));
  run_for(std::chrono::milliseconds(1200));
  std::filesystem::remove_all(folder.path());
  run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(gone, 0);

  looking->set_open(true);
  ASSERT_TRUE(run_until([this] { return gone == 1; }));
  std::lock_guard lock(looking->mutex);
  EXPECT_EQ(looking->most_at_once, 1);
  EXPECT_EQ(looking->threads.count(looking->loop_thread), 0u);
}

TEST_F(Watching, ALookAnsweredAfterTheWatchIsGoneReportsNothing) {
  auto looking = std::make_shared<LooksAtTheFolder>(folder.path());
  start([looking](const std::string& path) { return looking->look(path); });
  looking->set_open(false);
  ASSERT_TRUE(run_until([&] { return looking->looks_made() > 0; }));
  std::filesystem::remove_all(folder.path());
  watch.reset();
  looking->set_open(true);
  run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(gone, 0);
}

}  // namespace
}  // namespace vitrine::testing
