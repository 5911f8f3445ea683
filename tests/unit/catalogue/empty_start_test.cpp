// Why a start path gives no pictures, and how that is said.
#include "catalogue/empty_start.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

// One way for a start path to give no pictures. The path comes from a function because the
// temporary folder does not exist yet when the table is built.
struct EmptyStartCase {
  const char* name;
  // Makes what the start path names inside `folder` and gives the path.
  std::function<std::string(const TempFolder& folder)> make;
  EmptyStart why;
  const char* text_start;  // the reason's text up to the path
};

// Makes a folder called `name` and returns its full path, so that files can then be touched as
// "name/file".
std::string within(const TempFolder& folder, const std::string& name) {
  const std::string path = folder.file(name);
  g_mkdir(path.c_str(), 0700);
  return path;
}

class EmptyStartReasons : public ::testing::TestWithParam<EmptyStartCase> {};

TEST_P(EmptyStartReasons, NamesWhyAndWhere) {
  const TempFolder folder;
  const std::string path = GetParam().make(folder);
  const EmptyStartReason reason = why_start_is_empty(path, ScanSettings{});
  EXPECT_EQ(reason.why, GetParam().why);
  // The path must end the text. A start with formats not asked for has more text after the path,
  // so it does not fit this table and has its own test below.
  EXPECT_EQ(empty_start_text(reason, path, FormatSet::standard()),
            GetParam().text_start + path);
}

// The last argument names each test after its row; googletest needs these names to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, EmptyStartReasons,
    ::testing::Values(
        EmptyStartCase{"Missing", [](const TempFolder& f) { return f.file("gone"); },
                       EmptyStart::missing, "No such folder or picture: "},
        EmptyStartCase{"DanglingLink",
                       [](const TempFolder& f) {
                         // The link itself exists but its target does not, so the answer must come
                         // from following it.
                         const std::string link = f.file("link");
                         EXPECT_EQ(::symlink(f.file("nowhere").c_str(), link.c_str()), 0);
                         return link;
                       },
                       EmptyStart::missing, "No such folder or picture: "},
        EmptyStartCase{"TextFile", [](const TempFolder& f) { return f.touch("notes.txt", "x"); },
                       EmptyStart::not_a_picture, "Not a folder or a picture: "},
        EmptyStartCase{"Fifo",
                       [](const TempFolder& f) {
                         // The name has a picture's ending but the entry is a pipe, so the kind of
                         // file decides. Opening it to read would wait for a writer that never
                         // comes.
                         const std::string fifo = f.file("pipe.jpg");
                         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                         return fifo;
                       },
                       EmptyStart::not_a_picture, "Not a folder or a picture: "},
        EmptyStartCase{"EmptyFolder", [](const TempFolder& f) { return within(f, "empty"); },
                       EmptyStart::no_pictures, "No pictures in "},
        EmptyStartCase{"FolderOfOtherFiles",
                       [](const TempFolder& f) {
                         // The folder has to be made before files are touched in it. Neither file
                         // is a picture in any format, so the reason is not formats_not_asked.
                         const std::string sub = within(f, "docs");
                         f.touch("docs/readme.txt", "x");
                         f.touch("docs/movie.mp4", "x");
                         return sub;
                       },
                       EmptyStart::no_pictures, "No pictures in "}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder, or a picture, whose pictures are all of formats not asked for names them and
// the option that shows them, with the formats asked for kept.
TEST(EmptyStart, NamesFormatsNotAskedForAndTheOptionThatShowsThem) {
  const TempFolder folder;
  folder.touch("a.webp", "x");
  // Upper case still counts as jxl, while c.txt adds no format and does not change the reason.
  folder.touch("b.JXL", "x");
  folder.touch("c.txt", "x");
  const EmptyStartReason reason = why_start_is_empty(folder.path(), ScanSettings{});
  EXPECT_EQ(reason.why, EmptyStart::formats_not_asked);
  EXPECT_EQ(reason.found_formats, (FormatSet{PictureFormat::webp, PictureFormat::jxl}));
  // The option lists the formats already asked for, jpeg and png, and then the ones found, so
  // following the advice loses nothing.
  EXPECT_EQ(empty_start_text(reason, folder.path(), FormatSet::standard()),
            "Only webp,jxl pictures in " + folder.path() +
                ", a format not asked for: show them with --formats=jpeg,png,webp,jxl");

  // For a single file only its own format is reported, although b.JXL lies beside it.
  const EmptyStartReason one = why_start_is_empty(folder.file("a.webp"), ScanSettings{});
  EXPECT_EQ(one.why, EmptyStart::formats_not_asked);
  EXPECT_EQ(one.found_formats, (FormatSet{PictureFormat::webp}));
}

TEST(EmptyStart, AFolderThatCannotBeReadIsNoPermission) {
  // Permission bits do not stop root, so the read would succeed and the reason would differ.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const TempFolder folder;
  const std::string locked = within(folder, "locked");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // The reason is kept first so that the folder's mode can be restored before the check, whatever
  // its result.
  const EmptyStartReason reason = why_start_is_empty(locked, ScanSettings{});
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(reason.why, EmptyStart::no_permission);
}

}  // namespace
}  // namespace vitrine::testing
