#include "controls/schedule.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "support/file_bytes.hpp"
#include "support/gref.hpp"
#include "support/printable.hpp"

namespace vitrine {

namespace {

// The largest schedule file read, in bytes: far more than a year of rules would take.
constexpr std::size_t largest_schedule_bytes = 1024 * 1024;

// The longest piece of the file that a message quotes, in bytes.
constexpr std::size_t longest_quote_bytes = 60;

constexpr std::string_view the_keys = "the keys are Days, From, To, Show and Screens";
constexpr std::string_view escape_advice = "write \\\\ for a backslash";

// The problem found on one line of the file.
struct Problem {
  int line;
  std::string message;
};

enum class Key { days, from, to, show, screens };

std::optional<Key> known_key(std::string_view name) {
  if (name == "Days") return Key::days;
  if (name == "From") return Key::from;
  if (name == "To") return Key::to;
  if (name == "Show") return Key::show;
  if (name == "Screens") return Key::screens;
  return std::nullopt;
}

// Spaces as the key file format skips them around keys and values: space, tab, line feed,
// form feed and carriage return, but not a vertical tab.
bool is_space(char c) {
  return g_ascii_isspace(c);
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// `text` (valid UTF-8) for a message: control characters escaped, a long text cut short at
// a whole character.
std::string clipped(std::string_view text) {
  bool cut = false;
  if (text.size() > longest_quote_bytes) {
    std::size_t end = longest_quote_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  return printable_name(text) + (cut ? "…" : "");
}

// `text` in quotes for a message, clipped.
std::string quoted(std::string_view text) {
  return "\"" + clipped(text) + "\"";
}

// A group's name in its brackets for a message, clipped.
std::string bracketed(std::string_view name) {
  return "[" + clipped(name) + "]";
}

// A group line as the key file format knows one: "[", then anything up to the first "]",
// then nothing but spaces and tabs. `line` starts at its first character that is not a space.
bool is_group_line(std::string_view line) {
  if (line.empty() || line.front() != '[') return false;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  return line.find_first_not_of(" \t", close + 1) == std::string_view::npos;
}

// A group's name may not be empty nor hold brackets or control characters.
bool is_group_name(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == '[' || c == ']' || g_ascii_iscntrl(c);
  });
}

// A key name as the key file format takes one (`name` holds no "=" and does not begin or
// end with a space): no brackets, except one locale such as "[de_DE@euro]" at its end, and
// no space at its start or before the locale.
bool is_key_name(std::string_view name) {
  const std::size_t open = name.find_first_of("[]");
  const std::string_view base = name.substr(0, open);
  if (base.empty() || base.front() == ' ' || base.back() == ' ') return false;
  if (open == std::string_view::npos) return true;
  if (name[open] != '[' || name.back() != ']') return false;
  const std::string_view locale = name.substr(open + 1, name.size() - open - 2);
  for (const char* at = locale.data(); at < locale.data() + locale.size();
       at = g_utf8_next_char(at)) {
    if (!g_unichar_isalnum(g_utf8_get_char(at)) && *at != '-' && *at != '_' && *at != '.' &&
        *at != '@')
      return false;
  }
  return true;
}

// A key's line, its value as the file gives it: escapes not yet undone.
struct Entry {
  Key key;
  std::string name;
  std::string value;
  int line;
};

// A group's header and its lines of known keys.
struct Group {
  std::string name;
  int line = 0;
  bool named = true;  // false when its header gives no name a group may have
  std::vector<Entry> entries;
};

// The file's lines as the key file format splits them: at line feeds, dropping a carriage
// return before the line feed. A file that is not UTF-8 text (or holds a NUL byte) is one
// problem, at its first such line; its lines are checked on with each bad byte as U+FFFD.
std::vector<std::string> text_lines(std::string_view text, std::vector<Problem>& problems) {
  // A byte order mark, as editors on Windows write, would be part of the first line.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<std::string> lines;
  bool said = false;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (g_utf8_validate_len(line.data(), line.size(), nullptr)) {
      lines.emplace_back(line);
      continue;
    }
    if (!said) {
      problems.push_back(
          {static_cast<int>(lines.size()) + 1, "the file is not UTF-8 text: save it as UTF-8"});
      said = true;
    }
    GCharPtr valid(g_utf8_make_valid(line.data(), static_cast<gssize>(line.size())));
    lines.emplace_back(valid.get());
  }
  return lines;
}

// Reads the groups and keys from the lines, as the key file format does, with a problem for
// every line it could not read and for every key and group it would take silently where it
// should not: a key unknown here, a key or group given twice.
std::vector<Group> read_groups(const std::vector<std::string>& lines,
                               std::vector<Problem>& problems) {
  std::vector<Group> groups;
  std::map<std::string, int, std::less<>> group_lines;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const std::string_view line = trim_start(lines[index]);
    if (line.empty() || line.front() == '#') continue;
    if (is_group_line(line)) {
      const std::string_view name = line.substr(1, line.find(']') - 1);
      Group group;
      group.name = name;
      group.line = number;
      if (!is_group_name(name)) {
        problems.push_back({number, quoted(trim_end(line)) +
                                        " is not a group header: a group's name is not "
                                        "empty and holds no [, ] or control characters"});
        group.named = false;
      } else if (auto first = group_lines.find(name); first != group_lines.end()) {
        problems.push_back({number, bracketed(name) + " is given twice, first on line " +
                                        std::to_string(first->second) +
                                        ": give each group a name of its own"});
      } else {
        group_lines.emplace(name, number);
      }
      groups.push_back(std::move(group));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      problems.push_back({number, quoted(trim_end(line)) +
                                      " is not a [group] header, a Key=value line or a # "
                                      "comment"});
      continue;
    }
    const std::string_view name = trim_end(line.substr(0, equals));
    if (!is_key_name(name)) {
      problems.push_back({number, quoted(name) + " is not a key name: " + std::string(the_keys)});
      continue;
    }
    if (groups.empty()) {
      problems.push_back({number, "key " + quoted(name) +
                                      " is outside any group: start each rule with a [name] "
                                      "line"});
      continue;
    }
    const std::optional<Key> key = known_key(name);
    if (!key) {
      problems.push_back({number, "unknown key " + quoted(name) + ": " + std::string(the_keys)});
      continue;
    }
    Group& group = groups.back();
    const auto same = std::find_if(group.entries.begin(), group.entries.end(),
                                   [&](const Entry& entry) { return entry.key == *key; });
    if (same != group.entries.end()) {
      problems.push_back({number, std::string(name) + " is given twice in " +
                                      bracketed(group.name) + ", first on line " +
                                      std::to_string(same->line)});
    }
    group.entries.push_back(
        {*key, std::string(name), std::string(trim_start(line.substr(equals + 1))), number});
  }
  return groups;
}

