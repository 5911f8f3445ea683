// Which picture each monitor shows as the show moves on, in the three placement modes, on
// the default layout (L = 2560x1440 on the left, P = 1080x1920 on its right) and on three
// equal monitors.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

// Pictures in a folder that lists them in a chosen order. A folder lists its files in an
// order of its own (on ext4, by a hash of the names), and the program follows that order.
// So empty files are made first, the listing is read, and the pictures are written into
// the files in the order listed: rewriting a file keeps its place in the listing. The
// tests name each picture by what it stands for ("beach", "p1") rather than by its file.
class ListedPictures {
 public:
  struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
  };

  explicit ListedPictures(const std::vector<Picture>& pictures) {
    for (std::size_t index = 0; index < pictures.size(); ++index)
      m_folder.add_text("listed-" + std::to_string(index) + ".jpg", "");
    const std::vector<std::string> listing = m_folder.listing();
    for (std::size_t index = 0; index < pictures.size(); ++index) {
      const Picture& picture = pictures[index];
      m_folder.add(listing[index], picture.width, picture.height);
      m_file_of[picture.name] = listing[index];
      m_name_of[listing[index]] = picture.name;
    }
    if (m_folder.listing() != listing)
      throw std::runtime_error("the folder's listing order changed as its pictures were written");
  }

  const PictureFolder& folder() const { return m_folder; }
  std::string path(const std::string& name) const { return m_folder.file(m_file_of.at(name)); }
  Rgb colour_of(const std::string& name) const { return m_folder.colour_of(m_file_of.at(name)); }

  // What the monitors show, a picture name per monitor: "" for none, "?" for anything else.
  std::vector<std::string> shown(RunningShow& show) const {
    std::vector<std::string> names;
    for (const std::string& file : show.shown(m_folder)) {
      const auto found = m_name_of.find(file);
      names.push_back(found == m_name_of.end() ? file : found->second);
    }
    return names;
  }

  // Waits until the monitors show `expected`, whatever they show meanwhile: for the
  // start, when new windows may show anything until they are first drawn.
  ::testing::AssertionResult wait_for(RunningShow& show,
                                      const std::vector<std::string>& expected) const {
    std::vector<std::string> last;
    if (wait_until([&] { return (last = shown(show)) == expected; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "monitors show " << describe(last) << ", expected " << describe(expected);
  }

  // Waits until the monitors show `expected`, each going straight there from `before`
  // (see RunningShow::wait_for_change).
  ::testing::AssertionResult wait_for_change(RunningShow& show,
                                             const std::vector<std::string>& before,
                                             const std::vector<std::string>& expected) const {
    return display_test::wait_for_change([&] { return shown(show); }, before, expected);
  }

 private:
  static std::string describe(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const std::string& name : names) text += " '" + name + "'";
    return text + " ]";
  }

  PictureFolder m_folder;
  std::map<std::string, std::string> m_file_of;  // picture name → file name
  std::map<std::string, std::string> m_name_of;  // file name → picture name
};

// A key pressed on the first monitor's window, and what the monitors show afterwards.
struct Step {
  std::string key;  // keysym name
  unsigned modifiers = no_modifier;
  std::vector<std::string> shown;  // a picture name per monitor, "" for none
};

Step next(std::vector<std::string> shown) {
  return {"space", no_modifier, std::move(shown)};
}
Step previous(std::vector<std::string> shown) {
  return {"space", control, std::move(shown)};
}

// Presses the keys of `steps` in turn, starting from the screen `start`, and waits after
// each for its screen. Every step key restarts the slideshow timer, which leaves about
// three seconds to see each screen before the show moves on by itself.
//
// A step whose screen is the one before shows nothing when it is done, so waiting for its
// screen would end at once, before the program has taken the key in. Such a step is
// checked by the next one instead: that wait starts from the unchanged screen, fails on
// anything else the monitors show meanwhile, and ends only once the next key has been taken
// in, and so the key before it as well. The last step must change the screen.
::testing::AssertionResult play(RunningShow& show, const ListedPictures& pictures,
                                const std::vector<std::string>& start,
                                const std::vector<Step>& steps) {
  const auto& last_before = steps.size() > 1 ? steps[steps.size() - 2].shown : start;
  if (steps.empty() || steps.back().shown == last_before)
    return ::testing::AssertionFailure() << "the last step leaves the screen as it was";
  std::vector<std::string> before = start;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    show.key_on(0, step.key, step.modifiers);
    if (step.shown == before) continue;
    if (auto seen = pictures.wait_for_change(show, before, step.shown); !seen) {
      return seen << " at step " << index + 1 << " ("
                  << (step.modifiers & control ? "Control+" : "") << step.key << ")";
    }
    before = step.shown;
  }
  return ::testing::AssertionSuccess();
}

