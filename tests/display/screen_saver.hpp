// The X server's screen saver as the tests of the screen kept awake see it. Include after
// the test headers: Xlib's macros must not reach them.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

#include "x_support.hpp"

namespace vitrine::display_test {

// The server's screen saver comes on after `seconds` without input while the object lives;
// then its settings are put back as they were and the screen woken.
class ScreenSaverTimeout {
 public:
  ScreenSaverTimeout(XConnection& x, int seconds) : m_x(x) {
    XGetScreenSaver(m_x.get(), &m_timeout, &m_interval, &m_blanking, &m_exposures);
    XSetScreenSaver(m_x.get(), seconds, seconds, m_blanking, m_exposures);
    m_x.sync();
  }
  ~ScreenSaverTimeout() {
    XSetScreenSaver(m_x.get(), m_timeout, m_interval, m_blanking, m_exposures);
    XForceScreenSaver(m_x.get(), ScreenSaverReset);
    m_x.sync();
  }
  ScreenSaverTimeout(const ScreenSaverTimeout&) = delete;
  ScreenSaverTimeout& operator=(const ScreenSaverTimeout&) = delete;

 private:
  XConnection& m_x;
  int m_timeout = 0;
  int m_interval = 0;
  int m_blanking = 0;
  int m_exposures = 0;
};

// Whether the screen saver is on now, as the screen saver extension tells it. A server
// without the extension fails the test.
inline bool screen_saver_on(XConnection& x) {
  std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
  if (!info || !XScreenSaverQueryInfo(x.get(), x.root(), info.get())) {
    ADD_FAILURE() << "the X server has no screen saver extension";
    return false;
  }
  return info->state == ScreenSaverOn;
}

}  // namespace vitrine::display_test
