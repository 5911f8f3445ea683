/*
 * Runs openbox as a child process and reads the X window tree to tell when it has taken windows
 * in. The sign is the parent: the constructor polls `is_framed` until no given window hangs
 * directly from the root. The destructor still sends requests over the caller's connection, which
 * must therefore outlive the object.
 */
#include "window_manager.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

// After the test headers: Xlib's macros must not reach them.
#include <X11/Xlib.h>

namespace vitrine::display_test {

using namespace std::chrono_literals;

bool is_framed(XConnection& x, WindowId window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A zero return means the query failed, as for a window already destroyed, and counts as not
  // framed.
  if (!XQueryTree(x.get(), window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent != root;
}

namespace {

void add_windows_below(XConnection& x, Window parent, std::vector<WindowId>& found) {
  Window root = 0, parent_of = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x.get(), parent, &root, &parent_of, &children, &count)) return;
  for (unsigned int index = 0; index < count; ++index) {
    found.push_back(children[index]);
    // Depth first, so a frame comes before the client window inside it. `children` is still read
    // after this call returns and is freed only past the loop.
    add_windows_below(x, children[index], found);
  }
  if (children) XFree(children);
}

}  // namespace

std::vector<WindowInfo> viewable_windows_titled(XConnection& x, const std::string& title) {
  std::vector<WindowId> all;
  add_windows_below(x, x.root(), all);
  std::vector<WindowInfo> titled;
  for (WindowId window : all) {
    const auto info = x.window_info(window);
    // A window that vanished since the walk gives nullopt here and is left out.
    if (info && info->viewable && info->title == title) titled.push_back(*info);
  }
  return titled;
}

WindowManager::WindowManager(XConnection& x, const std::vector<WindowId>& managed) : m_x(x) {
  // Its own home and XDG folders keep the user's openbox settings out of the test.
  const auto home = test_workdir() / "openbox-home";
  std::filesystem::create_directories(home);
  try {
    m_run = std::make_unique<ProgramRun>(
        "openbox", std::vector<std::string>{"--sm-disable"},
        ProgramOptions{.env = {{"HOME", home.string()},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"XDG_CACHE_HOME", (home / "cache").string()}}});
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("this test needs the openbox window manager: ") +
                             error.what());
  }
  const bool framed = wait_until([&] {
    // True at once when `managed` is empty.
    return std::all_of(managed.begin(), managed.end(),
                       [&](WindowId window) { return is_framed(m_x, window); });
  });
  if (!framed)
    throw std::runtime_error("openbox did not take the windows in: " + m_run->stderr_text());
}

WindowManager::~WindowManager() {
  m_run->signal(SIGTERM);
  m_run->wait_exit(5s);
  // Kills openbox if it outlasted the 5 seconds after SIGTERM, so it is gone before its properties
  // are deleted.
  m_run.reset();
  // What tells clients that a window manager runs.
  Display* display = m_x.get();
  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"})
    XDeleteProperty(display, m_x.root(), XInternAtom(display, name, False));
  // The deletions are only buffered until this sends them.
  m_x.sync();
}

}  // namespace vitrine::display_test
