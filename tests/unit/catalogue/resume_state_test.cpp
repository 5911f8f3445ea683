// Where the show stood in a folder: the file that keeps it, whole or not at all, and a list
// read again put back there, in every order and after the folder has changed, with the
// shuffled walk going on through the round it was in.
#include "catalogue/resume_state.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/resume_book.hpp"
#include "catalogue/start_path.hpp"
#include "support/file_identity.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- The text ------------------------------------------------------------------------

ResumeEntries sample_entries() {
  // The three points differ on purpose: one with a shuffled round, one with awkward names and one
  // with few fields set. ForeignText searches their text for exact lines such as "index=41" and
  // "seed=fedcba9876543210", so a value changed here has to be changed there as well.
  ResumePoint shuffled;
  shuffled.picture = "trip/day 1/IMG_0001.jpg";
  shuffled.order = Order::shuffle;
  shuffled.modified_ns = 1712345678123456789;
  // The highest mode the text may hold: ForeignText has 4 refused.
  shuffled.mode = 3;
  // The seed fills all sixteen hex digits and has its top bit set, so reading it back through a
  // signed 64-bit number would fail.
  shuffled.round = ShuffleRound{0xfedcba9876543210u, 0x0123456789abcdefu, 1712345678123456};
  shuffled.joined = true;
  ResumePoint named;
  // Names are any bytes: separators of the text, escapes, bytes that are not UTF-8.
  named.picture = "odd\n[name]=%20\\ \xff\xfe.png";
  named.shown = "new=arrival.jpg";
  named.order = Order::natural;
  named.index = 41;
  ResumePoint plain;
  plain.picture = "a.jpg";
  plain.order = Order::modified;
  // A negative time must survive too, as for a file dated before the epoch.
  plain.modified_ns = -5;
  plain.mode = 1;
  // The second folder holds a space, a # and a tab, and ends in a byte that opens a two-byte UTF-8
  // sequence followed by "(", which can't complete it. In the text that tail reads
  // %20%231/%09%C3%28.
  return {{"/home/user/Pictures", shuffled}, {"/media/card/DCIM #1/\t\xc3(", named}, {"/", plain}};
}

TEST(ResumeText, KeepsEveryFieldAndAnyBytesInNames) {
  const ResumeEntries entries = sample_entries();
  const std::string text = resume_text(entries);
  // Only line breaks and printable ASCII may appear, so the tab, the newline inside a name and the
  // bytes above 0x7f must all have been escaped.
  for (const char byte : text)
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << int(byte);
  const std::optional<ResumeEntries> read = parse_resume_text(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, entries);
  // No entries still make a valid text, which reads back as an empty list and not as a refusal.
  EXPECT_EQ(parse_resume_text(resume_text({})), ResumeEntries{});
}

TEST(ResumeText, ATextCutShortOrWithAnyByteChangedIsRefused) {
  const std::string text = resume_text(sample_entries());
  // Length 0 is tried as well: an empty text is refused, unlike the text written for an empty
  // list.
  for (std::size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(parse_resume_text(text.substr(0, length))) << "cut at " << length;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    // Flipping one bit makes sure that the byte differs while the length stays the same: "a"
    // (0x61) becomes "e" (0x65).
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    EXPECT_FALSE(parse_resume_text(changed)) << "changed at " << at;
  }
  // The text has to end right after its checksum line, so one more newline, or a second whole
  // copy, is too much.
  EXPECT_FALSE(parse_resume_text(text + "\n"));
  EXPECT_FALSE(parse_resume_text(text + text));
}

// `body` with the checksum that makes it whole.
std::string with_check(const std::string& body) {
  // GLib hands over a newly allocated string. It is copied into `text` before g_free() releases
  // it.
  char* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, body.data(),
                                            static_cast<gssize>(body.size()));
  // The sum covers `body` alone, without the newline that comes before [check]. The caller
  // therefore cuts the text at that newline.
  std::string text = body + "\n[check]\nsha256=" + sum + "\n";
  g_free(sum);
  return text;
}

// `written` must occur in the text of sample_entries(), and its first occurrence is the one
// replaced. An empty `instead` takes the text out.
struct ForeignCase {
  const char* name;
  const char* written;  // a line of the text as written
  const char* instead;  // what stands there instead
};

// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const ForeignCase& c, std::ostream* out) {
  *out << c.name;
}

