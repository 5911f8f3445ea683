// Picture names, folder reading, the start path and the cursor.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue/image_list.hpp"
#include "catalogue/start_path.hpp"
#include "fakes.hpp"
#include "placement/show.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

// One row of the table below: a name or path, and whether is_image_name should accept it when no
// formats are given.
struct NameCase {
  const char* name;
  bool picture;
};

class ImageName : public ::testing::TestWithParam<NameCase> {};

// The name is streamed into the failure message because NameCase has no printer of its own, so a
// failing row would otherwise be hard to tell from the rest.
TEST_P(ImageName, JudgesByTheTextAfterTheLastDot) {
  EXPECT_EQ(is_image_name(GetParam().name), GetParam().picture) << GetParam().name;
}

// Only the ending counts, whatever its letter case: ".png" passes with nothing before the dot,
// while "photo.jpg.bak" is judged by "bak". In "/my.pics/photo" the last dot belongs to the
// folder, so the text after it is "pics/photo", which matches no ending.
INSTANTIATE_TEST_SUITE_P(Names, ImageName,
                         ::testing::Values(NameCase{"photo.jpg", true}, NameCase{"photo.JPG", true},
                                           NameCase{"photo.Jpeg", true},
                                           NameCase{"photo.PNG", true}, NameCase{".png", true},
                                           NameCase{"/a/b.c/photo.jpeg", true},
                                           NameCase{"photo.jpg.bak", false},
                                           NameCase{"photo.jpe", false},
                                           NameCase{"photo.gif", false}, NameCase{"photo.", false},
                                           NameCase{"photo", false},
                                           NameCase{"/my.pics/photo", false}, NameCase{"", false}));

TEST(ImageName, OtherFormatsArePicturesOnlyWhenChosen) {
  using enum PictureFormat;
  // The set given is the whole choice and adds nothing of its own: "photo.jpg" is refused when
  // only webp is chosen. The one format heif covers several endings (heic, heif, hif and avif),
  // and gif stays out even with every format on.
  const struct {
    const char* name;
    FormatSet formats;
    bool picture;
  } cases[] = {
      {"photo.webp", FormatSet::standard(), false},
      {"photo.heic", FormatSet::standard(), false},
      {"photo.jxl", FormatSet::standard(), false},
      {"photo.webp", {webp}, true},
      {"photo.WebP", {webp}, true},
      {"photo.heic", {heif}, true},
      {"photo.HEIF", {heif}, true},
      {"photo.hif", {heif}, true},
      {"photo.AVIF", {heif}, true},
      {"photo.jxl", {jxl}, true},
      {"photo.jxl", {webp, heif}, false},
      {"photo.jpg", {webp}, false},
      {"photo.png", FormatSet::all(), true},
      {"photo.gif", FormatSet::all(), false},
      {"photo.webp.bak", FormatSet::all(), false},
      {"/pics.webp/photo", FormatSet::all(), false},
  };
  for (const auto& each : cases)
    EXPECT_EQ(is_image_name(each.name, each.formats), each.picture)
        << each.name << " with " << format_names(each.formats);
}

TEST(ScanFolder, ReadsTheChosenFormatsByName) {
  TempFolder folder;
  for (const char* name : {"a.jpg", "b.webp", "c.HEIC", "d.avif", "e.jxl", "f.png", "g.gif"})
    folder.touch(name);
  // Scans with just these formats and returns bare names. Ordering by name keeps the expected
  // lists fixed, since the order a file system hands out entries can differ between machines.
  const auto names = [&](FormatSet formats) {
    ScanSettings settings;
    settings.order = Order::name;
    settings.formats = formats;
    const ImageList list = scan_folder(folder.path(), settings);
    std::vector<std::string> found;
    // Each path is the folder, one separator and the name, so cutting size() + 1 characters leaves
    // the name: with folder "/tmp/x" (6 characters), "/tmp/x/a.jpg" cut by 7 gives "a.jpg".
    for (Position p = 0; p < list.positions(); ++p)
      found.push_back(list.path(p).substr(folder.path().size() + 1));
    return found;
  };
  EXPECT_EQ(names(FormatSet::standard()), (std::vector<std::string>{"a.jpg", "f.png"}));
  EXPECT_EQ(names(FormatSet::all()), (std::vector<std::string>{"a.jpg", "b.webp", "c.HEIC", "d.avif",
                                                                "e.jxl", "f.png"}));
  // Choosing heif alone drops a.jpg and f.png too, so the standard formats are not kept silently.
  EXPECT_EQ(names({PictureFormat::heif}), (std::vector<std::string>{"c.HEIC", "d.avif"}));
}

