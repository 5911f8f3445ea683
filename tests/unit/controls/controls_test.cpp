// Keys, pointer panning and dropped files, on fake windows.
#include <gtest/gtest.h>

#include "controls/drop.hpp"
#include "controls/keyboard.hpp"
#include "controls/pointer.hpp"
#include "fakes.hpp"

namespace vitrine::testing {
namespace {

// Shift is bit 0 of the key state. Together with control_mask it makes the modifier combinations
// in the table.
constexpr std::uint32_t shift_mask = 1u << 0;

// One row of the key table: a key with its modifier bits, the pan mode it arrives in, and the
// command it must give.
struct KeyCase {
  std::uint32_t keyval;
  std::uint32_t state;
  bool pan_mode;
  Command command;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// key_command is tested alone, with no show or window behind it. The hex setting carries over to
// the state, so a failure prints both numbers in hex.
TEST_P(KeyTable, MapsKeysToCommands) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(key_command({c.keyval, c.state}, c.pan_mode), c.command)
      << std::hex << c.keyval << " state " << c.state;
}

// A letter pressed with Shift comes as another keyval, 0x46 instead of keys::f, and maps to
// nothing. Space keeps its keyval, so there the modifiers decide: Shift changes nothing, and
// Control turns next into previous, with or without Shift. The arrows are listed twice because pan
// mode changes their meaning: left is previous_picture without it and scroll_left with it. P is
// listed in both modes to hold that it does not change.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(KeyCase{keys::f, 0, false, Command::toggle_fullscreen},
                      KeyCase{keys::f, control_mask, false, Command::toggle_fullscreen},
                      KeyCase{0x46 /* F with Shift */, shift_mask, false, Command::none},
                      KeyCase{keys::escape, 0, false, Command::toggle_fullscreen},
                      KeyCase{keys::space, 0, false, Command::next_picture},
                      KeyCase{keys::space, shift_mask, false, Command::next_picture},
                      KeyCase{keys::space, control_mask, false, Command::previous_picture},
                      KeyCase{keys::space, control_mask | shift_mask, false,
                              Command::previous_picture},
                      KeyCase{keys::r, 0, false, Command::toggle_shrink_to_fit},
                      KeyCase{0x52 /* R with Shift */, shift_mask, false, Command::none},
                      KeyCase{keys::s, 0, false, Command::toggle_slideshow},
                      KeyCase{keys::a, 0, false, Command::toggle_pan_mode},
                      KeyCase{keys::o, 0, false, Command::toggle_options},
                      KeyCase{keys::p, 0, false, Command::toggle_split},
                      KeyCase{keys::p, 0, true, Command::toggle_split},
                      KeyCase{0x50 /* P with Shift */, shift_mask, false, Command::none},
                      KeyCase{keys::one, 0, false, Command::mode_cascade},
                      KeyCase{keys::two, 0, false, Command::mode_all_best},
                      KeyCase{keys::three, 0, false, Command::mode_batch},
                      KeyCase{keys::up, 0, false, Command::none},
                      KeyCase{keys::down, 0, false, Command::none},
                      KeyCase{keys::left, 0, false, Command::previous_picture},
                      KeyCase{keys::right, 0, false, Command::next_picture},
                      KeyCase{keys::up, 0, true, Command::scroll_up},
                      KeyCase{keys::down, 0, true, Command::scroll_down},
                      KeyCase{keys::left, 0, true, Command::scroll_left},
                      KeyCase{keys::right, 0, true, Command::scroll_right},
                      KeyCase{0x78 /* x */, 0, false, Command::none}));

// Two equal windows and three pictures larger than either, so a fitted picture and one at full
// size can be told apart by their size. The list is set but begin() is not called: a test that
// needs the show running from the start calls it itself.
class Keys : public ::testing::Test {
 protected:
  Keys() : fake({{1920, 1080}, {1920, 1080}}) {
    for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {4000, 3000});
    fake.set_list({"a", "b", "c"});
  }
  // Sends the key to the window at this position. Which window receives it matters for full
  // screen, scrolling and reshowing, while the list and its cursor belong to the whole show.
  Notice press(int position, std::uint32_t keyval, std::uint32_t state = 0) {
    return handle_key(fake.show, fake.slot(position), {keyval, state});
  }
  FakeShow fake;
};

