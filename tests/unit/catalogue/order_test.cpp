// The orders a folder is read in, the shuffled walk, and reading sub-folders.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "catalogue/image_list.hpp"
#include "catalogue/start_path.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

// Cuts the folder and the slash after it from each path, so a picture in a sub-folder keeps its
// relative part, as in "b-trip/x.jpg". It reads positions 0 to size() - 1, which covers the list
// as long as nothing has been removed from it, since size() counts the entries left.
std::vector<std::string> names_of(const ImageList& list, const std::string& folder) {
  std::vector<std::string> names;
  for (Position position = 0; position < list.size(); ++position)
    names.push_back(list.path(position).substr(folder.size() + 1));
  return names;
}

// The names of the pictures in the order the system lists the folder.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  // The folder must exist, as the handle is used at once. readdir() does not sort, which makes
  // this the reference for Order::folder, and each name is copied into a string because the entry
  // may be overwritten by the next call.
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir))
    if (is_image_name(entry->d_name)) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// A pair in which the first name must sort strictly before the second.
struct NaturalCase {
  const char* smaller;
  const char* larger;
};

class NaturalOrder : public ::testing::TestWithParam<NaturalCase> {};

// Both directions are checked: a comparison that calls the pair equal fails the first, and one
// that answers true either way fails the second.
TEST_P(NaturalOrder, ComparesNumbersByValueAndIgnoresCase) {
  EXPECT_TRUE(natural_less(GetParam().smaller, GetParam().larger))
      << GetParam().smaller << " < " << GetParam().larger;
  EXPECT_FALSE(natural_less(GetParam().larger, GetParam().smaller))
      << GetParam().larger << " < " << GetParam().smaller;
}

// Plain byte order would put img10 before img2, as '1' is less than '2'. In x2y9a and x2y10 the
// second number decides before the letter is reached. The two photo numbers have 20 and 21 digits,
// too large for a 64-bit integer, so their value cannot be compared by converting them to one.
INSTANTIATE_TEST_SUITE_P(
    Names, NaturalOrder,
    ::testing::Values(NaturalCase{"img2.jpg", "img10.jpg"}, NaturalCase{"img9.jpg", "img10.jpg"},
                      NaturalCase{"IMG2.jpg", "img10.jpg"}, NaturalCase{"apple.jpg", "Banana.jpg"},
                      NaturalCase{"a.jpg", "B.jpg"}, NaturalCase{"img.jpg", "img1.jpg"},
                      NaturalCase{"img1.jpg", "img1a.jpg"}, NaturalCase{"x2y9a.png", "x2y10.png"},
                      NaturalCase{"x2y9.png", "x2y10.png"},
                      NaturalCase{"photo-99999999999999999999.jpg",
                                  "photo-100000000000000000000.jpg"},
                      // Equal by value and case: byte order decides, so the order is total.
                      NaturalCase{"IMG1.jpg", "img1.jpg"}, NaturalCase{"img01.jpg", "img1.jpg"}));

// std::sort requires that no element be less than itself. The empty name and the one made of
// digits alone are the edge cases.
TEST(NaturalOrder, IsIrreflexive) {
  for (const char* name : {"", "a", "img10.jpg", "007"}) EXPECT_FALSE(natural_less(name, name));
}

// Eleven pictures and one text file, which must stay out of each expected list below. The names
// mix letter case and number length so that name order and natural order differ.
class FolderOrders : public ::testing::Test {
 protected:
  FolderOrders() {
    // Enough names that the folder's own order differs from every sorted one.
    for (const char* name : {"img10.jpg", "img2.jpg", "IMG3.png", "b.jpg", "a.png", "img1.jpeg",
                             "Zoo.jpg", "c.jpg", "img20.png", "m.jpg", "x.jpg", "notes.txt"})
      folder.touch(name);
  }
  TempFolder folder;
};

TEST_F(FolderOrders, FolderOrderIsTheFoldersOwn) {
  const std::vector<std::string> own = listing(folder.path());
  std::vector<std::string> by_name = own;
  std::sort(by_name.begin(), by_name.end());
  // If the system happened to list the files sorted by name, folder order could not be told from
  // name order, so the test stops here instead of passing without proof.
  ASSERT_NE(own, by_name) << "the folder happens to list its files sorted";
  EXPECT_EQ(names_of(scan_folder(folder.path(), {Order::folder, false}), folder.path()), own);
  // A scan for shuffle keeps the folder's own order too: shuffling changes the walk, not the
  // positions at which paths are stored.
  EXPECT_EQ(names_of(scan_folder(folder.path(), {Order::shuffle, false}), folder.path()), own);
}