// The names a folder yields, in the order the system reads them.
std::vector<std::string> read_order(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir)) {
    // Copied into a string at once, because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(ScanFolder, KeepsThePicturesInTheFoldersOwnOrder) {
  TempFolder folder;
  for (const char* name : {"a.jpg", "notes.txt", "b.PNG", "c.jpeg", "z.png", "m.jpg", "k.gif"})
    folder.touch(name);
  // A directory with a picture's name: both the expected list and the scan are to go by the name
  // alone here.
  std::filesystem::create_directory(folder.file("holiday.jpg"));

  // The order cannot be written down in advance, so it is taken from a raw read of the same
  // unchanged folder and filtered by the name rule.
  std::vector<std::string> expected;
  for (const std::string& name : read_order(folder.path()))
    if (is_image_name(name)) expected.push_back(folder.path() + "/" + name);

  const ImageList list = scan_folder(folder.path());
  std::vector<std::string> paths;
  for (Position p = 0; p < list.size(); ++p) paths.push_back(list.path(p));
  EXPECT_EQ(paths, expected);
  // A fixed count guards against both lists being wrong in the same way: a.jpg, b.PNG, c.jpeg,
  // z.png, m.jpg and holiday.jpg remain, while notes.txt and k.gif drop out.
  EXPECT_EQ(paths.size(), 6u);  // the folder named like a picture counts too
}

TEST(ScanFolder, MissingFolderGivesAnEmptyList) {
  EXPECT_TRUE(scan_folder("/no/such/folder").empty());
}

TEST(ScanFolder, TrailingSeparatorStillGivesOneSeparator) {
  TempFolder folder;
  folder.touch("a.jpg");
  const ImageList list = scan_folder(folder.path() + "/");
  // Stops the test here if the list is empty, since the next line reads position 0.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.path(0), folder.path() + "/a.jpg");
}

// A folder holding a.jpg, notes.txt, b.PNG and c.jpeg; the start path names files in it.
class StartPath : public ::testing::Test {
 protected:
  // The files must exist before the scan. The resulting list is the reference for which picture
  // comes first, as that depends on the file system.
  StartPath() {
    for (const char* name : {"a.jpg", "notes.txt", "b.PNG", "c.jpeg"}) folder.touch(name);
    list = scan_folder(folder.path());
  }
  // The file the first forward advance lands on, or "" when the list is empty.
  std::string first_shown(const std::string& start) {
    // A new catalogue for each call, so several start paths can be tried in one test without one
    // cursor affecting the next.
    Catalogue catalogue;
    load_start_path(catalogue, start);
    // Loading a picture has to leave the cursor one step before it: for a picture at position 2
    // the cursor is 1, and this step lands on 2. A folder leaves no cursor, and the step lands on
    // 0. The test is on the optional, so position 0 still counts as a success.
    if (!catalogue.step_cursor(Direction::forward)) return "";
    return std::filesystem::path(*catalogue.cursor_path()).filename();
  }
  std::string first_in_folder() const { return std::filesystem::path(list.path(0)).filename(); }

  TempFolder folder;
  ImageList list;
};

TEST_F(StartPath, AFolderStartsAtItsFirstPicture) {
  Catalogue catalogue;
  load_start_path(catalogue, folder.path());
  EXPECT_EQ(catalogue.image_list.size(), 3u);
  // No cursor yet, which is what makes the first forward step land on position 0 instead of 1.
  EXPECT_FALSE(catalogue.cursor);
  EXPECT_EQ(first_shown(folder.path()), first_in_folder());
}

