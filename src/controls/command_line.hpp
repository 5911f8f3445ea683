// The options of the command line, checked and turned into settings of the show. The
// toolkit reads them from the command line; what they mean is decided here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/image_list.hpp"
#include "placement/show.hpp"
#include "placement/slots.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// The options' texts as given; none for an option that was not.
struct OptionTexts {
  std::optional<std::string> interval;
  std::optional<std::string> mode;
  std::optional<std::string> order;
  std::optional<std::string> caption;
  std::optional<std::string> fade;
  std::optional<std::string> formats;
  std::optional<std::string> tiles;
  std::optional<std::string> bezel;
  std::optional<std::string> background;
  std::optional<std::string> schedule;
  std::optional<std::string> wake;
  bool recursive = false;
  bool show_new = false;
  bool pairs = false;
  bool span = false;
  bool clock = false;
  bool resume = false;
};

// What one start of the program asks of the show; none leaves that setting as it is.
struct LaunchOptions {
  std::optional<std::chrono::milliseconds> interval;
  std::optional<PlacementMode> mode;
  std::optional<Order> order;
  bool recursive = false;
  // Pictures that arrive in the shown folder are shown at the next step.
  bool show_new = false;
  std::optional<Caption> caption;
  std::optional<std::chrono::milliseconds> fade;
  // The formats whose files are pictures; JPEG and PNG unless given.
  std::optional<FormatSet> formats;
  // Each monitor offers its two halves too.
  bool pairs = false;
  // Each monitor offers the rectangles of whole cells of this grid too; wins over `pairs`.
  std::optional<Grid> tiles;
  // Runs of monitors offer their windows together, with `bezel` device pixels hidden
  // between neighbours.
  bool span = false;
  std::optional<int> bezel;
  // What fills the bands around the pictures.
  std::optional<Background> background;
  // The local time stands in the corner of every monitor.
  bool clock = false;
  // The schedule file whose rules say what shows when, as given; it is read and checked
  // where the program starts.
  std::optional<std::string> schedule;
  // How long a key or a move of the pointer wakes the screens a schedule turned off.
  std::optional<std::chrono::minutes> wake;
  // The show starts where it stopped last time in its folder, and remembers where it is.
  bool resume = false;
};

// The bounds of --interval, in seconds.
inline constexpr double shortest_interval_seconds = 0.1;
inline constexpr double longest_interval_seconds = 24 * 60 * 60;
// The longest --fade, in seconds.
inline constexpr double longest_fade_seconds = 5;
// The longest --wake, in minutes: a day.
inline constexpr int longest_wake_minutes = 24 * 60;
// The widest --bezel, in device pixels: wider than any gap between two monitors' pictures.
inline constexpr int widest_bezel_pixels = 10000;

// A number of seconds ("3", "0.5"; a dot for the fraction whatever the locale) between
// the bounds above, rounded to milliseconds; none for anything else.
std::optional<std::chrono::milliseconds> parse_interval(std::string_view text);
// A number of seconds, written as for the interval, from 0 (a cut) to longest_fade_seconds,
// rounded to milliseconds; none for anything else.
std::optional<std::chrono::milliseconds> parse_fade(std::string_view text);
// "1", "2" or "3"; none for anything else.
std::optional<PlacementMode> parse_mode(std::string_view text);
// "folder", "name", "natural", "modified" or "shuffle"; none for anything else.
std::optional<Order> parse_order(std::string_view text);
// "name", "date" or "both"; none for anything else.
std::optional<Caption> parse_caption(std::string_view text);
// "COLUMNSxROWS" ("3x2"), each a whole number from 1 to Layout::most_tiles, not both 1;
// none for anything else.
std::optional<Grid> parse_tiles(std::string_view text);
// A whole number of device pixels, from 0 to widest_bezel_pixels, in decimal digits alone;
// none for anything else.
std::optional<int> parse_bezel(std::string_view text);
// A whole number of minutes, from 1 to longest_wake_minutes, in decimal digits alone; none
// for anything else.
std::optional<std::chrono::minutes> parse_wake(std::string_view text);
// "black", "blur", or a colour as "#RRGGBB" in hexadecimal digits of either letter case;
// none for anything else.
std::optional<Background> parse_background(std::string_view text);

// The options checked; or, for the first value that is not allowed, none and `error`
// set to one line (with its line feed) saying what is wrong and what is allowed.
std::optional<LaunchOptions> parse_launch_options(const OptionTexts& texts, std::string& error);

// What a command line asks to show, read before the toolkit parses it: the start path
// (the first argument as an absolute path, resolved against the working folder as the
// toolkit resolves it, or the default folder) and the options, as `--name=value` or
// `--name value`. None when the line holds anything else (--help, --version, an unknown or
// a bad option), which the toolkit will answer instead.
struct EarlyStart {
  std::string start_path;
  LaunchOptions options;
  // Whether the start path's first picture is surely the first shown: not when a schedule
  // or the place the show stopped last time may choose another.
  bool first_known = true;
};
std::optional<EarlyStart> read_command_line_early(int argc, const char* const* argv);

// The layout `current` becomes with what `options` ask of it: the tiles (or else the pairs)
// offered, the span, the bezel; what they do not name stays as it is. None when they name
// none of these.
std::optional<Layout> launch_layout(const Layout& current, const LaunchOptions& options);

// Makes the show's settings what `options` ask: the interval and the way folders are read
// take effect when the timer is next started and the next folder is read; the placement
// mode, the captions, the fade and the background with the next step; the layout at once.
void apply_launch_options(Show& show, const LaunchOptions& options);

}  // namespace vitrine
