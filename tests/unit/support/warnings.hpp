// The warnings the program logs in its default log domain, caught for a test while an
// object of this class lives instead of being printed.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace vitrine::testing {

class CaughtWarnings {
 public:
  CaughtWarnings() : m_handler(g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, record, this)) {}
  ~CaughtWarnings() { g_log_remove_handler(nullptr, m_handler); }
  CaughtWarnings(const CaughtWarnings&) = delete;
  CaughtWarnings& operator=(const CaughtWarnings&) = delete;

  // The messages caught so far, oldest first.
  std::vector<std::string> messages;

 private:
  static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<CaughtWarnings*>(self)->messages.push_back(message);
  }
  guint m_handler;
};

}  // namespace vitrine::testing
