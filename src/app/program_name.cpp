#include "app/program_name.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "support/gref.hpp"

namespace vitrine {

namespace {

// The name GLib's prefix gave the program before it went by its application id; interned,
// so that it lives as long as the program. Read on any thread that logs.
std::atomic<const char*> message_name{nullptr};

const char* field_value(const GLogField* fields, gsize count, const char* key) {
  for (gsize index = 0; index < count; ++index)
    if (g_strcmp0(fields[index].key, key) == 0)
      return static_cast<const char*>(fields[index].value);
  return nullptr;
}

// GLib's default writer but for one name: GLib's prefix names the program as
// g_get_prgname() does, by its application id now, and this writes the name it had before
// in its place, "(vitrine:PID)" as the program's messages always began.
GLogWriterOutput write_message(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer) {
  // A fatal message ends the program the way GLib ends it, and the journal takes the
  // fields, which name no program in the text.
  if ((level & G_LOG_FLAG_FATAL) != 0 || g_log_writer_is_journald(fileno(stderr)))
    return g_log_writer_default(level, fields, count, nullptr);
  if (g_log_writer_default_would_drop(level, field_value(fields, count, "GLIB_DOMAIN")))
    return G_LOG_WRITER_HANDLED;
  // The stream GLib's default writer takes for each level.
  constexpr int to_stderr =
      G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE;
  FILE* stream = (level & to_stderr) != 0 ? stderr : stdout;
  const GCharPtr formatted(g_log_writer_format_fields(level, fields, count,
                                                      g_log_writer_supports_color(fileno(stream))));
  std::string line(formatted.get());
  // The name stands within the prefix's first few characters, after the blank line and the
  // "** " that come before some levels; never in the message.
  constexpr std::size_t name_within = 5;
  const std::string named = std::string("(") + application_id + ":";
  if (const std::size_t at = line.find(named); at != std::string::npos && at < name_within)
    line.replace(at, named.size(), std::string("(") + message_name.load() + ":");
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void go_by_application_id() {
  const char* before = g_get_prgname();
  message_name.store(g_intern_string(before ? before : command_name));
  g_log_set_writer_func(write_message, nullptr, nullptr);
  g_set_prgname(application_id);
}

void set_window_class() {
  gdk_set_program_class(application_id);
}

}  // namespace vitrine