// What is wrong with the escapes of `value` (as the file gives it); empty when nothing is.
// In a list, "\;" stands for a semicolon.
std::string escape_problem(std::string_view value, bool list) {
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') continue;
    if (at + 1 == value.size()) return "the value ends in a lone \\: " + std::string(escape_advice);
    const char next = value[at + 1];
    if ((next != '\0' && std::strchr("sntr\\", next)) || (list && next == ';')) {
      ++at;
      continue;
    }
    const std::size_t length = g_utf8_skip[static_cast<unsigned char>(next)];
    return quoted(value.substr(at, 1 + length)) +
           " is not an escape: " + std::string(escape_advice);
  }
  return {};
}

// The minute of the day that `text` names, "H:MM" or "HH:MM" from 00:00 to 24:00.
std::optional<int> parse_time(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon != 1 && colon != 2) return std::nullopt;
  if (text.size() != colon + 3) return std::nullopt;
  int hours = 0;
  for (std::size_t at = 0; at < colon; ++at) {
    if (!g_ascii_isdigit(text[at])) return std::nullopt;
    hours = hours * 10 + (text[at] - '0');
  }
  if (!g_ascii_isdigit(text[colon + 1]) || !g_ascii_isdigit(text[colon + 2])) return std::nullopt;
  const int minutes = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (minutes > 59 || hours > 24 || (hours == 24 && minutes > 0)) return std::nullopt;
  return hours * 60 + minutes;
}

// The day (0 = Monday) that `name` names, short or in full, in any case.
std::optional<int> parse_day(std::string_view name) {
  static constexpr std::string_view names[7][2] = {
      {"Mon", "Monday"}, {"Tue", "Tuesday"},  {"Wed", "Wednesday"}, {"Thu", "Thursday"},
      {"Fri", "Friday"}, {"Sat", "Saturday"}, {"Sun", "Sunday"}};
  for (int day = 0; day < 7; ++day) {
    for (const std::string_view known : names[day]) {
      if (known.size() == name.size() &&
          g_ascii_strncasecmp(known.data(), name.data(), name.size()) == 0)
        return day;
    }
  }
  return std::nullopt;
}