TEST_F(FolderOrders, NameAndNaturalOrders) {
  // Byte order puts capitals before small letters, so IMG3 and Zoo lead, and img10 comes before
  // img2.
  EXPECT_EQ(names_of(scan_folder(folder.path(), {Order::name, false}), folder.path()),
            (std::vector<std::string>{"IMG3.png", "Zoo.jpg", "a.png", "b.jpg", "c.jpg", "img1.jpeg",
                                      "img10.jpg", "img2.jpg", "img20.png", "m.jpg", "x.jpg"}));
  // Here IMG3 falls between img2 and img10 by its number, and Zoo moves to the end because case is
  // ignored.
  EXPECT_EQ(
      names_of(scan_folder(folder.path(), {Order::natural, false}), folder.path()),
      (std::vector<std::string>{"a.png", "b.jpg", "c.jpg", "img1.jpeg", "img2.jpg", "IMG3.png",
                                "img10.jpg", "img20.png", "m.jpg", "x.jpg", "Zoo.jpg"}));
}

TEST_F(FolderOrders, ModifiedOrderIsOldestFirst) {
  const std::vector<std::string> newest_last = {"m.jpg",    "img10.jpg", "a.png",    "Zoo.jpg",
                                                "img2.jpg", "c.jpg",     "IMG3.png", "x.jpg",
                                                "b.jpg",    "img20.png", "img1.jpeg"};
  // The times start a hundred hours back and rise by a minute per file, so the last of the eleven
  // is still well in the past. Whole minutes keep the times distinct even where the file system
  // stores them coarsely.
  const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(100);
  for (std::size_t index = 0; index < newest_last.size(); ++index)
    std::filesystem::last_write_time(folder.file(newest_last[index]),
                                     base + std::chrono::minutes(index));
  EXPECT_EQ(names_of(scan_folder(folder.path(), {Order::modified, false}), folder.path()),
            newest_last);
}

// Walks `rounds` full rounds forward and returns them.
std::vector<std::vector<Position>> walk_rounds(Catalogue& catalogue, int rounds) {
  // One round is as many steps as the list has entries, so the list must not change meanwhile. An
  // empty list takes no step and gives empty rounds, which keeps the dereference below from
  // meeting a missing position.
  std::vector<std::vector<Position>> walked(rounds);
  for (auto& round : walked)
    for (std::size_t step = 0; step < catalogue.image_list.size(); ++step)
      round.push_back(*catalogue.step_cursor(Direction::forward));
  return walked;
}

TEST(Shuffle, EveryRoundShowsEveryPictureOnceInANewOrder) {
  TempFolder folder;
  for (int index = 0; index < 12; ++index) folder.touch("p" + std::to_string(index) + ".jpg");
  Catalogue catalogue;
  // A fixed seed makes the same orders come up in each run, so the check on distinct rounds
  // further down cannot fail by chance.
  catalogue.random.seed(20240601);
  load_start_path(catalogue, folder.path(), {Order::shuffle, false});
  const std::vector<std::string> paths_before = [&] {
    std::vector<std::string> paths;
    for (Position p = 0; p < catalogue.image_list.size(); ++p)
      paths.push_back(catalogue.image_list.path(p));
    return paths;
  }();

  // Six rounds cross the end of the list five times, and each crossing is expected to draw a new
  // order.
  const auto rounds = walk_rounds(catalogue, 6);
  std::set<std::vector<Position>> distinct;
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    std::vector<Position> sorted = rounds[round];
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a round must be exactly 0 to 11. A repeat would push out some other position, so
    // this one comparison catches both repeats and gaps.
    std::vector<Position> all(12);
    for (Position p = 0; p < 12; ++p) all[p] = p;
    EXPECT_EQ(sorted, all) << "round " << round << " repeats or misses a picture";
    distinct.insert(rounds[round]);
    // The last picture of a round must not open the next, or it would be shown twice running where
    // the two rounds meet.
    if (round > 0) {
      EXPECT_NE(rounds[round].front(), rounds[round - 1].back()) << round;
    }
  }
  EXPECT_GT(distinct.size(), 4u) << "the rounds are not drawn anew";
  // Reshuffling moves no path: positions handed out stay good.
  for (Position p = 0; p < paths_before.size(); ++p)
    EXPECT_EQ(catalogue.image_list.path(p), paths_before[p]);
}

// Each catalogue has its own generator. Three rounds take in two reshuffles, so the later draws
// have to agree as well as the first.
TEST(Shuffle, TheSameSeedGivesTheSameWalk) {
  TempFolder folder;
  for (int index = 0; index < 8; ++index) folder.touch("p" + std::to_string(index) + ".png");
  Catalogue first;
  Catalogue second;
  first.random.seed(7);
  second.random.seed(7);
  load_start_path(first, folder.path(), {Order::shuffle, false});
  load_start_path(second, folder.path(), {Order::shuffle, false});
  EXPECT_EQ(walk_rounds(first, 3), walk_rounds(second, 3));
}

