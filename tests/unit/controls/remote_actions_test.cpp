// The actions other programs call on the show: their commands, the slideshow's pause and
// play, the states that follow the settings, and each action doing what its key does.
#include "controls/remote_actions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "controls/keyboard.hpp"
#include "fakes.hpp"

namespace vitrine::testing {
namespace {

// The number is the action's parameter, left empty for actions that take none. In the table only
// mode has one.
struct ActionCase {
  const char* name;
  std::optional<std::int32_t> number;
  Command command;
};

class ActionTable : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionTable, NamesItsCommand) {
  const ActionCase& c = GetParam();
  // The lookup is asserted because the action is dereferenced right after it.
  const RemoteAction* action = find_remote_action(c.name);
  ASSERT_NE(action, nullptr) << c.name;
  EXPECT_EQ(action->name, c.name);
  EXPECT_EQ(action_command(*action, c.number), c.command) << c.name << " " << c.number.value_or(0);
}

// Modes count from 1 to 3, so 0, 4 and -1 check both edges and must give no command instead of the
// nearest mode. A known name can also give none, as show does, which is different from a name that
// is not found.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionTable,
    ::testing::Values(ActionCase{"next", {}, Command::next_picture},
                      ActionCase{"previous", {}, Command::previous_picture},
                      ActionCase{"pause", {}, Command::pause_slideshow},
                      ActionCase{"play", {}, Command::resume_slideshow},
                      ActionCase{"toggle-pause", {}, Command::toggle_slideshow},
                      ActionCase{"mode", 1, Command::mode_cascade},
                      ActionCase{"mode", 2, Command::mode_all_best},
                      ActionCase{"mode", 3, Command::mode_batch},
                      ActionCase{"mode", 0, Command::none}, ActionCase{"mode", 4, Command::none},
                      ActionCase{"mode", -1, Command::none},
                      ActionCase{"shrink-to-fit", {}, Command::toggle_shrink_to_fit},
                      ActionCase{"pan-mode", {}, Command::toggle_pan_mode},
                      ActionCase{"layout", {}, Command::toggle_split},
                      ActionCase{"options", {}, Command::toggle_options},
                      // A second start's job, not a key's.
                      ActionCase{"show", {}, Command::none},
                      ActionCase{"screens-off", {}, Command::screens_off},
                      ActionCase{"screens-on", {}, Command::screens_on}));

TEST(Actions, NamesAreUniqueAndOthersUnknown) {
  std::set<std::string_view> names;
  for (const RemoteAction& action : remote_actions) names.insert(action.name);
  // A name used twice would go into the set once and leave it smaller than the table. The lookup
  // below is exact, so Next is not next.
  EXPECT_EQ(names.size(), std::size(remote_actions));
  EXPECT_EQ(find_remote_action("Next"), nullptr);
  EXPECT_EQ(find_remote_action(""), nullptr);
}

// The commands only toggle, while a caller asks for a definite state. The command must therefore
// come back only when the wanted state differs from the settings. Otherwise asking for what is
// already so would switch it off.
TEST(Actions, StatesFollowTheSettingsAndChangeOnlyWhenTheyDiffer) {
  const RemoteAction& shrink = *find_remote_action("shrink-to-fit");
  const RemoteAction& pan = *find_remote_action("pan-mode");
  const RemoteAction& next = *find_remote_action("next");
  ShowSettings settings;  // shrink-to-fit on, pan mode off
  EXPECT_TRUE(action_state(shrink, settings));
  EXPECT_FALSE(action_state(pan, settings));
  EXPECT_EQ(state_change_command(shrink, true, settings), Command::none);
  EXPECT_EQ(state_change_command(shrink, false, settings), Command::toggle_shrink_to_fit);
  EXPECT_EQ(state_change_command(pan, false, settings), Command::none);
  EXPECT_EQ(state_change_command(pan, true, settings), Command::toggle_pan_mode);
  // Set by hand: these functions only read the settings, and no show is here to run the command.
  // The same request for false that gave none above now gives the toggle.
  settings.pan_mode = true;
  EXPECT_TRUE(action_state(pan, settings));
  EXPECT_EQ(state_change_command(pan, false, settings), Command::toggle_pan_mode);
  // An action without a state has nothing to change, so even a request for true gives no command.
  EXPECT_EQ(state_change_command(next, true, settings), Command::none);

  // The layout's state is whether its pairs or tiles are offered.
  const RemoteAction& layout = *find_remote_action("layout");
  EXPECT_FALSE(action_state(layout, settings));
  EXPECT_EQ(state_change_command(layout, false, settings), Command::none);
  EXPECT_EQ(state_change_command(layout, true, settings), Command::toggle_split);
  settings.layout.split = true;
  EXPECT_TRUE(action_state(layout, settings));
  EXPECT_EQ(state_change_command(layout, false, settings), Command::toggle_split);
}