class ForeignText : public ::testing::TestWithParam<ForeignCase> {};

// Whole by its checksum, but not what the program writes: refused all the same.
TEST_P(ForeignText, IsRefusedThoughItsChecksumHolds) {
  const ResumeEntries entries = sample_entries();
  const std::string text = resume_text(entries);
  // Searching from the end finds the checksum group itself, and cuts off the newline before it
  // too.
  std::string body = text.substr(0, text.rfind("\n[check]\n"));
  // Shows that the cut and the new checksum alone leave a text that is accepted. A refusal further
  // down then comes from the replaced line, not from a wrong sum.
  ASSERT_EQ(parse_resume_text(with_check(body)), entries) << "the body alone is the text";
  const std::size_t at = body.find(GetParam().written);
  // Stops the test here if the line is not there: replace() at npos would throw.
  ASSERT_NE(at, std::string::npos) << body;
  body.replace(at, std::string_view(GetParam().written).size(), GetParam().instead);
  EXPECT_FALSE(parse_resume_text(with_check(body))) << body;
}

// A valid text has just one spelling: "day 1" is refused where the writer puts "day%201", and so
// are capital hex digits, a plus sign or spaces around "=". Leaving out joined=true makes the
// shuffled point's round incomplete, which is refused as well.
INSTANTIATE_TEST_SUITE_P(
    ResumeText, ForeignText,
    ::testing::Values(ForeignCase{"AnotherVersion", "version=1", "version=2"},
                      ForeignCase{"AKeyOfItsOwn", "index=41", "index=41\ncolour=red"},
                      ForeignCase{"AComment", "index=41", "# here\nindex=41"},
                      ForeignCase{"SpacesAroundTheEqualsSign", "index=41", "index = 41"},
                      ForeignCase{"ANumberWithASign", "index=41", "index=+41"},
                      ForeignCase{"AKeyMissing", "order=natural\n", ""},
                      ForeignCase{"AnOrderOfNoName", "order=natural", "order=random"},
                      ForeignCase{"AModeOfNoNumber", "mode=3", "mode=4"},
                      ForeignCase{"ASeedInCapitals", "seed=fedcba9876543210",
                                  "seed=FEDCBA9876543210"},
                      ForeignCase{"AShortSeed", "seed=fedcba9876543210", "seed=fedcba98"},
                      ForeignCase{"AShuffleWithoutItsRound", "joined=true\n", ""},
                      ForeignCase{"ANameEscapedOtherwise", "day%201", "day 1"},
                      ForeignCase{"AnEmptyPicture", "picture=a.jpg", "picture="},
                      ForeignCase{"AGroupOutOfTurn", "[folder 2]", "[folder 3]"},
                      ForeignCase{"TheSameFolderTwice", "folder=/media/card/DCIM%20%231/%09%C3%28",
                                  "folder=/home/user/Pictures"}));

// Sixty folders go in and fifty stay: /f59 down to /f10. The newest is at the front, and /f9 is
// the first one past the limit.
TEST(ResumeEntries, TheNewestComesFirstEachFolderOnceAndTheOldestGoPastFifty) {
  ResumeEntries entries;
  for (int folder = 0; folder < 60; ++folder) {
    ResumePoint point;
    point.picture = std::to_string(folder) + ".jpg";
    remember_point(entries, "/f" + std::to_string(folder), point);
  }
  ASSERT_EQ(entries.size(), remembered_folders);
  EXPECT_EQ(entries.front().folder, "/f59");
  EXPECT_EQ(entries.back().folder, "/f10");
  EXPECT_EQ(point_for(entries, "/f9"), nullptr);
  ResumePoint again;
  again.picture = "again.jpg";
  // /f30 is already held, so its point is replaced and moved to the front. No other folder is
  // pushed out, and the size stays the same.
  remember_point(entries, "/f30", again);
  EXPECT_EQ(entries.size(), remembered_folders);
  EXPECT_EQ(entries.front().folder, "/f30");
  EXPECT_EQ(point_for(entries, "/f30")->picture, "again.jpg");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const ResumeEntry& entry) { return entry.folder == "/f30"; }),
            1);
}

// ---- The book ------------------------------------------------------------------------

