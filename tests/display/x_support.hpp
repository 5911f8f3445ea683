// What display tests need to drive the real program on the test X server: monitor layouts,
// finding and watching its windows, screenshots, synthetic input and running the program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's connection type; include <X11/Xlib.h> to use it. The header itself stays free of
// Xlib so that its macros (None, Bool, Status, ...) do not leak into the tests.
struct _XDisplay;

namespace vitrine::display_test {

// An X window id (Xlib's Window).
using WindowId = unsigned long;
// An X keysym (Xlib's KeySym), e.g. XK_Right from <X11/keysym.h>.
using KeySymbol = unsigned long;

// A rectangle in root-window coordinates.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Rect&) const = default;
  // Whether the point lies inside.
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// One monitor of a layout, in the root window's coordinates.
using MonitorRect = Rect;

// "WxH+X+Y", as xrandr writes geometries.
std::string to_string(const Rect& rect);
std::ostream& operator<<(std::ostream& out, const Rect& rect);

// The layout the test server starts with: 2560x1440+0+0 and 1080x1920+2560+0.
std::vector<MonitorRect> default_layout();

// `count` monitors of `width` × `height` side by side, left to right from the origin.
std::vector<MonitorRect> row_of_monitors(int count, int width, int height);

// Re-arranges the monitors of the server named by $DISPLAY through xserver.sh, one RandR
// output per rectangle, the first one primary. `monitors` holds 1 to 16 non-empty rectangles
// at non-negative positions, the leftmost at x = 0 and the topmost at y = 0 (as on any X
// screen: xrandr moves a layout there); std::invalid_argument otherwise. Throws
// std::runtime_error, with the script's complaint, when the server refuses the layout.
void set_layout(const std::vector<MonitorRect>& monitors);

// Puts the default layout back when it goes out of scope, so a test that changes the layout
// cannot leave it changed for the next test.
class LayoutRestorer {
 public:
  LayoutRestorer() = default;
  ~LayoutRestorer();
  LayoutRestorer(const LayoutRestorer&) = delete;
  LayoutRestorer& operator=(const LayoutRestorer&) = delete;
};

// The program under test: $VITRINE_PROGRAM when set, else the one this build made.
std::filesystem::path program_path();

// A folder for the files a test generates, under the build tree; created on first use.
std::filesystem::path test_workdir();

// The script that runs the test server.
std::filesystem::path xserver_script();

// An 8-bit colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  bool operator==(const Rgb&) const = default;
};

// "#rrggbb".
std::string to_string(Rgb colour);
std::ostream& operator<<(std::ostream& out, Rgb colour);

// Whether each channel of `a` differs from that of `b` by at most `tolerance`.
bool near(Rgb a, Rgb b, int tolerance = 8);

// A picture of part of the screen; pixel (0, 0) is the top left corner of the grabbed area.
class Image {
 public:
  Image() = default;
  // `pixels` holds width × height colours, row by row.
  Image(int width, int height, std::vector<Rgb> pixels);

  int width() const { return m_width; }
  int height() const { return m_height; }
  // The colour at (x, y); throws std::out_of_range outside the image.
  Rgb pixel(int x, int y) const;
  // The share of pixels, 0 to 1, near `colour` within `tolerance`; 0 for an empty image.
  double fraction_near(Rgb colour, int tolerance = 8) const;
  // The average colour, rounded; black for an empty image.
  Rgb mean() const;
  friend bool operator==(const Image&, const Image&) = default;
  // Writes the image as an 8-bit RGB PNG, for looking at after a failure. Throws
  // std::runtime_error when the file cannot be written.
  void save_png(const std::filesystem::path& path) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<Rgb> m_pixels;  // m_width × m_height, row by row
};

// What the X server knows of a top-level window.
struct WindowInfo {
  WindowId id = 0;
  std::string title;               // _NET_WM_NAME, else WM_NAME; empty when unset
  pid_t pid = 0;                   // _NET_WM_PID; 0 when unset
  bool viewable = false;           // mapped, and so are its ancestors
  bool override_redirect = false;  // menus, tooltips and the like
  Rect geometry;                   // inside the border, in root coordinates
};

// Modifier keys held around a synthetic key press; combine with |.
enum Modifier : unsigned {
  no_modifier = 0,
  shift = 1u << 0,
  control = 1u << 1,
  alt = 1u << 2,
};

// A connection to the X server named by $DISPLAY (or `name`). X errors caused by windows that
// vanish between two requests are swallowed rather than ending the test program.
class XConnection {
 public:
  // Throws std::runtime_error when the server cannot be reached.
  explicit XConnection(const std::string& name = "");
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // The Xlib connection, for requests this class does not offer.
  _XDisplay* get() const { return m_display; }
  WindowId root() const;
  // The size of the root window, at the origin.
  Rect root_rect() const;

  // The monitors RandR reports, in its order (the server lists the primary one first).
  std::vector<MonitorRect> monitors() const;

  // The root window's children, bottom of the stack first. Without a window manager these
  // are the programs' own top-level windows, mapped or not.
  std::vector<WindowInfo> top_level_windows() const;
  // The top-level windows whose _NET_WM_PID is `pid`, bottom of the stack first; only the
  // viewable ones unless `include_unmapped`.
  std::vector<WindowInfo> windows_of(pid_t pid, bool include_unmapped = false) const;
  // The top-level window titled exactly `title`, topmost first if there are several;
  // only viewable ones unless `include_unmapped`.
  std::optional<WindowInfo> find_window(const std::string& title,
                                        bool include_unmapped = false) const;
  // The current state of `window`; nullopt once it is destroyed.
  std::optional<WindowInfo> window_info(WindowId window) const;