// The default layout's monitors.
constexpr int L = 0;
constexpr int P = 1;

// Batch mode on the default layout, with four pictures listed in this order: beach and
// field best on L only, tower on P only, badge fits both (P first, the smaller window).
//
// The show starts in cascade mode with its own first step, before batch mode can be
// chosen. Starting it on field gives the screen a batch show has after its steps onto beach
// and field: field on L (its best list just L), P empty, nothing carried. From there every
// step is a batch step:
//   onto tower:  badge then tower are placed; tower takes P and pushes badge on to L,
//                which pushes field off                               -> L badge, P tower
//   onto badge:  beach then badge; beach pushes badge (whose list is now just L) off L,
//                badge pushes tower off P                             -> L beach, P badge
//   back onto tower: tower then field; tower pushes badge on to L, pushing beach off;
//                field pushes badge off L                              -> L field, P tower
//   onto badge:  as before                                            -> L beach, P badge
//   onto beach:  field then beach, both only for L: field pushes beach off, then beach
//                pushes field off; field is carried to the next step  -> L beach, P badge
//   onto field:  one new file (field), then the carried field on L    -> L field, P badge
//   onto tower:  badge goes on P, pushing the earlier badge on to L (field leaves); tower
//                then pushes the new badge on to L and the earlier one off
//                                                                     -> L badge, P tower
TEST(Placement, BatchModeOnTheDefaultLayout) {
  const ListedPictures pictures(
      {{"beach", 4000, 3000}, {"field", 4000, 2000}, {"tower", 3000, 4000}, {"badge", 800, 600}});
  RunningShow show({pictures.path("field")});
  ASSERT_TRUE(pictures.wait_for(show, {"field", ""}));
  show.key_on(0, "3");
  EXPECT_TRUE(play(show, pictures, {"field", ""},
                   {
                       next({"badge", "tower"}),
                       next({"beach", "badge"}),
                       previous({"field", "tower"}),
                       next({"beach", "badge"}),
                       next({"beach", "badge"}),
                       next({"field", "badge"}),
                       next({"badge", "tower"}),
                   }));
}

// Waits until monitor `index` shows the picture `name` at `width` × `height`, give or take
// a pixel at the scaled edges.
::testing::AssertionResult shown_at_size(RunningShow& show, const ListedPictures& pictures,
                                         int index, const std::string& name, int width,
                                         int height) {
  auto sized = show.wait_for_size(index, pictures.colour_of(name), width, height);
  if (!sized) sized << " (" << name << ")";
  return sized;
}

// Two pictures: a small one that fits both windows and a large one that overflows P more.
// In mode 2 each step shows the cursor's picture on every one of its best monitors and
// leaves the others as they are.
TEST(Placement, AllBestModeShowsAPictureOnEachOfItsBestMonitors) {
  const ListedPictures pictures({{"small", 800, 600}, {"large", 4000, 3000}});
  // The start is a cascade step: the large picture goes on L, shrunk to fit it.
  RunningShow show({pictures.path("large")});
  ASSERT_TRUE(pictures.wait_for(show, {"large", ""}));
  EXPECT_TRUE(shown_at_size(show, pictures, L, "large", 1920, 1440));
  show.key_on(0, "2");
  EXPECT_TRUE(play(show, pictures, {"large", ""},
                   {
                       next({"small", "small"}),
                       next({"large", "small"}),
                       previous({"small", "small"}),
                   }));
  // Never enlarged.
  EXPECT_TRUE(shown_at_size(show, pictures, L, "small", 800, 600));
  EXPECT_TRUE(shown_at_size(show, pictures, P, "small", 800, 600));
}