TEST_F(StartPath, APictureStartsAtThatPictureWhereverItStands) {
  for (const char* name : {"a.jpg", "b.PNG", "c.jpeg"}) {
    EXPECT_EQ(first_shown(folder.file(name)), name);
    // The doubled separator here and the "/./" below name the same file but differ as text from
    // the listed path, so comparing the raw strings would not find the picture.
    EXPECT_EQ(first_shown(folder.path() + "//" + name), name);
    EXPECT_EQ(first_shown(folder.path() + "/./" + name), name);
  }
}

TEST_F(StartPath, ABareNameIsFoundInTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const std::string shown = first_shown("b.PNG");
  // The current folder belongs to the whole process, so it is put back before the check and other
  // tests do not inherit it.
  std::filesystem::current_path(previous);
  EXPECT_EQ(shown, "b.PNG");
}

TEST_F(StartPath, NamesThatMatchNoEntryStartAtTheFirstPicture) {
  // Differs from the existing b.PNG only in case. A picture name that matches nothing still gets
  // its folder listed, and the start falls back to the first entry.
  EXPECT_EQ(first_shown(folder.file("B.png")), first_in_folder());  // letter case counts
  EXPECT_EQ(first_shown(folder.file("missing.jpg")), first_in_folder());
}

TEST_F(StartPath, NothingToShowLeavesTheListEmpty) {
  // This file exists beside three pictures, yet its folder is not listed: the fallback to the
  // first picture is for names with a picture's ending.
  EXPECT_EQ(first_shown(folder.file("notes.txt")), "");
  EXPECT_EQ(first_shown(folder.file("no-such-folder")), "");
  EXPECT_EQ(first_shown(""), "");
  TempFolder empty;
  EXPECT_EQ(first_shown(empty.path()), "");
}

TEST(StartPathFolder, AFolderNamedLikeAPictureIsReadAsAFolder) {
  TempFolder outer;
  // The name passes the picture rule, so the path must be recognised as a folder first. Taken as a
  // picture, it would list the outer folder and yield album.png itself.
  const std::string inner = outer.file("album.png");
  std::filesystem::create_directory(inner);
  std::ofstream(inner + "/x.jpg");
  Catalogue catalogue;
  load_start_path(catalogue, inner);
  ASSERT_EQ(catalogue.image_list.size(), 1u);
  EXPECT_EQ(catalogue.image_list.path(0), inner + "/x.jpg");
}

TEST(StartPathSingle, OneEntryListPutsTheCursorOnIt) {
  TempFolder folder;
  const std::string only = folder.touch("only.jpg");
  Catalogue catalogue;
  load_start_path(catalogue, only);
  // With one entry, the position before it wraps round to itself, so the cursor already stands on
  // 0 and a forward step shows the same picture.
  EXPECT_EQ(catalogue.cursor, Position{0});
}

TEST(DefaultStartPath, TheDesktopsPicturesFolderWhateverUserProfileSays) {
  const char* saved = g_getenv("USERPROFILE");
  // Copied because the pointer from g_getenv may no longer be valid once the environment is
  // changed below.
  const std::string saved_value = saved ? saved : "";
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  // The desktop may have no pictures folder set; the expected path is then "Pictures" in the home
  // folder.
  const std::string expected = pictures ? pictures : std::string(g_get_home_dir()) + "/Pictures";
  g_setenv("USERPROFILE", "/home/someone", TRUE);
  EXPECT_EQ(default_start_path(), expected);
  g_unsetenv("USERPROFILE");
  EXPECT_EQ(default_start_path(), expected);
  // Needed only if the variable was set before; otherwise the g_unsetenv above has already left it
  // as it was.
  if (saved) g_setenv("USERPROFILE", saved_value.c_str(), TRUE);
}