  // Grabs `area` of the screen as it is shown, windows included. `area` must lie inside the
  // root window; throws std::invalid_argument otherwise.
  Image grab(const Rect& area) const;
  // Grabs the whole root window.
  Image grab() const;
  // The colour of one screen pixel.
  Rgb pixel(int x, int y) const;

  // Raises `window` and gives it the keyboard focus, as a window manager would on a click.
  // Returns false when the window is not viewable (or gone).
  bool focus(WindowId window) const;
  // The window that has the keyboard focus; 0 (None) or 1 (PointerRoot) when none has it.
  WindowId focused_window() const;
  // Presses and releases the key for `keysym` (e.g. XK_Right, XK_q), with `modifiers` held.
  // Shift is added when the keysym sits on the key's shifted level. Throws
  // std::invalid_argument when no key of the keyboard map produces `keysym`.
  void key(KeySymbol keysym, unsigned modifiers = no_modifier) const;
  // The same, by keysym name as XStringToKeysym knows it ("Right", "F11", "plus", "a").
  void key(const std::string& keysym_name, unsigned modifiers = no_modifier) const;
  // Moves the pointer to (x, y) of the root window.
  void move_pointer(int x, int y) const;
  // Where the pointer is, in root coordinates.
  std::pair<int, int> pointer_position() const;
  // Whether the pointer's current cursor image draws nothing (every pixel transparent), as
  // the XFixes extension reports it.
  bool pointer_cursor_blank() const;
  // Presses or releases pointer button `button` (1 left, 2 middle, 3 right, 4/5 wheel
  // up/down, 6/7 wheel left/right) where the pointer is.
  void press_button(unsigned button) const;
  void release_button(unsigned button) const;
  // Presses and releases `button` where the pointer is.
  void click(unsigned button = 1) const;
  // Moves the pointer to (x, y), then clicks `button` there.
  void click_at(int x, int y, unsigned button = 1) const;
  // Turns the wheel by |steps| notches where the pointer is: up when `steps` is negative,
  // down when it is positive.
  void scroll(int steps) const;

  // Asks `window` to close the way a window manager does when the user clicks its close
  // button: a WM_PROTOCOLS / WM_DELETE_WINDOW client message.
  void close_window(WindowId window) const;

  // Sends what is buffered and waits until the server has processed it.
  void sync() const;

 private:
  _XDisplay* m_display = nullptr;  // open for the whole life of the object
};

// A plain window of one colour that the test program itself creates and maps, raised, with
// its _NET_WM_PID: known pixels on screen, and a target that reports the input it gets.
class ProbeWindow {
 public:
  // A key press the window received.
  struct ReceivedKey {
    KeySymbol keysym = 0;    // as Xlib looks it up with the modifiers taken into account
    unsigned modifiers = 0;  // Modifier flags held at the time
  };
  // A button press the window received.
  struct ReceivedClick {
    unsigned button = 0;
    int x = 0;  // in the window
    int y = 0;
  };

  // `connection` must outlive the window; `area` must be non-empty.
  ProbeWindow(XConnection& connection, const Rect& area, Rgb colour, const std::string& title);
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

  WindowId id() const { return m_window; }
  // Hides the window; it stays known to the server.
  void unmap();
  // The next event of each kind this window got, waiting up to `timeout` for it. Presses of
  // modifier keys on their own are skipped: they show in `modifiers` of the next key.
  std::optional<ReceivedKey> next_key_press(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<ReceivedClick> next_button_press(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether a WM_DELETE_WINDOW request came.
  bool next_delete_request(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  XConnection& m_connection;
  WindowId m_window = 0;  // created, until the destructor
};

// Calls `predicate` every `interval` until it returns true or `timeout` has passed; returns
// its last answer. It is always called at least once.
bool wait_until(const std::function<bool()>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

// How to run a program.
struct ProgramOptions {
  // The folder it starts in; empty for the test's own.
  std::filesystem::path working_dir = {};
  // Environment changes on top of the test's environment and the defaults below: a value
  // sets the variable, nullopt removes it. The defaults are DISPLAY (the test's),
  // DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-vitrine-bus so that a GtkApplication
  // runs as its own single copy, GDK_BACKEND=x11 with WAYLAND_DISPLAY removed, GDK_SCALE=1,
  // NO_AT_BRIDGE=1 and detect_leaks=0 added to ASAN_OPTIONS (GTK keeps one-time allocations).
  std::map<std::string, std::optional<std::string>> env = {};
  // A command the program is started through, e.g. {"setpriv", "--reuid=nobody", ...}: it
  // is run with the program and its arguments after its own, and must exec the program in
  // its own process, so that pid() stays the program's. Empty to start the program itself.
  std::vector<std::string> run_through = {};
};

// A program started by a test, its standard output and error captured to files. The
// destructor kills it if it still runs.
class ProgramRun {
 public:
  // Starts `program` (looked up on $PATH when it has no slash) with `args`, not counting
  // argv[0]. Throws std::runtime_error (std::system_error for a failed exec) when it cannot
  // be started.
  ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& args,
             const ProgramOptions& options = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return m_pid; }
  // Whether it has not exited yet.
  bool running();
  // Waits up to `timeout` for it to exit. Its exit status, or 128 + the signal number when a
  // signal ended it; nullopt when it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends `signal` unless it has already exited.
  void signal(int signal);
  // Kills it (SIGKILL) and waits for it, unless it has already exited.
  void kill();
  // What it wrote so far.
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  // Collects the exit status if it has exited, waiting for it when `block`.
  void reap(bool block);

  pid_t m_pid = -1;                    // the child, until reaped
  std::optional<int> m_status;         // set once reaped
  std::filesystem::path m_output_dir;  // private folder with stdout.txt and stderr.txt
};

}  // namespace vitrine::display_test
