#include "controls/clock_format.hpp"

#include <gtest/gtest.h>

namespace vitrine {
namespace {

TEST(ClockFormat, DropsTheSecondsOfTheLocalesTimeFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"%H:%M:%S", "%H:%M"},          // C, and most of Europe
      {"%T", "%H:%M"},                // de_DE, fr_FR
      {"%r", "%I:%M %p"},             // en_US
      {"%I:%M:%S %p", "%I:%M %p"},    // en_GB's 12-hour
      {"%l:%M:%S %p %Z", "%l:%M %p %Z"},
      {"%H.%M.%S", "%H.%M"},          // fi_FI
      {"%H時%M分%S秒", "%H時%M分"},   // ja_JP
      {"%Hh%Mm%Ss", "%Hh%Mm"},
      {"%R", "%R"},
      {"", "%H:%M"},                  // nothing that tells the time
      {"%S", "%H:%M"},
      {"%p %I:%M:%S", "%p %I:%M"},    // ko_KR's order
  };
  for (const auto& [locale, expected] : cases)
    EXPECT_EQ(short_time_format(locale), expected) << locale;
}

TEST(ClockFormat, WaitsJustPastTheNextMinute) {
  constexpr std::int64_t minute = 60'000'000;
  const std::int64_t start = 1'798'950'000LL * 1'000'000;  // a whole minute
  using std::chrono::milliseconds;
  EXPECT_EQ(until_next_minute(start), milliseconds(60'020));
  EXPECT_EQ(until_next_minute(start + 59'999'000), milliseconds(21));
  EXPECT_EQ(until_next_minute(start + 30'000'000), milliseconds(30'020));
  EXPECT_EQ(until_next_minute(start + minute - 1), milliseconds(21));
  // Before 1970, as a clock set wrong may be.
  EXPECT_EQ(until_next_minute(-30'000'000), milliseconds(30'020));
}

}  // namespace
}  // namespace vitrine