std::string content_of(const std::string& path) {
  // Opened as binary so that the bytes come unchanged. A file that can't be opened gives an empty
  // text, which parse_resume_text() refuses.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ResumeBook, KeepsThePointsOfEachFolderForTheNextBookOverTheSameFile) {
  TempFolder state;
  TempFolder pictures;
  const std::string picture = pictures.touch("b.jpg");
  // The vitrine folder does not exist yet, so the book has to make it when it writes.
  const std::string file = state.file("vitrine/resume");
  ResumePoint first;
  first.picture = "a.jpg";
  ResumePoint second;
  second.picture = "b.jpg";
  second.mode = 2;
  {
    // The inner scope ends this book before the next one opens, so what the second finds can only
    // have come from the file.
    ResumeBook book(file);
    EXPECT_FALSE(book.find(pictures.path()));
    book.remember("/elsewhere", first);
    book.remember(pictures.path(), first);
    // The latest point of a folder counts, written or not yet.
    book.remember(pictures.path(), second);
    EXPECT_EQ(book.find(pictures.path())->picture, "b.jpg");
    // Waits for the points to be on disk; the checks after the scope read the file.
    book.flush();
    EXPECT_EQ(book.find("/elsewhere"), first);
  }
  ResumeBook again(file);
  const std::optional<ResumePoint> found = again.find(pictures.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->picture, "b.jpg");
  EXPECT_EQ(found->mode, 2);
  // The writer adds the time the picture was last changed.
  EXPECT_EQ(found->modified_ns, file_identity(picture)->modified_ns);
  EXPECT_EQ(again.find("/elsewhere")->picture, "a.jpg");
  // Three calls to remember() for two folders leave two entries, and the folder remembered last
  // comes first.
  const std::optional<ResumeEntries> entries = parse_resume_text(content_of(file));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->front().folder, pictures.path());
}

TEST(ResumeBook, AFileHalfWrittenCountsAsEmptyAndIsReplacedWholeAtTheNextWrite) {
  TempFolder state;
  const std::string file = state.file("resume");
  ResumeEntries kept = sample_entries();
  const std::string text = resume_text(kept);
  // The temporary stream closes at the end of this statement, so the half text is on disk before
  // the book reads it.
  std::ofstream(file, std::ios::binary) << text.substr(0, text.size() / 2);
  ResumeBook book(file);
  EXPECT_FALSE(book.find("/home/user/Pictures"));
  ResumePoint point;
  point.picture = "new.jpg";
  book.remember("/new", point);
  book.flush();
  const std::optional<ResumeEntries> written = parse_resume_text(content_of(file));
  ASSERT_TRUE(written);
  // Nothing is saved from the half text, not even an entry that stands whole in it: only the new
  // folder is written.
  ASSERT_EQ(written->size(), 1u);
  EXPECT_EQ(written->front().folder, "/new");
}

TEST(ResumeBook, WritesNothingUntilTold) {
  TempFolder state;
  const std::string file = state.file("vitrine/resume");
  {
    // The scope takes in the destructor too, which must not write anything when nothing was
    // remembered.
    ResumeBook book(file);
    EXPECT_FALSE(book.find("/home/user/Pictures"));
    book.flush();
  }
  // Looks for the folder and not just the file, since even an empty vitrine folder would be a
  // write.
  EXPECT_FALSE(fs::exists(state.file("vitrine")));
}

// ---- Putting a list back where it stood ------------------------------------------------

// Reads `folder` in `order` as the show's start does, its shuffles drawn from `seed`.
Catalogue read_folder(const TempFolder& folder, Order order, unsigned seed = 1) {
  Catalogue catalogue;
  // Seeded before the folder is loaded, because loading in shuffle order already draws from it.
  catalogue.random.seed(seed);
  load_start_path(catalogue, folder.path(), {order, false});
  return catalogue;
}

// What the next `count` steps show, by their names in the folder: pictures waiting to be
// shown first, as the show takes them, then the walk.
std::vector<std::string> walk(Catalogue& catalogue, std::size_t count) {
  // Moves the catalogue on, so each call goes on where the one before stopped. After a fresh read
  // the first step shows the first picture, and after resume_at() it shows the one the point leads
  // to. The list must not be empty, as the position is used unchecked.
  std::vector<std::string> shown;
  for (std::size_t step = 0; step < count; ++step) {
    // Taking an arrival leaves the cursor alone, so the walk later goes on from the picture shown
    // before it.
    std::optional<Position> at = catalogue.take_arrival();
    if (!at) at = catalogue.step_cursor(Direction::forward);
    shown.emplace_back(catalogue.image_list.name_in_folder(*at));
  }
  return shown;
}

