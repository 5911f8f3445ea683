// The schedule file of --schedule: rules, each a group of a GLib key file, that say what
// shows, or whether the screens are off, between two local times on given days. Reading
// and checking the file, and finding the rule that holds at a moment.
#pragma once

#include <glib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace vitrine {

// A moment of the local clock: the day of the week (0 = Monday, 6 = Sunday) and the minute
// of the day (0 to 1439).
struct LocalMinute {
  int weekday = 0;
  int minute = 0;
  bool operator==(const LocalMinute&) const = default;
};

inline constexpr int minutes_per_day = 24 * 60;

// One group of the file.
struct ScheduleRule {
  std::string name;  // the group's name
  int line = 0;      // the line of its [name] header, from 1
  // The days the rule starts on, Monday first.
  std::array<bool, 7> days{};
  // The rule holds from from_minute (0 to 1439) until to_minute (0 to 1440); when to_minute
  // is not after from_minute, until then on the next day: a rule that starts at 22:00 on a
  // Friday and ends at 07:00 holds until Saturday 07:00, and one whose From and To are the
  // same holds for 24 hours.
  int from_minute = 0;
  int to_minute = minutes_per_day;
  // What shows: an absolute path, or a location URI (sftp://host/folder) as the file gives
  // it. None when the rule does not say.
  std::optional<std::string> show;
  // Screens=on (true) or off (false); none when the rule does not say.
  std::optional<bool> screens_on;

  // Whether the rule holds at `now`.
  bool holds_at(LocalMinute now) const;

  bool operator==(const ScheduleRule&) const = default;
};

// The rules in the file's order; where they overlap, the later one holds.
struct Schedule {
  std::vector<ScheduleRule> rules;
};

// What is wrong with a schedule file: one message a line, without line feeds, in the order
// of the file's lines, each as "FILE:LINE: what is wrong".
using ScheduleErrors = std::vector<std::string>;

// Parses `text`, the content of the schedule file `file_name` (the name as the user gave
// it, which the messages use). A relative path in Show is taken from `base_folder`, the
// file's folder. Gives the schedule, or every error found in the file. Logs nothing.
Expected<Schedule, ScheduleErrors> parse_schedule(std::string_view file_name, std::string_view text,
                                                  std::string_view base_folder);

// Reads the schedule file `file_name` (a local file; relative names are taken from the
// working folder) and parses it, with relative paths in it taken from its folder. A file
// that cannot be read gives the one message "FILE: cannot be read: <reason>". Logs nothing.
Expected<Schedule, ScheduleErrors> read_schedule(const std::string& file_name);

// The local time in `zone` at `unix_seconds` seconds after 1970-01-01 00:00 UTC; in the
// system's local time zone when `zone` is null. The zone stays the caller's.
LocalMinute local_minute(std::int64_t unix_seconds, GTimeZone* zone);

// The rule that holds at `now`: of the rules that hold then, the one last in the file.
// Null when none holds. The rule belongs to `schedule`.
const ScheduleRule* rule_at(const Schedule& schedule, LocalMinute now);

}  // namespace vitrine
