// The shown folder changing while the show runs: pictures copied in appear, a picture
// written slowly appears only whole, deleted ones go without a word, the folder may go
// and come back, and a burst of arrivals leaves the keys answered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether any monitor shows `name` from `folder`.
bool showing(RunningShow& show, const PictureFolder& folder, const std::string& name) {
  for (const std::string& shown : show.shown(folder))
    if (shown == name) return true;
  return false;
}

// What the program has said on standard error that a quiet show would not.
std::string complaints(RunningShow& show) {
  return show.program().stderr_text();
}

TEST(LiveFolder, APictureCopiedInAppearsWithinOneRound) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  folder.add("b.jpg", 640, 480);
  RunningShow show({"--interval=0.5", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "a.jpg"); }));
  folder.add("new.jpg", 640, 480);
  // Settling takes a second; a round of three pictures a second and a half.
  EXPECT_TRUE(wait_until([&] { return showing(show, folder, "new.jpg"); }, 8s))
      << "never shown; stderr: " << complaints(show);
  EXPECT_EQ(complaints(show), "");
}

TEST(LiveFolder, WithShowNewAnArrivalComesAtTheNextStepAndTheShowGoesOn) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) folder.add(name, 640, 480);
  const std::vector<std::string> order = folder.listing_order();
  RunningShow show({"--interval=600", "--show-new", folder.path().string()});
  // The monitor the first picture went to is where each next picture of this size goes.
  int monitor = -1;
  ASSERT_TRUE(wait_until([&] {
    for (int index = 0; index < 2; ++index)
      if (show.shown_on(index, folder) == order[0]) monitor = index;
    return monitor >= 0;
  }));
  folder.add("new.jpg", 640, 480);
  // Long enough for the arrival to settle and be checked.
  std::this_thread::sleep_for(2500ms);
  show.key_on(0, "space");
  EXPECT_TRUE(wait_until([&] { return show.shown_on(monitor, folder) == "new.jpg"; }, 5s));
  show.key_on(0, "space");
  EXPECT_TRUE(wait_until([&] { return show.shown_on(monitor, folder) == order[1]; }, 5s))
      << "the show did not go on from where it was";
}

TEST(LiveFolder, APictureWrittenSlowlyIsShownOnlyWhole) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  folder.add("b.jpg", 640, 480);
  // The large picture is made elsewhere, then written into the folder in pieces.
  PictureFolder staging(5);
  const std::string made = staging.add("large.jpg", 3000, 2000);
  std::ifstream in(made, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 2000u);

  RunningShow show({"--interval=0.3", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "a.jpg"); }));
  {
    std::ofstream out(folder.path() / "large.jpg", std::ios::binary);
    const std::size_t pieces = 12;
    const std::size_t piece = bytes.size() / pieces + 1;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
      out.write(bytes.data() + offset,
                static_cast<std::streamsize>(std::min(piece, bytes.size() - offset)));
      out.flush();
      const auto until = Clock::now() + 250ms;
      while (Clock::now() < until) {
        for (const std::string& shown : show.shown(folder))
          ASSERT_TRUE(shown == "a.jpg" || shown == "b.jpg" || shown == "")
              << "shown while being written: " << shown << " at byte " << offset;
        std::this_thread::sleep_for(40ms);
      }
    }
  }
  // Whole now: it comes, in its own colour.
  EXPECT_TRUE(wait_until(
      [&] {
        return staging.name_of(show.centre_colour(0)) == "large.jpg" ||
               staging.name_of(show.centre_colour(1)) == "large.jpg";
      },
      8s));
  EXPECT_EQ(complaints(show), "");
}

TEST(LiveFolder, DeletedPicturesGoWithoutAWordAndNeverReturn) {
  PictureFolder folder;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) folder.add(name, 640, 480);
  RunningShow show({"--interval=0.2", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "c.jpg"); }));
  std::filesystem::remove(folder.file("c.jpg"));
  std::filesystem::remove(folder.file("d.jpg"));
  // Pictures on screen stay until displaced; two steps displace every one.
  std::this_thread::sleep_for(1500ms);
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    for (const std::string& shown : show.shown(folder))
      ASSERT_TRUE(shown != "c.jpg" && shown != "d.jpg") << shown << " came back";
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(showing(show, folder, "a.jpg") || showing(show, folder, "b.jpg"));
  EXPECT_EQ(complaints(show), "");
}

TEST(LiveFolder, TheFolderRemovedAndMadeAgain) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  folder.add("b.jpg", 640, 480);
  RunningShow show({"--interval=0.2", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "b.jpg"); }));
  std::filesystem::remove_all(folder.path());
  std::this_thread::sleep_for(1s);
  // The screens keep what they show, and stay so, without a word.
  const std::vector<std::string> kept = show.shown(folder);
  for (const std::string& shown : kept)
    EXPECT_TRUE(shown == "a.jpg" || shown == "b.jpg" || shown == "") << shown;
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(show.shown(folder), kept);
  EXPECT_TRUE(show.program().running());
  EXPECT_EQ(complaints(show), "");

  std::filesystem::create_directory(folder.path());
  folder.add("c.jpg", 640, 480);
  EXPECT_TRUE(wait_until([&] { return showing(show, folder, "c.jpg"); }, 10s))
      << "stderr: " << complaints(show);
  EXPECT_EQ(complaints(show), "");
}

TEST(LiveFolder, KeysAreAnsweredWhileThousandsOfPicturesArrive) {
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  PictureFolder staging(3);
  const std::string made = staging.add("card.jpg", 320, 240);
  RunningShow show({"--interval=0.5", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "a.jpg"); }));

  std::thread copying([&] {
    for (int number = 0; number < 2000; ++number)
      std::filesystem::copy_file(made, folder.path() / ("card" + std::to_string(number) + ".jpg"));
  });
  const auto options_shown = [&] { return show.windows_titled("Options").size(); };
  // O shows and hides the options windows at once throughout, a loose bound for each press.
  for (int press = 0; press < 6; ++press) {
    show.key_on(0, "o");
    const std::size_t wanted = press % 2 == 0 ? 2 : 0;
    EXPECT_TRUE(wait_until([&] { return options_shown() == wanted; }, 3s))
        << "press " << press << " not answered";
    std::this_thread::sleep_for(300ms);
  }
  copying.join();
  // The copies join the show: one of them comes on screen.
  EXPECT_TRUE(wait_until(
      [&] {
        return staging.name_of(show.centre_colour(0)) == "card.jpg" ||
               staging.name_of(show.centre_colour(1)) == "card.jpg";
      },
      15s));
  EXPECT_EQ(complaints(show), "");
}

}  // namespace
}  // namespace vitrine::display_test