// Where `catalogue` stands, with the modification time its writer adds.
ResumePoint stopped_at(const Catalogue& catalogue, Order order,
                       std::optional<Position> shown = std::nullopt) {
  // A function that returns a value can't use ASSERT, so a missing point is reported as a failure
  // and an empty one is returned instead of reading through it.
  std::optional<ResumePoint> point = resume_point_of(catalogue, order, shown);
  EXPECT_TRUE(point);
  if (!point) return {};
  // The time belongs to the picture under the cursor, not to `shown`. The file must still be
  // there, so the tests call this before they remove anything.
  if (const auto identity = file_identity(catalogue.image_list.path(*catalogue.cursor)))
    point->modified_ns = identity->modified_ns;
  return *point;
}

// `folder` read again in `order` and put where `point` says.
Catalogue resumed(const TempFolder& folder, const ResumePoint& point, Order order,
                  unsigned seed = 99) {
  // The default seed differs from those used for the first reading. If the same shuffled order
  // comes back, it came from the point and not from a generator started alike.
  Catalogue catalogue = read_folder(folder, order, seed);
  resume_at(catalogue, point, order);
  return catalogue;
}

// Makes empty pictures of `names`, each changed a minute after the one before from
// `first_minute` on, in that order.
void make_pictures(const TempFolder& folder, const std::vector<std::string>& names,
                   int first_minute = 0) {
  // The times are set by hand, a day back, so their order does not hang on how fine the file
  // system's clock is. Files made later with a plain touch() are newer than all of these.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
  int minute = first_minute;
  for (const std::string& name : names) {
    folder.touch(name);
    fs::last_write_time(folder.file(name), base + std::chrono::minutes(minute++));
  }
}

// The removals and additions happen between the stop and the restart. `next` may be shorter than a
// whole round, since its length sets how many steps are compared.
struct NearestCase {
  const char* name;
  Order order;
  std::vector<std::string> pictures;  // changed in this order, a minute apart
  std::size_t steps;                  // taken before the show stops
  std::vector<std::string> removed;   // then
  std::vector<std::string> added;     // then, changed later than all of them
  std::vector<std::string> next;      // what the steps after the start show
};

void PrintTo(const NearestCase& c, std::ostream* out) {
  *out << c.name;
}

class NearestPicture : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestPicture, IsWhereAChangedFolderGoesOn) {
  const NearestCase& c = GetParam();
  TempFolder folder;
  make_pictures(folder, c.pictures);
  Catalogue before = read_folder(folder, c.order);
  walk(before, c.steps);
  // Taken before the folder changes, as it reads the current picture's time from the file.
  const ResumePoint point = stopped_at(before, c.order);
  for (const std::string& name : c.removed) fs::remove(folder.file(name));
  // Starting at minute 100 puts the added pictures after all the earlier ones, which take up only
  // the first few minutes.
  make_pictures(folder, c.added, 100);
  Catalogue after = resumed(folder, point, c.order);
  EXPECT_EQ(walk(after, c.next.size()), c.next);
}

// Made by make_pictures(), these are in the same sequence by name and by time. Three steps stop at
// c.jpg, five at the last.
const std::vector<std::string> letters = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};

