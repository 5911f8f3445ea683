// Times a picture viewer from outside, by what the X screen shows: starts the viewer, takes
// the time until a picture covers part of the screen's middle row, and with --key the time
// from a key press until that row shows another picture. Any viewer can be timed the same
// way, so the figures of two programs compare.
//
//   screen_timer [--key KEYSYM] [--timeout SECONDS] -- PROGRAM [ARGS...]
//
// Prints "first_ms N" and, with --key, "step_ms N". The screen must start with no picture on
// it; a picture counts as shown once a quarter of the middle row differs from that start
// and is not black, since the viewers' own windows are black before their pictures arrive.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string key;
  double timeout_seconds = 30;
  std::vector<char*> command;  // null-terminated
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      options.key = argv[++i];
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      options.timeout_seconds = std::atof(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  if (i + 1 >= argc) return std::nullopt;
  for (++i; i < argc; ++i) options.command.push_back(argv[i]);
  options.command.push_back(nullptr);
  return options;
}

// The screen's middle row, one pixel value per column.
class MiddleRow {
 public:
  explicit MiddleRow(Display* display)
      : m_display(display),
        m_root(DefaultRootWindow(display)),
        m_width(DisplayWidth(display, DefaultScreen(display))),
        m_y(DisplayHeight(display, DefaultScreen(display)) / 2) {}

  std::optional<std::vector<unsigned long>> read() const {
    XImage* image =
        XGetImage(m_display, m_root, 0, m_y, static_cast<unsigned>(m_width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::vector<unsigned long> row(static_cast<std::size_t>(m_width));
    for (int x = 0; x < m_width; ++x) row[static_cast<std::size_t>(x)] = XGetPixel(image, x, 0);
    XDestroyImage(image);
    return row;
  }

 private:
  Display* m_display;
  Window m_root;
  int m_width;
  int m_y;
};

// Whether a quarter of `row` is neither what `before` showed there nor black.
bool picture_over(const std::vector<unsigned long>& before, const std::vector<unsigned long>& row) {
  std::size_t changed = 0;
  for (std::size_t x = 0; x < row.size(); ++x)
    if (row[x] != before[x] && (row[x] & 0xffffff) != 0) ++changed;
  return changed * 4 >= row.size();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls the middle row until a picture other than `before` covers it; the milliseconds from
// `start`, or nothing at the deadline.
std::optional<double> wait_for_picture(const MiddleRow& middle,
                                       const std::vector<unsigned long>& before,
                                       Clock::time_point start, double timeout_seconds) {
  while (ms_since(start) < timeout_seconds * 1000) {
    if (const auto row = middle.read(); row && picture_over(before, *row)) return ms_since(start);
    // Often enough for a millisecond's accuracy, seldom enough to leave the X server and
    // the viewer the processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// The middle row once it has stayed the same for `quiet`.
std::optional<std::vector<unsigned long>> settled_row(const MiddleRow& middle,
                                                      std::chrono::milliseconds quiet) {
  auto last = middle.read();
  auto same_since = Clock::now();
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (last && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto now = middle.read();
    if (!now) return std::nullopt;
    if (*now != *last) {
      last = std::move(now);
      same_since = Clock::now();
    } else if (Clock::now() - same_since >= quiet) {
      return last;
    }
  }
  return std::nullopt;
}

pid_t start(std::vector<char*>& command) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(command[0], command.data());
    _exit(127);
  }
  return child;
}

void stop(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: screen_timer [--key KEYSYM] [--timeout SECONDS] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_timer: cannot open the display\n");
    return 1;
  }
  const MiddleRow middle(display);
  // The windows of a viewer that just ended may still be on screen for a moment.
  std::optional<std::vector<unsigned long>> empty;
  for (int attempt = 0; attempt < 50 && !empty; ++attempt) {
    empty = settled_row(middle, std::chrono::milliseconds(100));
    if (empty && picture_over(std::vector<unsigned long>(empty->size(), 0), *empty)) empty.reset();
  }
  if (!empty) {
    std::fprintf(stderr, "screen_timer: the screen still shows a picture before the start\n");
    return 1;
  }

  const auto started = Clock::now();
  const pid_t child = start(options->command);
  if (child < 0) return 1;
  int status = 0;
  const auto first = wait_for_picture(middle, *empty, started, options->timeout_seconds);
  if (!first) {
    std::fprintf(stderr, "screen_timer: no picture shown\n");
    status = 1;
  } else {
    std::printf("first_ms %.1f\n", *first);
  }

  if (first && !options->key.empty()) {
    const KeySym symbol = XStringToKeysym(options->key.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    const auto shown = settled_row(middle, std::chrono::milliseconds(500));
    if (code == 0 || !shown) {
      std::fprintf(stderr, "screen_timer: cannot press %s on a settled screen\n",
                   options->key.c_str());
      status = 1;
    } else {
      const auto pressed = Clock::now();
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XFlush(display);
      if (const auto step = wait_for_picture(middle, *shown, pressed, options->timeout_seconds)) {
        std::printf("step_ms %.1f\n", *step);
      } else {
        std::fprintf(stderr, "screen_timer: the key changed nothing\n");
        status = 1;
      }
    }
  }
  stop(child);
  XCloseDisplay(display);
  return status;
}