// The windows start in full screen, so the first F takes window 0 out of it and Escape, a toggle
// as well, puts it back. The slot's flag and the surface are checked in pairs because the two must
// not drift apart.
TEST_F(Keys, FullscreenTogglesOnlyTheReceivingWindow) {
  EXPECT_EQ(press(0, keys::f), Notice::none);
  EXPECT_FALSE(fake.slot(0).fullscreen);
  EXPECT_FALSE(fake.surface(0).fullscreen);
  EXPECT_TRUE(fake.slot(1).fullscreen);
  EXPECT_TRUE(fake.surface(1).fullscreen);
  press(0, keys::escape);
  EXPECT_TRUE(fake.slot(0).fullscreen);
  EXPECT_TRUE(fake.surface(0).fullscreen);
}

// The cursor is shared by the windows. The first space lands on a, the second on b, and Control
// with space on the other window goes back to a. Right and left then go to b and back. After five
// steps one timer is running, so a step must replace the old timer and not add another.
TEST_F(Keys, SpaceStepsAndRestartsTheTimer) {
  press(0, keys::space);
  EXPECT_EQ(fake.shown()[0], "a");
  press(0, keys::space);
  press(1, keys::space, control_mask);
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");
  press(0, keys::right);
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "b");
  press(0, keys::left);
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");
  EXPECT_EQ(fake.scheduler.running(), 1u);
}

// The slideshow_on flag and the timer are separate things here: S changes both, but a step starts
// the timer and leaves the flag clear.
TEST_F(Keys, PauseAndResumeFollowTheFlags) {
  fake.show.begin();
  EXPECT_EQ(press(0, keys::s), Notice::paused);
  EXPECT_FALSE(fake.show.timer_running());
  EXPECT_FALSE(fake.show.settings().slideshow_on);
  // A running timer steps after 3000 ms, as the later advance from b to c shows, so 6000 ms
  // without a step proves that it was stopped.
  fake.scheduler.advance_time(std::chrono::milliseconds(6000));
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");

  press(0, keys::space);  // steps, and the show runs again with the flags still clear
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "b");
  EXPECT_FALSE(fake.show.settings().slideshow_on);
  EXPECT_EQ(fake.scheduler.running(), 1u);
  fake.scheduler.advance_time(std::chrono::milliseconds(3000));
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "c");

  // S goes by the flag and not by the timer. The flag is still clear although the show runs, so
  // this press sets it and reports playing. It takes a second press to stop the timer.
  EXPECT_EQ(press(1, keys::s), Notice::playing);  // flags set: keeps running
  EXPECT_TRUE(fake.show.settings().slideshow_on);
  EXPECT_EQ(fake.scheduler.running(), 1u);
  EXPECT_EQ(press(1, keys::s), Notice::paused);  // and only now stops
  EXPECT_EQ(fake.scheduler.running(), 0u);
}

// The setting is shared, but the redraw is not: the window that got the key shows the current file
// again at the new setting, and the other keeps the picture as it was drawn.
TEST_F(Keys, ShrinkToFitTogglesEverySlotAndReshowsTheCurrentFileOnTheReceivingOne) {
  press(0, keys::space);  // a, fitted, on the first window
  EXPECT_EQ(press(1, keys::r), Notice::shrink_to_fit_off);
  EXPECT_FALSE(fake.show.settings().shrink_to_fit);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(fake.surface(1).shown->size(), (Size{4000, 3000}));
  // Fitting 4000x3000 into 1920x1080 is limited by the height: 1080 / 3000 = 0.36, and 4000 * 0.36
  // = 1440. Window 0 still has this size because nothing was presented on it again.
  EXPECT_EQ(fake.surface(0).shown->size(), (Size{1440, 1080}));
  EXPECT_EQ(press(1, keys::r), Notice::shrink_to_fit_on);
  EXPECT_EQ(fake.surface(1).shown->size(), (Size{1440, 1080}));
}

