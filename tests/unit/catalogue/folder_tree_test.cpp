// The bounds of a recursive read: where each kind of symbolic link leads, and that a read
// of the tree lists only what lies inside the folder it was given.
#include "catalogue/folder_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/image_list.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

namespace fs = std::filesystem;

// A folder to read, "shown", beside a picture and a folder it must not reach, with links
// of every kind in it.
class Links : public ::testing::Test {
 protected:
  Links() {
    fs::create_directories(shown / "sub");
    fs::create_directories(base.file("elsewhere"));
    base.touch("outside.jpg");
    base.touch("elsewhere/far.jpg");
    base.touch("shown/a.jpg");
    base.touch("shown/sub/b.jpg");
    fs::create_directory_symlink("..", shown / "up");
    fs::create_directory_symlink(".", shown / "loop");
    fs::create_directory_symlink("/usr/share", shown / "abs");
    fs::create_directory_symlink("sub/../..", shown / "sneaky");
    fs::create_directory_symlink(shown / "sub", shown / "in-abs");
    fs::create_directory_symlink("../../elsewhere", shown / "sub/escape");
    fs::create_symlink("/etc/passwd", shown / "passwd.jpg");
    fs::create_symlink("../outside.jpg", shown / "outside.jpg");
    fs::create_symlink(base.file("elsewhere/far.jpg"), shown / "far-abs.jpg");
    fs::create_symlink("sub/b.jpg", shown / "in.jpg");
    fs::create_symlink("in.jpg", shown / "chain.jpg");
    fs::create_symlink("outside.jpg", shown / "chain-out.jpg");
    fs::create_symlink("nowhere.jpg", shown / "dangling.jpg");
    fs::create_symlink("../a.jpg", shown / "sub/back.jpg");
    mkfifo((shown / "pipe.jpg").c_str(), 0600);
    // The folder itself given through a link.
    fs::create_directory_symlink(shown, base.file("shown-link"));
  }

  std::vector<std::string> read(const std::string& folder, bool recursive) {
    std::vector<std::string> names;
    const ImageList list = scan_folder(folder, {Order::name, recursive});
    for (Position position = 0; position < list.positions(); ++position)
      names.push_back(list.path(position).substr(folder.size() + 1));
    return names;
  }

  TempFolder base;
  const fs::path shown = fs::path(base.path()) / "shown";
};

TEST_F(Links, LeadInsideOrNowhere) {
  const struct {
    const char* entry;
    Reach reach;
  } cases[] = {
      {"a.jpg", Reach::file},
      {"sub", Reach::folder},
      {"sub/b.jpg", Reach::file},
      {"missing.jpg", Reach::nothing},
      // Up, out through a sub-folder, absolute: outside, whatever is there.
      {"up", Reach::outside},
      {"sneaky", Reach::outside},
      {"abs", Reach::outside},
      {"sub/escape", Reach::outside},
      {"passwd.jpg", Reach::outside},
      {"outside.jpg", Reach::outside},
      {"far-abs.jpg", Reach::outside},
      // A chain of links counts by where its last one leads.
      {"chain-out.jpg", Reach::outside},
      {"chain.jpg", Reach::file},
      // Inside, relative or absolute: the root itself is inside too.
      {"loop", Reach::folder},
      {"in-abs", Reach::folder},
      {"in.jpg", Reach::file},
      {"sub/back.jpg", Reach::file},
      {"dangling.jpg", Reach::nothing},
      // A name is no picture if there is no file to read.
      {"pipe.jpg", Reach::nothing},
  };
  const FolderTree tree(shown.string());
  const FolderTree through_link(base.file("shown-link"));
  for (const auto& each : cases) {
    EXPECT_EQ(tree.reach((shown / each.entry).string()), each.reach) << each.entry;
    EXPECT_EQ(through_link.reach(base.file("shown-link/") + each.entry), each.reach)
        << each.entry << " through a link to the folder";
  }
}

TEST_F(Links, AFolderIsEnteredOnceHoweverItIsReached) {
  FolderTree tree(shown.string());
  EXPECT_TRUE(tree.enter(shown.string()));
  EXPECT_FALSE(tree.enter((shown / "loop").string()));
  EXPECT_TRUE(tree.enter((shown / "in-abs").string()));
  EXPECT_FALSE(tree.enter((shown / "sub").string()));
  // Entered in an earlier read of the same tree.
  FolderTree later(shown.string());
  later.entered_before(*folder_key((shown / "sub").string()));
  EXPECT_FALSE(later.enter((shown / "in-abs").string()));
  EXPECT_TRUE(later.enter(shown.string()));
}

TEST_F(Links, ARecursiveReadListsOnlyWhatLiesInside) {
  // "in-abs" comes before "sub" by name, so the sub-folder is read through it, once.
  const std::vector<std::string> inside = {"a.jpg", "chain.jpg", "in-abs/b.jpg", "in-abs/back.jpg",
                                           "in.jpg"};
  EXPECT_EQ(read(shown.string(), true), inside);
  EXPECT_EQ(read(base.file("shown-link"), true), inside);
  // One folder alone lists every picture name in it, wherever its links lead: a folder of
  // links is a way to choose pictures from anywhere.
  EXPECT_EQ(
      read(shown.string(), false),
      (std::vector<std::string>{"a.jpg", "chain-out.jpg", "chain.jpg", "dangling.jpg",
                                "far-abs.jpg", "in.jpg", "outside.jpg", "passwd.jpg", "pipe.jpg"}));
}

}  // namespace
}  // namespace vitrine::testing