INSTANTIATE_TEST_SUITE_P(
    ResumeAt, NearestPicture,
    ::testing::Values(NearestCase{"TheSamePictureWhateverElseChanged",
                                  Order::name,
                                  letters,
                                  3,
                                  {"a.jpg", "d.jpg"},
                                  {"bb.jpg"},
                                  {"c.jpg", "e.jpg", "b.jpg"}},
                      NearestCase{"ByNameTheNextName",
                                  Order::name,
                                  letters,
                                  3,
                                  {"c.jpg"},
                                  {},
                                  {"d.jpg", "e.jpg", "a.jpg"}},
                      NearestCase{"ByNameANewNameInBetween",
                                  Order::name,
                                  letters,
                                  3,
                                  {"c.jpg"},
                                  {"c2.jpg"},
                                  {"c2.jpg", "d.jpg"}},
                      NearestCase{"ByNameRoundToTheFirstAfterTheLast",
                                  Order::name,
                                  letters,
                                  5,
                                  {"e.jpg"},
                                  {},
                                  {"a.jpg", "b.jpg"}},
                      NearestCase{"NaturallyTheNextNumber",
                                  Order::natural,
                                  {"img1.jpg", "img2.jpg", "img9.jpg", "img10.jpg", "img11.jpg"},
                                  3,
                                  {"img9.jpg"},
                                  {},
                                  {"img10.jpg", "img11.jpg", "img1.jpg"}},
                      NearestCase{"ByTimeTheNextChanged",
                                  Order::modified,
                                  {"e.jpg", "d.jpg", "a.jpg", "c.jpg", "b.jpg"},
                                  3,
                                  {"a.jpg"},
                                  {},
                                  {"c.jpg", "b.jpg", "e.jpg"}},
                      NearestCase{"ByTimeTheNewestIsTheLast",
                                  Order::modified,
                                  {"e.jpg", "d.jpg", "a.jpg", "c.jpg", "b.jpg"},
                                  5,
                                  {"b.jpg", "d.jpg"},
                                  {"f.jpg"},
                                  {"f.jpg", "e.jpg"}}));

TEST(ResumeAt, InFolderOrderTheOneAtTheSamePlaceOrTheLast) {
  TempFolder folder;
  for (int index = 0; index < 8; ++index) folder.touch("p" + std::to_string(index) + ".jpg");
  // Folder order is whatever the file system gives, so the test can't write it down and reads the
  // folder anew each time it needs it.
  const auto listed = [&folder] {
    Catalogue catalogue = read_folder(folder, Order::folder);
    return walk(catalogue, catalogue.image_list.size());
  };
  Catalogue before = read_folder(folder, Order::folder);
  const std::vector<std::string> first = walk(before, 3);
  const ResumePoint third = stopped_at(before, Order::folder);
  fs::remove(folder.file(first[2]));
  Catalogue after = resumed(folder, third, Order::folder);
  // The third picture stood at index 2. With it gone, whatever the new listing has at index 2
  // takes its place.
  EXPECT_EQ(walk(after, 1), std::vector<std::string>{listed()[2]});

  // Four steps from index 2 reach index 6, the last of the seven pictures left.
  walk(after, 4);
  const ResumePoint sixth = stopped_at(after, Order::folder);
  ASSERT_EQ(sixth.index, 6u);
  std::vector<std::string> others = listed();
  // Taken out of the candidates so that the three files removed below are other ones. Four of
  // seven then leave, and index 6 lies past the three that remain, so the last of them is shown.
  std::erase(others, sixth.picture);
  fs::remove(folder.file(sixth.picture));
  for (int index = 0; index < 3; ++index) fs::remove(folder.file(others[index]));
  Catalogue fewer = resumed(folder, sixth, Order::folder);
  EXPECT_EQ(walk(fewer, 1), std::vector<std::string>{listed().back()});
}

TEST(ResumeAt, InAnotherOrderThePictureIfItIsStillThereElseTheStart) {
  TempFolder folder;
  make_pictures(folder, letters);
  Catalogue by_name = read_folder(folder, Order::name);
  walk(by_name, 3);
  const ResumePoint point = stopped_at(by_name, Order::name);
  // A place in name order means nothing in these orders, but the picture itself can still be found
  // by its name.
  for (const Order order : {Order::folder, Order::modified, Order::shuffle}) {
    Catalogue other = resumed(folder, point, order);
    EXPECT_EQ(walk(other, 1), std::vector<std::string>{"c.jpg"}) << static_cast<int>(order);
  }
  fs::remove(folder.file("c.jpg"));
  // With c.jpg gone as well, nothing in the point applies to this order, so the walk must match
  // that of a folder just read.
  Catalogue fresh = read_folder(folder, Order::modified);
  Catalogue other = resumed(folder, point, Order::modified);
  EXPECT_EQ(walk(other, 4), walk(fresh, 4));
}

TEST(ResumeAt, APictureThatJoinedAndWasShownComesFirstThenTheWalkGoesOn) {
  TempFolder folder;
  make_pictures(folder, letters);
  Catalogue before = read_folder(folder, Order::name);
  walk(before, 2);
  // With true the picture waits for take_arrival() as well as joining the walk at its place by
  // name.
  const Position arrival = before.add_image(folder.touch("z.jpg"), Order::name, true);
  EXPECT_EQ(walk(before, 1), std::vector<std::string>{"z.jpg"});
  // The cursor is still on b.jpg while z.jpg is on screen, so the point has to keep both: one for
  // where the walk goes on, the other for what to show first.
  const ResumePoint point = stopped_at(before, Order::name, arrival);
  EXPECT_EQ(point.picture, "b.jpg");
  EXPECT_EQ(point.shown, "z.jpg");
  Catalogue after = resumed(folder, point, Order::name);
  EXPECT_EQ(walk(after, 3), (std::vector<std::string>{"z.jpg", "c.jpg", "d.jpg"}));
}

