// The list while pictures join and leave it: where new entries go, how removed ones are
// walked past, and that positions handed out keep naming their paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalogue/image_list.hpp"

namespace vitrine::testing {
namespace {

// The paths left, in walking order from the first.
std::vector<std::string> walk(const ImageList& list) {
  std::vector<std::string> paths;
  // The empty case is answered before first() is asked, so the walk below starts from an entry
  // that is still in the list.
  if (list.empty()) return paths;
  std::optional<Position> position = list.first();
  // next() gives nothing after the last entry, which ends the loop. It doesn't go round to the
  // start, as step_cursor() does in the tests below.
  while (position) {
    paths.push_back(list.path(*position));
    position = list.next(*position, Direction::forward);
  }
  return paths;
}

// Entries get their positions in the order of `paths`, counted from 0. The tests rely on this when
// they name an entry by a bare number, such as 1 for "b.jpg".
Catalogue catalogue_of(const std::vector<std::string>& paths) {
  Catalogue catalogue;
  for (const std::string& path : paths) catalogue.append_image(path);
  return catalogue;
}

// `start` is appended as it stands, so it must already be in the sequence that `order` gives. It
// needs at least two pictures, because the first test puts the cursor on position 1. `walked` is
// the result expected whether `arriving` joins one by one or as a batch.
struct JoinCase {
  Order order;
  std::vector<std::string> start;
  std::vector<std::string> arriving;
  std::vector<std::string> walked;
};

class Joining : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Joining, NewPicturesGoWhereTheOrderPutsThemAndPositionsStay) {
  const JoinCase& c = GetParam();
  Catalogue catalogue = catalogue_of(c.start);
  catalogue.cursor = 1;
  // With false, the new picture only joins the walk. With true it would also wait for
  // take_arrival().
  for (const std::string& path : c.arriving) catalogue.add_image(path, c.order, false);
  EXPECT_EQ(walk(catalogue.image_list), c.walked);
  // Every earlier position still names its path, and the cursor its file.
  for (Position position = 0; position < c.start.size(); ++position)
    EXPECT_EQ(catalogue.image_list.path(position), c.start[position]);
  // The cursor holds a position, not a place in the walk. In the first name case /f/c.jpg moves
  // from second to third in the walk once /f/0.jpg joins, yet position 1 still means /f/c.jpg.
  EXPECT_EQ(*catalogue.cursor_path(), c.start[1]);
}

// Folder order puts arrivals at the end in the order they came, even /f/0.jpg. Natural order
// compares numbers by value and ignores case here, so img9 goes before IMG10 and Img100 after
// img30.
INSTANTIATE_TEST_SUITE_P(
    Orders, Joining,
    ::testing::Values(
        JoinCase{Order::folder,
                 {"/f/b.jpg", "/f/d.jpg", "/f/a.jpg"},
                 {"/f/c.jpg", "/f/0.jpg"},
                 {"/f/b.jpg", "/f/d.jpg", "/f/a.jpg", "/f/c.jpg", "/f/0.jpg"}},
        JoinCase{Order::name,
                 {"/f/a.jpg", "/f/c.jpg", "/f/e.jpg"},
                 {"/f/d.jpg", "/f/0.jpg", "/f/z.jpg"},
                 {"/f/0.jpg", "/f/a.jpg", "/f/c.jpg", "/f/d.jpg", "/f/e.jpg", "/f/z.jpg"}},
        JoinCase{Order::natural,
                 {"/f/img2.jpg", "/f/IMG10.jpg", "/f/img30.jpg"},
                 {"/f/img9.jpg", "/f/Img100.jpg"},
                 {"/f/img2.jpg", "/f/img9.jpg", "/f/IMG10.jpg", "/f/img30.jpg", "/f/Img100.jpg"}},
        // With sub-folders, a picture joins its own folder's run.
        JoinCase{Order::name,
                 {"/f/a.jpg", "/f/m/a.jpg", "/f/m/c.jpg", "/f/z.jpg"},
                 {"/f/m/b.jpg", "/f/b.jpg"},
                 {"/f/a.jpg", "/f/b.jpg", "/f/m/a.jpg", "/f/m/b.jpg", "/f/m/c.jpg", "/f/z.jpg"}},
        // The newest file comes last in modified order.
        JoinCase{Order::modified,
                 {"/f/z.jpg", "/f/a.jpg"},
                 {"/f/m.jpg"},
                 {"/f/z.jpg", "/f/a.jpg", "/f/m.jpg"}}));

TEST_P(Joining, ABatchGoesWhereOneAtATimeWouldEachPathOnce) {
  const JoinCase& c = GetParam();
  Catalogue catalogue = catalogue_of(c.start);
  std::vector<std::string> arriving = c.arriving;
  // Twice in the batch, and one already in the list: each joins once.
  arriving.push_back(c.arriving.front());
  // In the folder case the batch is now c, 0, c, a, of which only c and 0 may join.
  arriving.push_back(c.start.back());
  EXPECT_FALSE(catalogue.join_images(arriving, c.order, true));
  EXPECT_EQ(walk(catalogue.image_list), c.walked);
  // Waiting to be shown in the order they came.
  for (const std::string& path : c.arriving)
    EXPECT_EQ(catalogue.image_list.path(*catalogue.take_arrival()), path);
  // The repeated path and the one already listed must not have taken a turn in the queue either.
  EXPECT_EQ(catalogue.take_arrival(), std::nullopt);
}

TEST(JoiningMany, ABatchWalksAsOneAtATimeAmongRemovedEntriesAndSubFolders) {
  // The seed is fixed, so a failure comes back on the next run with the same paths.
  std::mt19937 random(11);
  // Draws zero to two folder levels out of four names each, then a number up to 5000, as in
  // /f/d2/d0/img417.jpg. The loop's bound is drawn once, in its initialiser.
  const auto some_path = [&random] {
    std::string path = "/f";
    for (int depth = std::uniform_int_distribution<int>(0, 2)(random); depth > 0; --depth)
      path += "/d" + std::to_string(std::uniform_int_distribution<int>(0, 3)(random));
    return path + "/img" + std::to_string(std::uniform_int_distribution<int>(0, 5000)(random)) +
           ".jpg";
  };
  for (const Order order : {Order::name, Order::natural}) {
    Catalogue one_by_one;
    Catalogue batched;
    for (int index = 0; index < 500; ++index) {
      // Drawn once and given to both, so the two catalogues start out the same and only the way
      // later pictures join can set them apart.
      const std::string path = some_path();
      one_by_one.add_image(path, order, false);
      batched.add_image(path, order, false);
    }
    // Takes out the paths at positions 0, 7, 14 and so on up to 497. New entries then have to find
    // their place among removed ones.
    for (Position position = 0; position < 500; position += 7) {
      one_by_one.remove_image(one_by_one.image_list.path(position), false);
      batched.remove_image(batched.image_list.path(position), false);
    }
    std::vector<std::string> arriving;
    for (int index = 0; index < 3000; ++index) arriving.push_back(some_path());
    // join_images() leaves out paths already in the list by itself, so the one-by-one side has to
    // ask find() first. A removed path is not found, and may join again.
    for (const std::string& path : arriving)
      if (!one_by_one.image_list.find(path)) one_by_one.add_image(path, order, false);
    batched.join_images(arriving, order, false);
    EXPECT_EQ(walk(batched.image_list), walk(one_by_one.image_list));
    // Positions still name their paths, and walking back goes the same way.
    for (Position position = 0; position < 500; ++position)
      EXPECT_EQ(batched.image_list.path(position), one_by_one.image_list.path(position));
    // One step back from each end checks the backward links, which walk() doesn't touch.
    EXPECT_EQ(batched.image_list.next(batched.image_list.last(), Direction::backward),
              one_by_one.image_list.next(one_by_one.image_list.last(), Direction::backward));
  }
}

TEST(Removing, TheCursorsEntryLeavesAndTheNextStepGoesToTheOneAfterIt) {
  Catalogue catalogue = catalogue_of({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  catalogue.cursor = 1;
  catalogue.remove_image("b.jpg", false);
  EXPECT_EQ(catalogue.image_list.size(), 3u);
  EXPECT_TRUE(catalogue.image_list.removed(1));
  // The position still reads, for whoever holds it.
  EXPECT_EQ(catalogue.image_list.path(1), "b.jpg");
  // The cursor still stands on the removed entry 1, and stepping from there reaches its
  // neighbours. The step moves the cursor to 2, so it is put back before the backward step is
  // tried.
  EXPECT_EQ(catalogue.step_cursor(Direction::forward), 2u);
  catalogue.cursor = 1;
  EXPECT_EQ(catalogue.step_cursor(Direction::backward), 0u);
  // Walking round never lands on it again.
  std::vector<Position> visited;
  // The backward step left the cursor on 0. Six steps make two rounds of the three entries left,
  // passing over 1 both times.
  for (int step = 0; step < 6; ++step)
    visited.push_back(*catalogue.step_cursor(Direction::forward));
  EXPECT_EQ(visited, (std::vector<Position>{2, 3, 0, 2, 3, 0}));
}

TEST(Removing, EndsOfTheListSkipRemovedEntries) {
  Catalogue catalogue = catalogue_of({"a.jpg", "b.jpg", "c.jpg"});
  catalogue.remove_image("a.jpg", false);
  catalogue.remove_image("c.jpg", false);
  EXPECT_EQ(catalogue.image_list.first(), 1u);
  EXPECT_EQ(catalogue.image_list.last(), 1u);
  catalogue.cursor = 1;
  // With one entry left, a step passes the removed ones, goes round the end and lands where it
  // began.
  EXPECT_EQ(catalogue.step_cursor(Direction::forward), 1u);
  EXPECT_EQ(catalogue.step_cursor(Direction::backward), 1u);
}

TEST(Removing, AFolderTakesEverythingInsideItAndNothingBesideIt) {
  Catalogue catalogue =
      catalogue_of({"/f/a.jpg", "/f/sub/b.jpg", "/f/sub/deep/c.jpg", "/f/subway/d.jpg"});
  // /f/subway also begins with the characters "/f/sub", so the match has to end at a folder
  // boundary and not just compare prefixes.
  catalogue.remove_image("/f/sub", true);
  EXPECT_EQ(walk(catalogue.image_list), (std::vector<std::string>{"/f/a.jpg", "/f/subway/d.jpg"}));
}

TEST(Removing, EverythingEmptiesTheListAndReturningPicturesWalkOnFromTheCursor) {
  Catalogue catalogue = catalogue_of({"a.jpg", "b.jpg", "c.jpg"});
  catalogue.cursor = 2;
  catalogue.remove_all();
  EXPECT_TRUE(catalogue.image_list.empty());
  // With nothing left to land on, a step gives no position instead of going round for ever.
  EXPECT_EQ(catalogue.step_cursor(Direction::forward), std::nullopt);
  EXPECT_FALSE(catalogue.image_list.find("a.jpg"));

  // The folder comes back: its pictures join again as new entries.
  const Position a = catalogue.add_image("a.jpg", Order::folder, false);
  catalogue.add_image("b.jpg", Order::folder, false);
  // Removed entries keep positions 0 to 2, so the returning a.jpg gets 3 and not its old 0. The
  // size counts only the two that are back.
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(catalogue.image_list.find("a.jpg"), a);
  EXPECT_EQ(catalogue.image_list.size(), 2u);
  EXPECT_EQ(catalogue.step_cursor(Direction::forward), a);
}

TEST(Removing, RemovedEntriesStayOutOfANewShuffle) {
  Catalogue catalogue = catalogue_of({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  catalogue.random.seed(7);
  catalogue.image_list.shuffle(catalogue.random);
  catalogue.remove_image("c.jpg", false);
  // From the last entry the first step goes round to the start, so each four steps below make one
  // whole round of the four pictures left.
  catalogue.cursor = catalogue.image_list.last();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> seen;
    for (int step = 0; step < 4; ++step)
      seen.push_back(catalogue.image_list.path(*catalogue.step_cursor(Direction::forward)));
    // The shuffle decides the order, so only which pictures were seen is compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "e.jpg"}));
  }
}

TEST(Arrivals, WaitInTurnAndSkipThoseThatLeftMeanwhile) {
  Catalogue catalogue = catalogue_of({"a.jpg"});
  const Position x = catalogue.add_image("x.jpg", Order::folder, true);
  catalogue.add_image("y.jpg", Order::folder, true);
  const Position z = catalogue.add_image("z.jpg", Order::folder, true);
  // y.jpg leaves while it waits, so its turn is passed over and z.jpg follows x.jpg.
  catalogue.remove_image("y.jpg", false);
  EXPECT_EQ(catalogue.take_arrival(), x);
  EXPECT_EQ(catalogue.take_arrival(), z);
  EXPECT_EQ(catalogue.take_arrival(), std::nullopt);
  catalogue.add_image("w.jpg", Order::folder, true);
  // Clearing the list empties the queue too; otherwise w.jpg would be handed out with a position
  // from the old list.
  catalogue.clear_image_list();
  EXPECT_EQ(catalogue.take_arrival(), std::nullopt);
}

}  // namespace
}  // namespace vitrine::testing