// Pause and play say what the show should be, whatever it was: S, or nothing.
TEST(Actions, PauseAndPlayBringTheSlideshowToWhatTheyName) {
  // The steps run on one show in order, each starting from what the last one left, so a row cannot
  // be moved or removed without checking the rows after it.
  FakeShow fake({{1920, 1080}});
  for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {100, 100});
  fake.set_list({"a", "b", "c"});
  fake.show.begin();
  const MonitorSlot* slot = &fake.slot(0);
  // The notice, the flag and the timer are kept apart because a step after a pause makes them
  // disagree: the flag is false while the timer runs. From there pause must still stop the timer
  // and report it, and play must still set the flag and report playing, though the timer runs
  // already.
  const struct {
    Command command;
    Notice notice;
    bool slideshow_on;
    bool timer_running;
  } steps[] = {
      {Command::resume_slideshow, Notice::none, true, true},  // running already
      {Command::pause_slideshow, Notice::paused, false, false},
      {Command::pause_slideshow, Notice::none, false, false},  // paused already
      {Command::next_picture, Notice::none, false, true},      // a step runs the timer again
      {Command::pause_slideshow, Notice::paused, false, false},
      {Command::next_picture, Notice::none, false, true},
      {Command::resume_slideshow, Notice::playing, true, true},
      {Command::toggle_slideshow, Notice::paused, false, false},
      {Command::resume_slideshow, Notice::playing, true, true},
  };
  int number = 0;
  for (const auto& step : steps) {
    // Rows are counted from 0, so a failure names its row in the table.
    SCOPED_TRACE("step " + std::to_string(number++));
    EXPECT_EQ(run_command(fake.show, slot, step.command), step.notice);
    EXPECT_EQ(fake.show.settings().slideshow_on, step.slideshow_on);
    EXPECT_EQ(fake.show.timer_running(), step.timer_running);
    // Counting the scheduler's timers also catches a second one started beside the first, which
    // timer_running() alone could not tell.
    EXPECT_EQ(fake.scheduler.running(), step.timer_running ? 1u : 0u);
  }
}

// A caller from outside may have no window to name. Shrink-to-fit shows a file again on the
// receiving window, so without one it must leave even the setting alone. A mode belongs to the
// whole show and is still set.
TEST(Actions, CommandsForAWindowDoNothingWithoutOne) {
  FakeShow fake({{1920, 1080}});
  EXPECT_EQ(run_command(fake.show, nullptr, Command::toggle_shrink_to_fit), Notice::none);
  EXPECT_TRUE(fake.show.settings().shrink_to_fit);
  EXPECT_EQ(run_command(fake.show, nullptr, Command::mode_batch), Notice::mode_batch);
  EXPECT_EQ(fake.show.settings().mode, PlacementMode::MODE_BATCH);
}

// ---- Each action does what its key does ---------------------------------------------

struct Pair {
  // An action with its parameter, and the key press that must have the same effect.
  const char* action;
  std::optional<std::int32_t> number;
  std::uint32_t keyval;
  std::uint32_t state;
};

// What a show looks like from outside.
struct Seen {
  Notice notice;
  ShowSettings settings;
  bool timer_running;
  std::vector<std::string> shown;
  std::vector<Size> sizes;
  std::vector<bool> options;
  std::string cursor;