// ---- The shuffled walk -----------------------------------------------------------------

std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index)
    names.push_back(stem + std::to_string(index) + ".jpg");
  return names;
}

// A multiset keeps repeats, so a picture shown twice in a round makes the comparison fail, where a
// set would hide it.
std::multiset<std::string> as_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// A file made now has a later change time than a round that began before this wait, on
// file systems whose clocks go by a tick of some milliseconds.
void let_the_file_clock_tick() {
  std::this_thread::sleep_for(30ms);
}

TEST(ResumeShuffle, AFolderAsItWasGoesOnWithTheSameRoundInTheSameOrder) {
  TempFolder folder;
  make_pictures(folder, numbered("p", 12));
  Catalogue before = read_folder(folder, Order::shuffle, 5);
  // Five of twelve are shown before the stop. The resumed show repeats the fifth, then has the
  // same seven left as the first catalogue.
  walk(before, 5);
  const ResumePoint point = stopped_at(before, Order::shuffle);
  Catalogue after = resumed(folder, point, Order::shuffle);
  EXPECT_EQ(walk(after, 1), std::vector<std::string>{point.picture});
  // The rest of the round, just as it would have gone.
  EXPECT_EQ(walk(after, 7), walk(before, 7));
  // Then a new round, of every picture once.
  EXPECT_EQ(as_set(walk(after, 12)), as_set(numbered("p", 12)));
}

TEST(ResumeShuffle, AStartPictureBeginsTheRoundAndTheRoundGoesOnAfterARestart) {
  TempFolder folder;
  make_pictures(folder, numbered("p", 9));
  // Built by hand, since read_folder() starts from a folder and this show starts from one picture
  // in it.
  Catalogue before;
  before.random.seed(3);
  load_start_path(before, folder.file("p4.jpg"), {Order::shuffle, false});
  EXPECT_EQ(walk(before, 3).front(), "p4.jpg");
  const ResumePoint point = stopped_at(before, Order::shuffle);
  Catalogue after = resumed(folder, point, Order::shuffle);
  // Repeats the third picture. Six of the nine are then left in both catalogues.
  walk(after, 1);
  EXPECT_EQ(walk(after, 6), walk(before, 6));
}

// The parameter tells whether the picture on screen at the stop is removed before the restart.
class ChangedShuffle : public ::testing::TestWithParam<bool> {};

TEST_P(ChangedShuffle, ShowsThePicturesNotYetShownNewOnesIncludedBeforeAnyAgain) {
  const bool current_removed = GetParam();
  TempFolder folder;
  const std::vector<std::string> pictures = numbered("p", 12);
  make_pictures(folder, pictures);
  Catalogue before = read_folder(folder, Order::shuffle, 5);
  const std::vector<std::string> seen = walk(before, 5);
  const ResumePoint point = stopped_at(before, Order::shuffle);
  // Walking on shows which seven were still to come. The point is already taken, so this does not
  // change where the show resumes.
  std::vector<std::string> unseen = walk(before, 7);
  // One seen and one not seen leave, three arrive; and the current one, or not.
  fs::remove(folder.file(seen[1]));
  fs::remove(folder.file(unseen[3]));
  unseen.erase(unseen.begin() + 3);
  if (current_removed) fs::remove(folder.file(seen.back()));
  // New pictures whose keys in the round fall among those already shown, and one after.
  const ShuffleRound& round = *point.round;
  // How far a name's key lies past the round's origin: a lower place comes earlier in the round.
  const auto place = [&round](const std::string& name) {
    return shuffle_key(round.seed, name) - round.origin;
  };
  std::vector<std::string> arriving;
  // Tries names in turn until two have places before the current picture. Their keys alone would
  // make them look as if they had already been shown.
  for (int number = 0; arriving.size() < 2; ++number)
    if (const std::string name = "new" + std::to_string(number) + ".jpg";
        place(name) < place(seen.back()))
      arriving.push_back(name);
  // Adds a third whose place is still to come. The other stem keeps its name apart from the first
  // two.
  for (int number = 0; arriving.size() < 3; ++number)
    if (const std::string name = "late" + std::to_string(number) + ".jpg";
        place(name) > place(seen.back()))
      arriving.push_back(name);
  // The arrivals' change times must be later than the start of the round, as that is what marks
  // them as new.
  let_the_file_clock_tick();
  for (const std::string& name : arriving) {
    folder.touch(name);
    unseen.push_back(name);
  }

  Catalogue after = resumed(folder, point, Order::shuffle);
  // If the current picture is there it is shown once more, outside the count. If it is gone, the
  // first step already shows one not yet seen.
  if (!current_removed) {
    EXPECT_EQ(walk(after, 1), std::vector<std::string>{seen.back()});
  }
  // Seven were unseen, one left and three arrived, so nine are shown before any repeat.
  EXPECT_EQ(as_set(walk(after, unseen.size())), as_set(unseen));
  // Then a new round of all that are there now.
  const std::size_t now_there = 12 - 2 + 3 - (current_removed ? 1 : 0);
  // Thirteen pictures are there, or twelve without the current one. As many different names in as
  // many steps means that each came once.
  const std::vector<std::string> next_round = walk(after, now_there);
  EXPECT_EQ(std::set<std::string>(next_round.begin(), next_round.end()).size(), now_there);
}

