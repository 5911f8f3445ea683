// The messages the program logs in its default log domain, caught for a test while an
// object of these classes lives instead of being printed: warnings, or debug messages.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace vitrine::testing {

// Catches the messages of one log level.
template <GLogLevelFlags level>
class CaughtMessages {
 public:
  CaughtMessages() : m_handler(g_log_set_handler(nullptr, level, record, this)) {}
  ~CaughtMessages() { g_log_remove_handler(nullptr, m_handler); }
  CaughtMessages(const CaughtMessages&) = delete;
  CaughtMessages& operator=(const CaughtMessages&) = delete;

  // The messages caught so far, oldest first.
  std::vector<std::string> messages;

 private:
  static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<CaughtMessages*>(self)->messages.push_back(message);
  }
  guint m_handler;
};

using CaughtWarnings = CaughtMessages<G_LOG_LEVEL_WARNING>;
// Debug messages are caught whether or not G_MESSAGES_DEBUG would print them.
using CaughtDebugMessages = CaughtMessages<G_LOG_LEVEL_DEBUG>;

}  // namespace vitrine::testing
