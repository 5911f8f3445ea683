// The clock that --clock puts in the corner of each monitor: the local time in the
// locale's own short form, new at each minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vitrine {

// The locale's time format (`nl_langinfo(T_FMT)`, such as "%H:%M:%S" or "%r") without its
// seconds, in the conversions GLib's g_date_time_format knows: "%H:%M", "%I:%M %p".
std::string short_time_format(std::string_view time_format);

// How long from the wall-clock time `wall_us` (microseconds since the epoch, local or not:
// time zones move by whole minutes) until the next minute begins; a few milliseconds past
// it, so that a timer set for it never wakes a moment early.
std::chrono::milliseconds until_next_minute(std::int64_t wall_us);

}  // namespace vitrine