// Adds the days that `item` names to `days`: one day, or a range such as "Mon-Fri" or
// "Fri-Mon" (from the first to the last through the end of the week). False when `item`
// names none.
bool add_days(std::string_view item, std::array<bool, 7>& days) {
  const std::size_t dash = item.find('-');
  const std::optional<int> first = parse_day(trim(item.substr(0, dash)));
  const std::optional<int> last =
      dash == std::string_view::npos ? first : parse_day(trim(item.substr(dash + 1)));
  if (!first || !last) return false;
  for (int day = *first;; day = (day + 1) % 7) {
    days[day] = true;
    if (day == *last) return true;
  }
}

// Where a Show value leads: a location with a scheme other than file: as it is given, for
// GIO to open; else the absolute path, a relative one taken from `base_folder`.
std::string show_location(const std::string& value, const std::string& base_folder) {
  const char* scheme = g_uri_peek_scheme(value.c_str());
  if (scheme && std::strcmp(scheme, "file") != 0) return value;
  auto file = GRef<GFile>::adopt(
      g_file_new_for_commandline_arg_and_cwd(value.c_str(), base_folder.c_str()));
  GCharPtr path(g_file_get_path(file.get()));
  return path ? std::string(path.get()) : value;
}

struct KeyFileDeleter {
  void operator()(GKeyFile* key_file) const { g_key_file_free(key_file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Turns the groups into rules, reading every value as the key file format does, with a
// problem for each value that says nothing this program can use.
std::vector<ScheduleRule> make_rules(const std::vector<Group>& groups,
                                     const std::string& base_folder,
                                     std::vector<Problem>& problems) {
  // Every key line gets a group of its own, named by its line number, so that the key file
  // undoes the escapes and splits the lists of each value, twice-given keys included.
  std::string values;
  for (const Group& group : groups) {
    for (const Entry& entry : group.entries)
      values += "[" + std::to_string(entry.line) + "]\n" + entry.name + "=" + entry.value + "\n";
  }
  KeyFilePtr key_file(g_key_file_new());
  if (!g_key_file_load_from_data(key_file.get(), values.data(), values.size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    // Cannot happen: every line was checked above.
    problems.push_back({groups.empty() ? 1 : groups.front().line, "the file cannot be read"});
    return {};
  }
  std::vector<ScheduleRule> rules;
  for (const Group& group : groups) {
    ScheduleRule rule;
    rule.name = group.name;
    rule.line = group.line;
    rule.days.fill(true);
    bool says_what = false;
    for (const Entry& entry : group.entries) {
      const std::string section = std::to_string(entry.line);
      const bool list = entry.key == Key::days;
      GError* raw_error = nullptr;
      GCharPtr text;
      GStrvPtr items;
      gsize item_count = 0;
      if (list) {
        items.reset(g_key_file_get_string_list(key_file.get(), section.c_str(), entry.name.c_str(),
                                               &item_count, &raw_error));
      } else {
        text.reset(
            g_key_file_get_string(key_file.get(), section.c_str(), entry.name.c_str(), &raw_error));
      }
      if (GErrorPtr error{raw_error}) {
        std::string message = escape_problem(entry.value, list);
        problems.push_back({entry.line, message.empty() ? error->message : message});
        if (entry.key == Key::show || entry.key == Key::screens) says_what = true;
        continue;
      }
      switch (entry.key) {
        case Key::days: {
          rule.days.fill(false);
          bool named_one = false;
          for (gsize index = 0; index < item_count; ++index) {
            const std::string_view item = trim(items.get()[index]);
            if (item.empty()) continue;
            named_one = true;
            if (!add_days(item, rule.days))
              problems.push_back({entry.line, quoted(item) +
                                                  " is not a day: give Mon to Sun or Monday to "
                                                  "Sunday, or a range such as Mon-Fri; separate "
                                                  "them with ;"});
          }
          if (!named_one)
            problems.push_back({entry.line,
                                "Days names no day: give the days, or leave Days out for every "
                                "day"});
          break;
        }
        case Key::from:
        case Key::to: {
          const std::string_view value = trim(text.get());
          const std::optional<int> minute = parse_time(value);
          if (!minute) {
            problems.push_back({entry.line, quoted(value) +
                                                " is not a time: give HH:MM, from 00:00 to "
                                                "24:00"});
          } else if (entry.key == Key::from && *minute == minutes_per_day) {
            problems.push_back({entry.line, quoted(value) +
                                                " is the end of the day: a rule starts at 23:59 "
                                                "at the latest"});
          } else {
            (entry.key == Key::from ? rule.from_minute : rule.to_minute) = *minute;
          }
          break;
        }
        case Key::show:
          says_what = true;
          if (*text.get() == '\0')
            problems.push_back({entry.line, "Show is empty: give a folder or a picture"});
          else
            rule.show = show_location(text.get(), base_folder);
          break;
        case Key::screens: {
          says_what = true;
          const std::string_view value = trim(text.get());
          if (value.size() == 3 && g_ascii_strncasecmp(value.data(), "off", 3) == 0)
            rule.screens_on = false;
          else if (value.size() == 2 && g_ascii_strncasecmp(value.data(), "on", 2) == 0)
            rule.screens_on = true;
          else
            problems.push_back(
                {entry.line, quoted(value) + " is not a Screens value: give off or on"});
          break;
        }
      }
    }
    if (!says_what && group.named)
      problems.push_back({group.line, bracketed(group.name) +
                                          " neither shows anything nor turns the screens off "
                                          "or on: give Show or Screens"});
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace

bool ScheduleRule::holds_at(LocalMinute now) const {
  if (now.weekday < 0 || now.weekday > 6) return false;
  // Where the rule ends, in minutes after the midnight that starts its day.
  const int end = to_minute > from_minute ? to_minute : to_minute + minutes_per_day;
  if (days[now.weekday] && now.minute >= from_minute && now.minute < end) return true;
  const int yesterday = (now.weekday + 6) % 7;
  return days[yesterday] && now.minute + minutes_per_day < end;
}

Expected<Schedule, ScheduleErrors> parse_schedule(std::string_view file_name, std::string_view text,
                                                  std::string_view base_folder) {
  std::vector<Problem> problems;
  const std::vector<std::string> lines = text_lines(text, problems);
  const std::vector<Group> groups = read_groups(lines, problems);
  Schedule schedule{make_rules(groups, std::string(base_folder), problems)};
  if (problems.empty()) return schedule;
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  const std::string name = printable_name(file_name);
  ScheduleErrors errors;
  for (const Problem& problem : problems)
    errors.push_back(name + ":" + std::to_string(problem.line) + ": " + problem.message);
  return errors;
}

Expected<Schedule, ScheduleErrors> read_schedule(const std::string& file_name) {
  Expected<FileBytes, FileError> bytes = read_file_bytes(file_name, largest_schedule_bytes);
  if (!bytes) {
    std::string reason;
    switch (bytes.error()) {
      case FileError::missing:
        reason = "no such file";
        break;
      case FileError::unreadable:
        reason = "not a regular file, or not open to this user";
        break;
      case FileError::too_large:
        reason = "larger than 1 MiB";
        break;
    }
    return ScheduleErrors{printable_name(file_name) + ": cannot be read: " + reason};
  }
  GCharPtr absolute(g_canonicalize_filename(file_name.c_str(), nullptr));
  GCharPtr folder(g_path_get_dirname(absolute.get()));
  const std::string_view text(reinterpret_cast<const char*>(bytes->bytes().data()), bytes->size());
  return parse_schedule(file_name, text, folder.get());
}

LocalMinute local_minute(std::int64_t unix_seconds, GTimeZone* zone) {
  const auto used =
      zone ? GRef<GTimeZone>::retain(zone) : GRef<GTimeZone>::adopt(g_time_zone_new_local());
  const auto utc = GRef<GDateTime>::adopt(g_date_time_new_from_unix_utc(unix_seconds));
  const auto local =
      utc ? GRef<GDateTime>::adopt(g_date_time_to_timezone(utc.get(), used.get())) : nullptr;
  if (!local) {
    // Beyond the years GLib's dates reach (1 to 9999): the UTC time, 1970-01-01 a Thursday.
    constexpr std::int64_t day_seconds = 24 * 60 * 60;
    std::int64_t days = unix_seconds / day_seconds;
    std::int64_t into = unix_seconds % day_seconds;
    if (into < 0) {
      into += day_seconds;
      --days;
    }
    return {static_cast<int>(((days + 3) % 7 + 7) % 7), static_cast<int>(into / 60)};
  }
  return {g_date_time_get_day_of_week(local.get()) - 1,
          g_date_time_get_hour(local.get()) * 60 + g_date_time_get_minute(local.get())};
}

const ScheduleRule* rule_at(const Schedule& schedule, LocalMinute now) {
  for (auto rule = schedule.rules.rbegin(); rule != schedule.rules.rend(); ++rule)
    if (rule->holds_at(now)) return &*rule;
  return nullptr;
}

}  // namespace vitrine