INSTANTIATE_TEST_SUITE_P(ResumeShuffle, ChangedShuffle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "TheCurrentOneGone" : "TheCurrentOneThere";
                         });

TEST(ResumeShuffle, ANewRoundBeginsWhenTheRoundHasNothingLeft) {
  TempFolder folder;
  make_pictures(folder, numbered("p", 8));
  Catalogue before = read_folder(folder, Order::shuffle, 11);
  // All eight pictures, so the round has nothing left when the point is taken.
  const std::vector<std::string> round = walk(before, 8);
  const ResumePoint last = stopped_at(before, Order::shuffle);
  ASSERT_EQ(last.picture, round.back());

  // The last picture there: shown again, then a new round that does not begin with it.
  Catalogue again = resumed(folder, last, Order::shuffle);
  EXPECT_EQ(walk(again, 1), std::vector<std::string>{round.back()});
  const std::vector<std::string> next_round = walk(again, 8);
  EXPECT_EQ(as_set(next_round), as_set(numbered("p", 8)));
  // Without this rule the same picture could be shown twice running where two rounds meet.
  EXPECT_NE(next_round.front(), round.back());

  // The last picture gone: a new round at once.
  fs::remove(folder.file(round.back()));
  // There is no picture to repeat and none left in the round, so the first step already belongs to
  // a new round of the seven that remain.
  Catalogue gone = resumed(folder, last, Order::shuffle);
  std::vector<std::string> left = numbered("p", 8);
  std::erase(left, round.back());
  EXPECT_EQ(as_set(walk(gone, 7)), as_set(left));
}

TEST(ResumeShuffle, APictureThatJoinedTheRoundAndWasShownLastEndsItAfterARestart) {
  TempFolder folder;
  make_pictures(folder, numbered("p", 6));
  Catalogue before = read_folder(folder, Order::shuffle, 2);
  // Shows the whole round of six, so the picture that joins next is the only one left in it.
  walk(before, 6);
  let_the_file_clock_tick();
  // With false it doesn't wait as an arrival. The walk itself reaches it, and shows it before a
  // new round begins.
  before.join_images({folder.touch("late.jpg")}, Order::shuffle, false);
  EXPECT_EQ(walk(before, 1), std::vector<std::string>{"late.jpg"});
  const ResumePoint point = stopped_at(before, Order::shuffle);
  // The point records that the current picture joined during the round. After the restart it is
  // shown again, and then a new round of all seven follows.
  EXPECT_TRUE(point.joined);
  Catalogue after = resumed(folder, point, Order::shuffle);
  EXPECT_EQ(walk(after, 1), std::vector<std::string>{"late.jpg"});
  std::vector<std::string> all = numbered("p", 6);
  all.push_back("late.jpg");
  EXPECT_EQ(as_set(walk(after, 7)), as_set(all));
}

}  // namespace
}  // namespace vitrine::testing