TEST(Shuffle, BatchWalkAcrossTheEndStaysOnTheListAndSteppingBackWorks) {
  TempFolder folder;
  for (int index = 0; index < 5; ++index) folder.touch("p" + std::to_string(index) + ".jpg");
  Catalogue catalogue;
  catalogue.random.seed(3);
  load_start_path(catalogue, folder.path(), {Order::shuffle, false});
  const ImageList& list = catalogue.image_list;
  // step_position walks the current order around its end without drawing a new one.
  std::vector<Position> walked;
  // Ten positions are taken from a list of five, so the second five must repeat the first. A new
  // order drawn at the end would break this.
  Position walking = list.first();
  for (int step = 0; step < 10; ++step) {
    walked.push_back(walking);
    walking = step_position(list, walking, Direction::forward);
  }
  EXPECT_TRUE(std::equal(walked.begin(), walked.begin() + 5, walked.begin() + 5));
  // Forward then back comes back to the same picture.
  catalogue.step_cursor(Direction::forward);
  // The second of three forward steps is remembered. All three stay within the first round of
  // five, so the step back has no reshuffle between it and this picture.
  const Position here = *catalogue.step_cursor(Direction::forward);
  catalogue.step_cursor(Direction::forward);
  EXPECT_EQ(*catalogue.step_cursor(Direction::backward), here);
}

TEST(Shuffle, AStartPictureComesFirst) {
  TempFolder folder;
  for (int index = 0; index < 9; ++index) folder.touch("p" + std::to_string(index) + ".jpg");
  // With nine pictures, a plain shuffle would put p4 first about once in nine seeds. Twenty seeds
  // in a row leave no room for luck.
  for (unsigned seed = 0; seed < 20; ++seed) {
    Catalogue catalogue;
    catalogue.random.seed(seed);
    load_start_path(catalogue, folder.file("p4.jpg"), {Order::shuffle, false});
    EXPECT_EQ(catalogue.image_list.path(*catalogue.step_cursor(Direction::forward)),
              folder.file("p4.jpg"))
        << "seed " << seed;
  }
}

TEST(Shuffle, ADroppedListIsNotShuffled) {
  Catalogue catalogue;
  // The list is shuffled while still empty and then cleared. The paths appended afterwards must
  // walk in the order they were added, in the second round as in the first, so no reshuffle
  // happens at the end. They are out of name order, so sorting would show too.
  catalogue.image_list.shuffle(catalogue.random);
  catalogue.clear_image_list();
  for (const char* path : {"/c.jpg", "/a.jpg", "/b.jpg"}) catalogue.append_image(path);
  EXPECT_FALSE(catalogue.image_list.shuffled());
  std::vector<std::string> walked;
  for (int step = 0; step < 6; ++step)
    walked.push_back(catalogue.image_list.path(*catalogue.step_cursor(Direction::forward)));
  EXPECT_EQ(walked,
            (std::vector<std::string>{"/c.jpg", "/a.jpg", "/b.jpg", "/c.jpg", "/a.jpg", "/b.jpg"}));
}

// Following the first link would lead back to the top without end, and following the second would
// list b-trip's pictures again. The link to a.jpg is different: it names a file, so it counts as a
// picture under its own name.
TEST(Recursive, ReadsSubFoldersDepthFirstAndEachFolderOnceThroughLinks) {
  TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_directories(folder.file("b-trip/day2"));
  fs::create_directories(folder.file("d-empty"));
  folder.touch("a.jpg");
  folder.touch("c.jpg");
  folder.touch("b-trip/x.jpg");
  folder.touch("b-trip/day2/y.png");
  folder.touch("b-trip/day2/notes.txt");
  // Links back up to the top and across to a folder read anyway: neither is read twice.
  fs::create_directory_symlink(folder.path(), folder.file("b-trip/day2/loop"));
  fs::create_directory_symlink(folder.file("b-trip"), folder.file("e-again"));
  fs::create_symlink(folder.file("a.jpg"), folder.file("f-link.jpg"));

  // Sub-folders take their place among the files by name, so b-trip is read between a.jpg and
  // c.jpg, and within it day2 comes before x.jpg. The empty folder and notes.txt add nothing.
  const ImageList list = scan_folder(folder.path(), {Order::name, true});
  EXPECT_EQ(names_of(list, folder.path()),
            (std::vector<std::string>{"a.jpg", "b-trip/day2/y.png", "b-trip/x.jpg", "c.jpg",
                                      "f-link.jpg"}));
  // Without the option the sub-folders are passed over.
  EXPECT_EQ(names_of(scan_folder(folder.path(), {Order::name, false}), folder.path()),
            (std::vector<std::string>{"a.jpg", "c.jpg", "f-link.jpg"}));
}

TEST(Recursive, AStartPictureIsFoundInItsOwnFolderNotASubFolder) {
  TempFolder folder;
  std::filesystem::create_directories(folder.file("a-sub"));
  folder.touch("a-sub/same.jpg");
  folder.touch("same.jpg");
  folder.touch("z.jpg");
  Catalogue catalogue;
  // The list reads a-sub/same.jpg, same.jpg, z.jpg. A search by file name alone would stop at the
  // first, so the start picture must be matched by its whole path and the first step must land on
  // position 1.
  load_start_path(catalogue, folder.file("same.jpg"), {Order::name, true});
  ASSERT_EQ(catalogue.image_list.size(), 3u);
  EXPECT_EQ(catalogue.image_list.path(*catalogue.step_cursor(Direction::forward)),
            folder.file("same.jpg"));
}

}  // namespace
}  // namespace vitrine::testing