// With the list empty there is no current file to show again, so the setting must change without a
// call to present.
TEST_F(Keys, ShrinkToFitWithNoPicturesOnlyTogglesTheFlags) {
  fake.show.clear_image_list();
  press(0, keys::r);
  EXPECT_FALSE(fake.show.settings().shrink_to_fit);
  EXPECT_EQ(fake.surface(0).present_count, 0);
}

// Each window's options are toggled from that window's own state. They move together only while
// those states agree.
TEST_F(Keys, OptionsWindowsShowAndHideTogether) {
  press(0, keys::o);
  EXPECT_TRUE(fake.surface(0).options_visible);
  EXPECT_TRUE(fake.surface(1).options_visible);
  // The show is told that the second window's options are gone, and the fake's flag is cleared by
  // hand to match. The next O therefore hides the first window's options and opens the second's.
  fake.show.options_closed(fake.slot(1));  // its window was closed by the user
  fake.surface(1).options_visible = false;
  press(0, keys::o);
  EXPECT_FALSE(fake.surface(0).options_visible);
  EXPECT_TRUE(fake.surface(1).options_visible);
}

// A mode key changes the setting and leaves the windows alone. The new mode takes effect at the
// next step, where one space in MODE_ALL_BEST puts a on both windows.
TEST_F(Keys, ModeKeysSetEverySlotAndPlaceNothing) {
  EXPECT_EQ(press(1, keys::three), Notice::mode_batch);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_BATCH);
  EXPECT_EQ(press(0, keys::two), Notice::mode_all_best);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_ALL_BEST);
  EXPECT_EQ(fake.surface(0).present_count, 0);
  press(0, keys::space);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a", "a"}));
}

// Scrolling needs both pan mode and a picture on the window, so the arrows are tried first without
// a picture and then with one.
TEST_F(Keys, ArrowsScrollOnlyInPanModeAndOnlyWithAPicture) {
  EXPECT_EQ(press(0, keys::a), Notice::pan_mode_on);
  EXPECT_TRUE(fake.show.settings().pan_mode);
  press(0, keys::up);  // nothing shown yet: no cursor to reshow, nothing to scroll
  EXPECT_EQ(fake.surface(0).scroll_y, 0);
  // Pan mode goes off for the step and on again after it, so that the arrows below arrive in pan
  // mode with a on the window.
  press(0, keys::a);
  press(0, keys::space);
  press(0, keys::a);
  // Each arrow moves by 10: down, down, up gives 10 + 10 - 10 = 10 vertically, and right gives 10
  // horizontally. The other window must stay at 0.
  for (std::uint32_t key : {keys::down, keys::down, keys::up, keys::right}) press(0, key);
  EXPECT_EQ(fake.surface(0).scroll_y, 10);
  EXPECT_EQ(fake.surface(0).scroll_x, 10);
  EXPECT_EQ(fake.surface(1).scroll_y, 0);
  EXPECT_EQ(*fake.show.catalogue().cursor_path(), "a");  // arrows did not step
}

// --- pointer -------------------------------------------------------------------------