// The fixed line comes first, exactly, and the reason with the path beside it, on the
// standard error stream and standing on every monitor.
TEST(NoImagesMessage, WrittenOnceExactlyWhenTheStartGivesNoPictures) {
  FakeShow fake({{1920, 1080}, {1280, 1024}});
  TempFolder folder;
  folder.touch("notes.txt");
  // Each start path is paired with its own reason: a folder without pictures, a file that is no
  // picture, and a path that does not exist.
  const std::pair<std::string, std::string> starts[] = {
      {folder.path(), "No pictures in " + folder.path()},
      {folder.file("notes.txt"), "Not a folder or a picture: " + folder.file("notes.txt")},
      {"/missing", "No such folder or picture: /missing"},
  };
  // The same show is used for every start, so each failed start must also replace the notice left
  // by the one before.
  for (const auto& [start, reason] : starts) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(fake.show.resolve_start_path(start));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "No images found in the specified folder\nvitrine: " + reason + "\n");
    // The fixed line is 39 characters and its newline makes 40, so nothing may come before it.
    EXPECT_EQ(written.substr(0, 40), "No images found in the specified folder\n");
    for (int position = 0; position < 2; ++position)
      EXPECT_EQ(fake.surface(position).standing_notice, reason + "\nDrop pictures here");
  }
  // The same folder now holds a picture, so the start succeeds and nothing is written.
  folder.touch("a.jpg");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(fake.show.resolve_start_path(folder.path()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ResolveStartPath, ReplacesTheListOfAnEarlierStart) {
  FakeShow fake({{1920, 1080}});
  TempFolder first, second;
  fake.pictures.add(first.touch("a.jpg"), {10, 10});
  first.touch("b.jpg");
  second.touch("c.jpg");
  fake.show.resolve_start_path(first.path());
  fake.show.advance(Direction::forward);
  // Without a cursor from the first start, the last check would pass even if the second start left
  // the old cursor alone.
  ASSERT_TRUE(fake.show.catalogue().cursor);
  fake.show.resolve_start_path(second.path());
  ASSERT_EQ(fake.show.catalogue().image_list.size(), 1u);
  EXPECT_EQ(fake.show.catalogue().image_list.path(0), second.file("c.jpg"));
  EXPECT_FALSE(fake.show.catalogue().cursor);
}

// One step: the list size, the cursor before it, the direction, and the cursor expected both as
// the return value and in the catalogue. An empty optional means no cursor.
struct StepCase {
  std::size_t size;
  std::optional<Position> from;
  Direction direction;
  std::optional<Position> to;
};

class StepCursor : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepCursor, WrapsAroundAtEitherEnd) {
  const StepCase& c = GetParam();
  Catalogue catalogue;
  for (std::size_t i = 0; i < c.size; ++i) catalogue.append_image("p" + std::to_string(i) + ".jpg");
  catalogue.cursor = c.from;
  EXPECT_EQ(catalogue.step_cursor(c.direction), c.to);
  EXPECT_EQ(catalogue.cursor, c.to);
}

// Of three entries, forward from 2 gives 0 and backward from 0 gives 2. Without a cursor both
// directions land on 0, so stepping backward does not begin at the end. A single entry steps onto
// itself, and an empty list gives no position.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepCursor,
    ::testing::Values(StepCase{3, std::nullopt, Direction::forward, 0},
                      StepCase{3, std::nullopt, Direction::backward, 0},
                      StepCase{3, 0, Direction::forward, 1}, StepCase{3, 2, Direction::forward, 0},
                      StepCase{3, 0, Direction::backward, 2},
                      StepCase{3, 2, Direction::backward, 1}, StepCase{1, 0, Direction::forward, 0},
                      StepCase{1, 0, Direction::backward, 0},
                      StepCase{0, std::nullopt, Direction::forward, std::nullopt}));

TEST(Catalogue, ClearingEmptiesTheListAndTheCursor) {
  Catalogue catalogue;
  catalogue.append_image("a.jpg");
  // The same path again: the list keeps duplicates, so the size is 2.
  catalogue.append_image("a.jpg");
  EXPECT_EQ(catalogue.image_list.size(), 2u);
  // Sets a cursor first, so that its absence after clearing shows it was reset.
  catalogue.step_cursor(Direction::forward);
  catalogue.clear_image_list();
  EXPECT_TRUE(catalogue.image_list.empty());
  EXPECT_FALSE(catalogue.cursor);
  EXPECT_EQ(catalogue.cursor_path(), nullptr);
}

}  // namespace
}  // namespace vitrine::testing