// A tall picture of 2000x2360 that overflows P and L by the same 920 pixels (across P,
// down L), so both are its best monitors, P first; and a slim one that fits P only.
//   Cascade: the first goes on P, shrunk to fit P's 1080 wide (1080x1274); when the second
//   takes P, the first moves on to L unchanged in size, although L could show it larger.
//   All-best: the first is shown on both at once, each copy fitted to its own window:
//   1080x1274 on P and 1220x1440 on L.
// L shows the tall picture before the all-best step as well, at its earlier size, so the
// step is done only once L shows it at its new size.
TEST(Placement, PicturesAreFittedToTheMonitorTheyArePlacedOn) {
  const ListedPictures pictures({{"tall", 2000, 2360}, {"slim", 1000, 1900}});
  RunningShow show({pictures.path("tall")});
  ASSERT_TRUE(pictures.wait_for(show, {"", "tall"}));
  EXPECT_TRUE(shown_at_size(show, pictures, P, "tall", 1080, 1274));

  show.key_on(0, "space");
  ASSERT_TRUE(pictures.wait_for_change(show, {"", "tall"}, {"tall", "slim"}));
  EXPECT_TRUE(shown_at_size(show, pictures, L, "tall", 1080, 1274));
  EXPECT_TRUE(shown_at_size(show, pictures, P, "slim", 1000, 1900));

  show.key_on(0, "2");
  show.key_on(0, "space");
  ASSERT_TRUE(pictures.wait_for_change(show, {"tall", "slim"}, {"tall", "tall"}));
  EXPECT_TRUE(shown_at_size(show, pictures, P, "tall", 1080, 1274));
  EXPECT_TRUE(shown_at_size(show, pictures, L, "tall", 1220, 1440));
}

// Three equal monitors, and pictures that fit every window: every picture's best list is
// all three monitors in their order.
class ThreeMonitors : public ::testing::Test {
 protected:
  ThreeMonitors() { set_layout(row_of_monitors(3, 1920, 1080)); }

 private:
  LayoutRestorer m_restore;
};

// Cascade: each new picture takes the first monitor and the others move one monitor on;
// the one on the last monitor leaves. The list wraps round after p4.
TEST_F(ThreeMonitors, CascadeModeMovesPicturesOnOneMonitorAtATime) {
  const ListedPictures pictures(
      {{"p1", 800, 600}, {"p2", 800, 600}, {"p3", 800, 600}, {"p4", 800, 600}});
  RunningShow show({pictures.folder().path().string()});
  ASSERT_TRUE(pictures.wait_for(show, {"p1", "", ""}));
  EXPECT_TRUE(play(show, pictures, {"p1", "", ""},
                   {
                       next({"p2", "p1", ""}),
                       next({"p3", "p2", "p1"}),
                       next({"p4", "p3", "p2"}),
                       next({"p1", "p4", "p3"}),
                   }));
}

// Batch: each step places three files from the cursor on, the earliest last, so they end
// up in list order from the first monitor (forward) or in reverse list order ending with
// the cursor's file (backward), whatever was shown before. The start is a cascade step
// showing f1 on the first monitor; the first batch step pushes it off.
TEST_F(ThreeMonitors, BatchModeFillsEveryMonitorFromTheCursorOn) {
  const ListedPictures pictures({{"f1", 800, 600},
                                 {"f2", 800, 600},
                                 {"f3", 800, 600},
                                 {"f4", 800, 600},
                                 {"f5", 800, 600},
                                 {"f6", 800, 600}});
  RunningShow show({pictures.folder().path().string()});
  ASSERT_TRUE(pictures.wait_for(show, {"f1", "", ""}));
  show.key_on(0, "3");
  EXPECT_TRUE(play(show, pictures, {"f1", "", ""},
                   {
                       next({"f2", "f3", "f4"}),
                       next({"f3", "f4", "f5"}),
                       previous({"f6", "f1", "f2"}),
                       previous({"f5", "f6", "f1"}),
                       previous({"f4", "f5", "f6"}),
                       next({"f1", "f2", "f3"}),
                   }));
}

}  // namespace
}  // namespace vitrine::display_test
