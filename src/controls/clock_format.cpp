#include "controls/clock_format.hpp"

namespace vitrine {

std::string short_time_format(std::string_view time_format) {
  std::string format;
  for (std::size_t index = 0; index < time_format.size(); ++index) {
    const char c = time_format[index];
    if (c != '%' || index + 1 >= time_format.size()) {
      format += c;
      continue;
    }
    const char conversion = time_format[++index];
    switch (conversion) {
      case 'T':  // %H:%M:%S
        format += "%H:%M";
        break;
      case 'r':  // %I:%M:%S %p
        format += "%I:%M %p";
        break;
      case 'S': {
        // The seconds go, with the mark between them and the minutes ("%M:%S"), or else with
        // the word after them ("%M分%S秒").
        if (!format.empty() && (format.back() == ':' || format.back() == '.')) {
          format.pop_back();
        } else {
          while (index + 1 < time_format.size() && time_format[index + 1] != '%' &&
                 time_format[index + 1] != ' ')
            ++index;
        }
        break;
      }
      default:
        format += '%';
        format += conversion;
        break;
    }
  }
  // Nothing left that tells the time: the hours and minutes.
  if (format.find("%H") == std::string::npos && format.find("%I") == std::string::npos &&
      format.find("%k") == std::string::npos && format.find("%l") == std::string::npos &&
      format.find("%R") == std::string::npos)
    return "%H:%M";
  while (!format.empty() && format.back() == ' ') format.pop_back();
  return format;
}

std::chrono::milliseconds until_next_minute(std::int64_t wall_us) {
  constexpr std::int64_t minute_us = 60'000'000;
  std::int64_t into = wall_us % minute_us;
  if (into < 0) into += minute_us;
  constexpr std::int64_t margin_us = 20'000;
  return std::chrono::milliseconds((minute_us - into + margin_us + 999) / 1000);
}

}  // namespace vitrine
