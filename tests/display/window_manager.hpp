// A real window manager on the test display, for the tests of what the program does under
// one: openbox, which frames, stacks and focuses windows as desktops do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "x_support.hpp"

namespace vitrine::display_test {

// Whether a window manager has taken `window` into a frame of its own.
bool is_framed(XConnection& x, WindowId window);

// The viewable windows titled `title`, at any depth below the root: a window manager's
// frames hold the programs' windows, which are then no longer the root's children.
std::vector<WindowInfo> viewable_windows_titled(XConnection& x, const std::string& title);

// Openbox on the test display while the object lives. It manages the windows open when it
// starts, so `managed` must be open already; it is stopped, and the display left without a
// window manager again, at the end. Throws std::runtime_error when openbox cannot be
// started or does not take the windows in.
class WindowManager {
 public:
  WindowManager(XConnection& x, const std::vector<WindowId>& managed);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  XConnection& m_x;
  std::unique_ptr<ProgramRun> m_run;
};

}  // namespace vitrine::display_test
