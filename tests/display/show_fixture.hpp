// Running the real program on the virtual display and telling which picture each
// monitor shows. Test pictures are solid colours, so the colour at a monitor's centre,
// where every picture is centred, names the picture on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "x_support.hpp"

namespace vitrine::display_test {

// A folder of solid-colour pictures under the test work folder, removed afterwards.
class PictureFolder {
 public:
  PictureFolder();
  // Colours start at entry `first_colour` of the palette instead of the first, so that
  // two folders in one test can have pictures of different colours.
  explicit PictureFolder(std::size_t first_colour);
  ~PictureFolder();
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // Writes `name` (JPEG or PNG by its ending) of `width` × `height` in a colour of its
  // own, and returns its path. A non-zero `orientation` adds that EXIF tag (JPEG only);
  // the colour is the same whichever way the picture is turned.
  std::string add(const std::string& name, int width, int height, int orientation = 0);
  // Writes a file that is not a picture.
  std::string add_text(const std::string& name, const std::string& text = "text");

  const std::filesystem::path& path() const { return m_path; }
  // The names of the folder's entries in the order the folder itself lists them, which is
  // the order the program reads them in: neither sorted nor the order they were made in.
  std::vector<std::string> listing() const;
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  // The picture whose colour is near `colour`, "" for the empty window background, "?"
  // for anything else.
  std::string name_of(Rgb colour) const;
  Rgb colour_of(const std::string& name) const { return m_colours.at(name); }
  // The pictures written so far, in the order the file system lists the folder: the order
  // the program reads them in.
  std::vector<std::string> listing_order() const;

 private:
  std::filesystem::path m_path;
  std::map<std::string, Rgb> m_colours;
  std::size_t m_first_colour = 0;
};

// The length of the run of red marker pixels that starts at (x, y) and goes `dx`, `dy`
// steps at a time, within `image`.
int marker_run(const Image& image, int x, int y, int dx, int dy);

// The band across the bottom of `monitor` where the program's notices stand.
Rect notice_band(const MonitorRect& monitor);

// The background of a monitor window that shows no picture.
bool is_window_background(Rgb colour);

// A number from /proc/PID/status: a figure in KiB such as "VmRSS" or "VmHWM", or a state
// such as "Seccomp" or "NoNewPrivs"; -1 when it is not there.
long status_number(pid_t pid, const std::string& field);

// The descriptors the process has open, as /proc/PID/fd lists them.
long open_files(pid_t pid);
// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);
// The mount points of the mounts of `type` ("fuse.hang_fs"), as this process sees them.
std::vector<std::filesystem::path> mounts_of_type(const std::string& type);
// The processor time the process has spent, in the kernel's clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid);

// The program, started with `args` and running until the test ends.
// Whether `title` is a monitor window's: "Vitrine", or "NAME – Vitrine" once it shows the
// picture NAME.
bool is_monitor_window_title(const std::string& title);

class RunningShow {
 public:
  // Starts the program and waits until it shows one window on each monitor of the
  // current layout; `options` as for ProgramRun. The show is looked at on the X server the
  // program runs on: the one a DISPLAY in `options.env` names, else the test's own.
  RunningShow(const std::vector<std::string>& args, const ProgramOptions& options = {});

  XConnection& x() { return m_x; }
  ProgramRun& program() { return *m_program; }
  const std::vector<MonitorRect>& monitors() const { return m_monitors; }

  // The program's viewable monitor windows ("Vitrine"), or its windows titled `title`.
  // The program's monitor windows: titled "Vitrine", or "NAME – Vitrine" once they show the
  // picture NAME.
  std::vector<WindowInfo> monitor_windows(bool include_unmapped = false);
  std::vector<WindowInfo> windows_titled(const std::string& title, bool include_unmapped = false);
  // The monitor window on monitor `index`, if one is open there.
  std::optional<WindowInfo> window_on(int index);

  // The colour at the centre of monitor `index`, and the picture it names in `folder`.
  Rgb centre_colour(int index);
  std::string shown_on(int index, const PictureFolder& folder);
  std::vector<std::string> shown(const PictureFolder& folder);
  // Waits until the monitors show `expected` (one name per monitor, "" for none).
  // On a timeout the last screen is left in the test's failure message.
  ::testing::AssertionResult wait_for_shown(
      const PictureFolder& folder, const std::vector<std::string>& expected,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the monitors show `expected`, each going straight there from what it
  // showed in `before`: a monitor that shows anything else meanwhile fails the wait at
  // once. After a key or a drop this tells the screen they brought about from one the
  // slideshow timer brings some seconds later.
  ::testing::AssertionResult wait_for_change(
      const PictureFolder& folder, const std::vector<std::string>& before,
      const std::vector<std::string>& expected,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The size of the picture of `colour` at the centre of monitor `index`, by the runs of
  // its colour along the monitor's middle row and column; (0, 0) when the centre is not
  // near `colour`.
  std::pair<int, int> size_at_centre(int index, Rgb colour);
  // Waits until monitor `index` shows a picture of `colour` at `width` × `height` at its
  // centre, give or take a pixel at the scaled edges. A picture can stay on a monitor while
  // its size changes, so after a step that must change a size this is what to wait for.
  ::testing::AssertionResult wait_for_size(
      int index, Rgb colour, int width, int height,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the monitors have kept what they show for `hold`, longer than the
  // slideshow's three-second period, and leaves that screen in `rest`. After a key that
  // pauses the show: a tick that came before the program took the key in may still change
  // the screen once, and nothing changes after that; a show still running never keeps a
  // screen that long, and the wait fails after `timeout`.
  ::testing::AssertionResult wait_for_rest(
      const PictureFolder& folder, std::vector<std::string>& rest,
      std::chrono::milliseconds hold = std::chrono::seconds(4),
      std::chrono::milliseconds timeout = std::chrono::seconds(12));

  // The share of light pixels in the notice band of monitor `index`: above 0 while a
  // notice stands there.
  double notice_light(int index);

  // Gives the keyboard focus to the window on monitor `index`, as a click would.
  void focus_on(int index);
  // Gives the keyboard focus to the window on monitor `index` and presses a key there.
  void key_on(int index, const std::string& keysym_name, unsigned modifiers = 0);

 private:
  XConnection m_x;
  std::vector<MonitorRect> m_monitors;
  std::unique_ptr<ProgramRun> m_program;
};

// Whether every monitor is black at its centre, as screens turned off are.
bool all_black(RunningShow& show);

// A private session bus for one test, without service activation, so that nothing but the
// programs under test join it. Programs join it through DBUS_SESSION_BUS_ADDRESS=address().
class SessionBus {
 public:
  // Throws std::runtime_error when the bus does not start.
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  std::string address() const { return "unix:path=" + (m_folder / "socket").string(); }
  // Options for a program on this bus, on top of `options`.
  ProgramOptions on_bus(ProgramOptions options = {}) const;

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<ProgramRun> m_daemon;
};

// The same for any way of naming what the monitors show: `look` returns one name per
// monitor.
::testing::AssertionResult wait_for_change(
    const std::function<std::vector<std::string>()>& look, const std::vector<std::string>& before,
    const std::vector<std::string>& expected,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vitrine::display_test