  // The settings are compared field by field. A setting added later that an action or key can
  // change must be added here too, or a difference in it passes unnoticed.
  bool operator==(const Seen& other) const {
    return notice == other.notice && settings.shrink_to_fit == other.settings.shrink_to_fit &&
           settings.slideshow_on == other.settings.slideshow_on &&
           settings.pan_mode == other.settings.pan_mode && settings.mode == other.settings.mode &&
           settings.layout == other.settings.layout && timer_running == other.timer_running &&
           shown == other.shown && sizes == other.sizes && options == other.options &&
           cursor == other.cursor;
  }
};

// Two windows, one picture larger than both, a step made; then `act` on the second window.
Seen after(const std::function<Notice(Show&, const MonitorSlot&)>& act) {
  // A new show for each call, so the runs compared cannot affect each other. The windows differ in
  // size, so the same picture fitted to one or the other is told apart by its size.
  FakeShow fake({{1920, 1080}, {1280, 1024}});
  for (const char* name : {"a", "b"}) fake.pictures.add(name, {4000, 3000});
  fake.set_list({"a", "b"});
  fake.show.begin();
  Seen seen;
  seen.notice = act(fake.show, fake.slot(1));
  // Everything is copied into the result, because the show and its surfaces end with this
  // function.
  seen.settings = fake.show.settings();
  seen.timer_running = fake.show.timer_running();
  seen.shown = fake.shown();
  for (int position = 0; position < 2; ++position) {
    const FakeSurface& surface = fake.surface(position);
    // An empty window adds a default size instead of being skipped, so the position in the list
    // still tells which window it was.
    seen.sizes.push_back(surface.shown ? surface.shown->size() : Size{});
    seen.options.push_back(surface.options_visible);
  }
  const std::string* cursor = fake.show.catalogue().cursor_path();
  // The cursor path is null when there is no current picture. It is recorded as an empty string so
  // that it can be compared.
  seen.cursor = cursor ? *cursor : "";
  return seen;
}

class ActionAndKey : public ::testing::TestWithParam<Pair> {};

TEST_P(ActionAndKey, DoTheSame) {
  const Pair& pair = GetParam();
  const RemoteAction& action = *find_remote_action(pair.action);
  // The key takes the path of a real press through handle_key, modifiers included.
  const Seen by_key = after([&](Show& show, const MonitorSlot& slot) {
    return handle_key(show, slot, {pair.keyval, pair.state});
  });
  // The action is first turned into a command and then run on the same second window, so both the
  // mapping and its effect are compared with the key's.
  const Seen by_action = after([&](Show& show, const MonitorSlot& slot) {
    return run_command(show, &slot, action_command(action, pair.number));
  });
  // The third run does nothing and serves as the baseline. Without it a key and an action that
  // both did nothing would count as equal and pass.
  const Seen untouched = after([](Show&, const MonitorSlot&) { return Notice::none; });
  EXPECT_TRUE(by_key == by_action);
  EXPECT_FALSE(by_key == untouched) << "the key changed nothing";
}

// Pause can share S with toggle-pause because the show has begun and is playing, so both stop it.
// Play has no row: on a playing show it does nothing, while S would pause.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionAndKey,
    ::testing::Values(Pair{"next", {}, keys::space, 0},
                      Pair{"previous", {}, keys::space, control_mask},
                      Pair{"toggle-pause", {}, keys::s, 0}, Pair{"pause", {}, keys::s, 0},
                      Pair{"mode", 2, keys::two, 0}, Pair{"mode", 3, keys::three, 0},
                      Pair{"shrink-to-fit", {}, keys::r, 0}, Pair{"pan-mode", {}, keys::a, 0},
                      Pair{"options", {}, keys::o, 0}, Pair{"layout", {}, keys::p, 0}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the hyphens are taken out.
      // The number keeps the two mode rows apart as mode2 and mode3; a row without one ends in 0,
      // as in panmode0.
      std::string name = info.param.action;
      std::erase(name, '-');
      return name + std::to_string(info.param.number.value_or(0));
    });

}  // namespace
}  // namespace vitrine::testing
