// A show that starts where it stopped in its folder: shows one after the other over one
// book, as runs of the program are; the mode asked for and a picture named at the start
// winning over the book; and a show without a book, which neither reads nor writes one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/resume_book.hpp"
#include "fakes.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

namespace fs = std::filesystem;

// A file as it is at one moment, to tell whether anything wrote it since.
struct FileState {
  std::string content;
  fs::file_time_type written_at;
  friend bool operator==(const FileState&, const FileState&) = default;
};

FileState state_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return {text.str(), fs::last_write_time(path)};
}

class ResumeShow : public ::testing::Test {
 protected:
  ResumeShow() {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
      folder.touch(name);
  }

  // A show of `start_path` in name order on one monitor, begun, that resumes in `book`
  // unless it is null.
  std::unique_ptr<FakeShow> start(const std::shared_ptr<ResumeBook>& book,
                                  ResumedMode mode = ResumedMode::stored,
                                  std::string start_path = {}) {
    auto fake = std::make_unique<FakeShow>(std::vector<Size>{{1920, 1080}});
    for (const auto& entry : fs::directory_iterator(folder.path()))
      fake->pictures.add(entry.path().string(), {800, 600});
    Show& show = fake->show;
    show.set_folder_reading(Order::name, false);
    show.set_resuming(book);
    show.set_resumed_mode(mode);
    EXPECT_TRUE(show.resolve_start_path(start_path.empty() ? folder.path() : start_path));
    show.begin();
    return fake;
  }
  std::string shown(const FakeShow& fake) const {
    const std::string path = fake.shown().front();
    return path.substr(path.rfind('/') + 1);
  }

  TempFolder folder;
  TempFolder state;
  const std::string file = state.file("vitrine/resume");
};

TEST_F(ResumeShow, EachShowOverTheBookStartsWhereTheOneBeforeStopped) {
  auto book = std::make_shared<ResumeBook>(file);
  {
    auto first = start(book);
    EXPECT_EQ(shown(*first), "a.jpg");
    first->show.step(Direction::forward);
    first->show.step(Direction::forward);
    EXPECT_EQ(shown(*first), "c.jpg");
    first->show.set_mode(PlacementMode::MODE_ALL_BEST);
  }
  {
    auto second = start(book);
    EXPECT_EQ(shown(*second), "c.jpg");
    EXPECT_EQ(second->show.settings().mode, PlacementMode::MODE_ALL_BEST);
    // The slideshow's own steps count too.
    second->scheduler.advance_time(slideshow_interval);
    EXPECT_EQ(shown(*second), "d.jpg");
  }
  // A new run of the program reads where the last one stopped from the file.
  book->flush();
  auto book_again = std::make_shared<ResumeBook>(file);
  auto third = start(book_again);
  EXPECT_EQ(shown(*third), "d.jpg");
  EXPECT_EQ(third->show.settings().mode, PlacementMode::MODE_ALL_BEST);
  third->show.step(Direction::backward);
  EXPECT_EQ(shown(*third), "c.jpg");
}

TEST_F(ResumeShow, TheModeAskedForAndAPictureNamedAtTheStartWinOverTheBook) {
  auto book = std::make_shared<ResumeBook>(file);
  {
    auto first = start(book);
    first->show.step(Direction::forward);
    first->show.set_mode(PlacementMode::MODE_BATCH);
  }
  {
    auto kept = start(book, ResumedMode::kept);
    EXPECT_EQ(shown(*kept), "b.jpg");
    EXPECT_EQ(kept->show.settings().mode, PlacementMode::MODE_CASCADE);
  }
  {
    auto named = start(book, ResumedMode::stored, folder.file("e.jpg"));
    EXPECT_EQ(shown(*named), "e.jpg");
    EXPECT_EQ(named->show.settings().mode, PlacementMode::MODE_CASCADE);
    named->show.step(Direction::forward);
  }
  // The named picture's show went on in the folder, and the book follows it.
  auto after = start(book);
  EXPECT_EQ(shown(*after), "f.jpg");
}

TEST_F(ResumeShow, AShowWithoutABookNeitherReadsNorWritesOne) {
  auto book = std::make_shared<ResumeBook>(file);
  {
    auto first = start(book);
    first->show.step(Direction::forward);
  }
  book->flush();
  const FileState written = state_of(file);
  {
    auto without = start(nullptr);
    EXPECT_EQ(shown(*without), "a.jpg");
    without->show.step(Direction::forward);
    without->show.step(Direction::forward);
    without->show.set_mode(PlacementMode::MODE_BATCH);
  }
  EXPECT_TRUE(state_of(file) == written);

  // A book taken away mid-show is told nothing more.
  auto stopped = start(book);
  EXPECT_EQ(shown(*stopped), "b.jpg");
  book->flush();
  const FileState rewritten = state_of(file);
  stopped->show.set_resuming(nullptr);
  stopped->show.step(Direction::forward);
  stopped->show.set_mode(PlacementMode::MODE_BATCH);
  book->flush();
  EXPECT_TRUE(state_of(file) == rewritten);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(state.file("vitrine")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"resume"});
}

}  // namespace
}  // namespace vitrine::testing
