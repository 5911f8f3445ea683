// The program as a GTK application: its command line, and the windows it opens on
// every monitor when it is activated.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor_watch.hpp"
#include "app/program_name.hpp"
#include "app/screen_awake.hpp"
#include "app/screens_off.hpp"
#include "app/wall_session.hpp"
#include "controls/command_line.hpp"
#include "controls/schedule_keeper.hpp"
#include "placement/show.hpp"
#include "placement/timer.hpp"
#include "support/gref.hpp"

namespace vitrine {

class Application {
 public:
  // The application drives `show`, which must outlive it, as must `source`, where the show
  // gets its pictures, `tap`, through which it gets them (null when it does not), and
  // `clock`, which the windows ask when their changes go on screen.
  Application(Show& show, PictureSource& source, wall::PreloadTap* tap, wall::WallClock& clock);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs until the last monitor window closes; returns the exit status.
  int run(int argc, char** argv);

 private:
  static int on_handle_local_options(GApplication* application, GVariantDict* options,
                                     gpointer self);
  static int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                             gpointer self);
  static void on_activate(GApplication* application, gpointer self);
  // Shows `start_path` with `options`: at start-up, or in the open windows when a later
  // start of the program, or the "show" action, asks for it. A `list` given is shown
  // instead, in its order, as a drop of those files.
  void start(const LaunchOptions& options, std::string start_path,
             std::vector<std::string> list = {});
  // The "show" action: what a second start with `path` as its argument does.
  void show_path(const std::string& path);
  void open_monitor_windows(GdkDisplay* display);
  // Follows the slideshow timer: the screen is kept awake while it runs.
  void on_timer_running(bool running);
  // The screen kept awake while the show plays, or follows a wall, and the screens are not
  // turned off.
  void hold_screen_awake();
  void on_screens_dark(bool dark);
  // Opens the fullscreen window and the hidden options window of `monitor`, with a slot at
  // the end of the show's table; `slot` is set to it. Returns the monitor window.
  GtkWindow* open_windows_on(GdkMonitor* monitor, const MonitorSlot*& slot);
  // Shows the windows held back at start-up, now or after `milliseconds` at `priority`.
  void show_held_windows_after(guint milliseconds, gint priority);
  void show_held_windows();
  // With --wall, joins the wall once the windows are open, showing the folder of `shown`
  // (the start path when empty).
  void join_wall(const std::string& shown = {});
  // With --schedule, follows its rules from the first start on: `start_path` is what the
  // command line shows, and what the rules show now is returned.
  // A `listed` start shows its list until a rule shows something else.
  std::string follow_schedule(const std::string& start_path, bool listed = false);
  // What the schedule asks for at the start, once the windows are open.
  void begin_schedule();
  // What the schedule asks for, at its change.
  void on_schedule(const ScheduleKeeper::Wanted& wanted);
  // Carries out an action for the machine that leads the wall.
  void act_for_wall(const std::string& action, const std::optional<std::string>& argument,
                    const MonitorSlot* receiving);

  GRef<GtkApplication> m_application;
  Show& m_show;
  PictureSource& m_source;
  wall::PreloadTap* m_tap;
  wall::WallClock& m_clock;
  // With --wall: the wall this computer is on.
  std::unique_ptr<WallSession> m_wall;
  bool m_timer_running = false;
  // --clock was given.
  bool m_clock_on = false;
  bool m_following = false;
  // The folder or picture to show, resolved against the folder the program was started in.
  std::string m_start_path;
  // The later start whose command line is being answered: it waits, and learns its exit
  // status, until its start path has been read.
  GRef<GApplicationCommandLine> m_answer_to;
  // Pictures given on the command line, two or more, that are the list in their order.
  std::vector<std::string> m_start_list;
  // The options of the latest start.
  LaunchOptions m_launch_options;
  // The first start's schedule, read and checked with its options, until the keeper below
  // follows it.
  std::optional<Schedule> m_schedule;
  // What the command line shows outside the schedule's rules, and what the schedule had
  // shown last; a folder to show once the screens come on.
  std::string m_unscheduled_path;
  std::string m_scheduled_path;
  std::optional<std::string> m_show_when_lit;
  bool m_schedule_turned_off = false;
  bool m_windows_open = false;
  // The first windows wait, unshown, for the first picture or for a moment at most: shown
  // with it, a window is not first drawn black with the picture a frame behind.
  bool m_holding_windows = false;         // while the first windows are made
  std::deque<GtkWindow*> m_held_windows;  // weak pointers, nulled when a window goes
  guint m_release = 0;                    // the source that shows them
  // Kept awake while the slideshow runs.
  ScreenAwake m_screen_awake{m_application.get()};
  MainLoopScheduler m_scheduler;
  bool m_screens_dark = false;
  // The screens turned off by a schedule or an action.
  ScreensOff m_screens_off{m_application.get(), m_show, m_scheduler,
                           [this](bool dark) { on_screens_dark(dark); }};
  std::unique_ptr<ScheduleKeeper> m_schedule_keeper;
  // Follows the monitors from the first activation on.
  std::unique_ptr<MonitorWatch> m_monitor_watch;
};

// The options that the toolkit parses, ours to the toolkit's help.
OptionTexts option_texts(GVariantDict* options);

}  // namespace vitrine