TEST(Pointer, DragInPanModeMovesThePictureWithThePointer) {
  FakeShow fake({{1920, 1080}});
  const MonitorSlot& slot = fake.slot(0);
  Show& show = fake.show;
  PointerDrag drag;
  // The picture is put straight on the surface, so there is something to scroll without a list or
  // a step.
  fake.surface(0).present(std::make_shared<FakePicture>("p", Size{4000, 3000}), {});

  EXPECT_FALSE(on_button_press(show, drag, first_button, 100, 100));  // not in pan mode
  EXPECT_FALSE(on_pointer_motion(show, slot, drag, true, 50, 50));
  EXPECT_EQ(fake.surface(0).scroll_x, 0);

  show.toggle_pan_mode(slot);
  // Pan mode alone is not enough: a button other than first_button must not start a drag.
  EXPECT_FALSE(on_button_press(show, drag, 3, 100, 100));
  EXPECT_TRUE(on_button_press(show, drag, first_button, 100, 100));
  // The scroll offset runs against the pointer, which makes the picture follow it: x from 100 to
  // 90 gives +10, y from 100 to 130 gives -30.
  on_pointer_motion(show, slot, drag, true, 90, 130);  // pointer left 10, down 30
  EXPECT_EQ(fake.surface(0).scroll_x, 10);
  EXPECT_EQ(fake.surface(0).scroll_y, -30);
  // From 90 to 120.5 the pointer goes right by 30.5, so the offset becomes 10 - 30.5 = -20.5.
  // Fractions of a pixel must survive. The values are exact in binary, so plain equality will do.
  on_pointer_motion(show, slot, drag, true, 120.5, 130);
  EXPECT_EQ(fake.surface(0).scroll_x, -20.5);
  // A motion without the button held must not scroll, even though no release has been seen yet.
  on_pointer_motion(show, slot, drag, false, 200, 200);  // no button held
  EXPECT_EQ(fake.surface(0).scroll_x, -20.5);
  EXPECT_TRUE(on_button_release(show, drag, first_button));
}

// There is no press here, so the drag has no starting point. The first motion with the button held
// must only record 500, 500, and the second, at 490, scrolls by 10. The picture must not jump at
// the first motion.
TEST(Pointer, DragThatStartedElsewhereBeginsAtItsFirstMotion) {
  FakeShow fake({{1920, 1080}});
  const MonitorSlot& slot = fake.slot(0);
  PointerDrag drag;
  fake.show.toggle_pan_mode(slot);
  fake.surface(0).present(std::make_shared<FakePicture>("p", Size{10, 10}), {});
  on_pointer_motion(fake.show, slot, drag, true, 500, 500);
  EXPECT_EQ(fake.surface(0).scroll_x, 0);
  on_pointer_motion(fake.show, slot, drag, true, 490, 500);
  EXPECT_EQ(fake.surface(0).scroll_x, 10);
}

// --- drop ----------------------------------------------------------------------------

TEST(DropUris, KeepsLocalPictureFilesInDropOrder) {
  // The list ends with a null pointer. The extension counts in either case, %20 is decoded, and a
  // file dropped twice is kept twice. A web address is left out although its name ends in .png.
  const char* uris[] = {"file:///show/a.jpg",
                        "file:///show/notes.txt",
                        "http://example.com/b.png",
                        "file:///show/B.PNG",
                        "file:///show/two%20words.jpeg",
                        "not a uri",
                        "file:///show/a.jpg",
                        nullptr};
  EXPECT_EQ(dropped_pictures(uris),
            (std::vector<std::string>{"/show/a.jpg", "/show/B.PNG", "/show/two words.jpeg",
                                      "/show/a.jpg"}));
  const char* none[] = {nullptr};
  EXPECT_TRUE(dropped_pictures(none).empty());
}

// Files on a share keep their whole location as it was written, so %20 stays encoded there, unlike
// in a local path. The smb entry falls out for its .txt name, the http and https ones for their
// scheme.
TEST(DropUris, KeepFilesOnNetworkSharesAsTheirLocations) {
  const char* uris[] = {"file:///show/a.jpg",
                        "sftp://ann@nas/photos/b.png",
                        "smb://nas/share/notes.txt",
                        "http://example.com/c.jpg",
                        "https://example.com/d.jpg",
                        "davs://cloud/e%20f.JPEG",
                        "not a uri",
                        nullptr};
  EXPECT_EQ(dropped_pictures(uris),
            (std::vector<std::string>{"/show/a.jpg", "sftp://ann@nas/photos/b.png",
                                      "davs://cloud/e%20f.JPEG"}));
}

TEST(DropUris, TakeTheChosenFormats) {
  const char* uris[] = {"file:///show/a.webp", "file:///show/b.jpg", "file:///show/c.HEIC",
                        "file:///show/d.gif", nullptr};
  // Without a format argument webp, HEIC and gif are left out. The set given below replaces that
  // default and does not add to it, so b.jpg drops out there.
  EXPECT_EQ(dropped_pictures(uris), (std::vector<std::string>{"/show/b.jpg"}));
  EXPECT_EQ(dropped_pictures(uris, {PictureFormat::webp, PictureFormat::heif}),
            (std::vector<std::string>{"/show/a.webp", "/show/c.HEIC"}));
}

// Paths are bytes and not checked text: a lone %E9, which is not valid UTF-8, and a newline must
// come through unchanged. Decoding happens once, so %2523 becomes %23 and not a hash sign.
TEST(DropUris, NamesAreBytesAsTheFileSystemHasThem) {
  const char* uris[] = {"file:///show/%E9t%E9.jpg", "file:///show/line%0Abreak.png",
                        "file:///show/%C3%A9t%C3%A9%20%2523.jpeg", nullptr};
  // A hex escape in a C++ literal takes in every hex digit after it. The characters that follow
  // these escapes are not hex digits. Keep it so when changing the names, or split the literal.
  EXPECT_EQ(dropped_pictures(uris),
            (std::vector<std::string>{"/show/\xe9t\xe9.jpg", "/show/line\nbreak.png",
                                      "/show/\xc3\xa9t\xc3\xa9 %23.jpeg"}));
}

// One window already showing old with the timer running, so a drop has something to replace. The
// files to be dropped are registered beforehand, as the fake loads pictures by name.
class Drop : public ::testing::Test {
 protected:
  Drop() : fake({{1920, 1080}}) {
    for (const char* name : {"old", "a.jpg", "b.png", "c.jpeg"}) fake.pictures.add(name, {10, 10});
    fake.set_list({"old"});
    fake.show.begin();
  }
  FakeShow fake;
};

TEST_F(Drop, FirstDroppedPictureIsShownFirstInEveryMode) {
  for (PlacementMode mode :
       {PlacementMode::MODE_CASCADE, PlacementMode::MODE_ALL_BEST, PlacementMode::MODE_BATCH}) {
    fake.show.set_mode(mode);
    drop_files(fake.show, {"a.jpg", "b.png", "c.jpeg"});
    EXPECT_EQ(fake.shown(), (std::vector<std::string>{"a.jpg"}));
    fake.show.advance(Direction::forward);
    EXPECT_EQ(fake.shown(), (std::vector<std::string>{"b.png"}));
  }
}

// An empty drop still replaces the list, which leaves the cursor unset. The picture on the window
// and the timer must stay as they were.
TEST_F(Drop, NothingUsableEmptiesTheListAndLeavesTheWindows) {
  const bool timer = fake.show.timer_running();
  drop_files(fake.show, {});
  EXPECT_TRUE(fake.show.catalogue().image_list.empty());
  EXPECT_FALSE(fake.show.catalogue().cursor);
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(fake.show.timer_running(), timer);
}

// A drop acts like a step on a paused show: the timer starts while slideshow_on stays false. The
// pause is asserted first, since otherwise a timer count of 1 would prove nothing about the drop.
TEST_F(Drop, DropWhilePausedRunsTheShowAgain) {
  handle_key(fake.show, fake.slot(0), {keys::s, 0});
  ASSERT_EQ(fake.scheduler.running(), 0u);
  drop_files(fake.show, {"a.jpg", "b.png"});
  EXPECT_EQ(fake.scheduler.running(), 1u);
  EXPECT_FALSE(fake.show.settings().slideshow_on);
  fake.scheduler.advance_time(std::chrono::milliseconds(3000));
  EXPECT_EQ(fake.shown(), (std::vector<std::string>{"b.png"}));
}

}  // namespace
}  // namespace vitrine::testing
