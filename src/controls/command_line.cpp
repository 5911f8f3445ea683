/*
 * Turns the texts of the command line's options into checked values and hands those values to the
 * show. Each option that takes a value has a small parser that answers with nothing when it
 * refuses a text, and parse_launch_options runs them one after another until one refuses.
 * read_command_line_early scans the raw words itself, gathers them in an OptionTexts and sends
 * them through the same checks, so both ways in accept the same values. apply_launch_options then
 * passes on the options that were given, with launch_layout working out the new layout from the
 * one the show has.
 */
#include "controls/command_line.hpp"

#include <gio/gio.h>

#include <cmath>
#include <cstdint>

#include "catalogue/resume_book.hpp"
#include "catalogue/start_path.hpp"
#include "support/gref.hpp"

namespace vitrine {

namespace {

// A number of seconds ("3", "0.5"; a dot for the fraction whatever the locale) from
// `shortest` to `longest`, rounded to milliseconds; none for anything else.
std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text, double shortest,
                                                       double longest) {
  // g_ascii_strtod reads up to a terminating null, which a string_view need not have, so the text
  // is copied first.
  const std::string owned(text);
  // The conversion skips leading white space by itself, so " 3" has to be refused here. An empty
  // text would otherwise pass as 0, since the conversion would end where the text ends, and 0 is a
  // valid fade.
  if (owned.empty() || g_ascii_isspace(owned.front())) return std::nullopt;
  char* end = nullptr;
  const double seconds = g_ascii_strtod(owned.c_str(), &end);
  // Anything left after the number, as in "3s", leaves `end` short of the text's end. The finite
  // check matters for "nan", which would slip through both comparisons below because each is false
  // for it.
  if (end != owned.c_str() + owned.size() || !std::isfinite(seconds)) return std::nullopt;
  if (seconds < shortest || seconds > longest) return std::nullopt;
  // The bounds were checked before rounding, and both are allowed values. "0.5" becomes 500 ms; a
  // fade of "0.0004" rounds to 0 ms.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// A whole number from 0 to `most` in decimal digits alone (no sign, no space); none for
// anything else.
std::optional<int> parse_count(std::string_view text, int most) {
  // Without this, a text with no digits would count as 0.
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char digit : text) {
    if (!g_ascii_isdigit(digit)) return std::nullopt;
    value = value * 10 + (digit - '0');
    // Checked after each digit, so the value stays near `most` and a long row of digits is refused
    // before it can overflow. With `most` at 10000, "99999" is refused at its fifth digit. Leading
    // zeros pass: "007" is 7.
    if (value > most) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_interval(std::string_view text) {
  return parse_seconds(text, shortest_interval_seconds, longest_interval_seconds);
}

std::optional<std::chrono::milliseconds> parse_fade(std::string_view text) {
  return parse_seconds(text, 0, longest_fade_seconds);
}

std::optional<PlacementMode> parse_mode(std::string_view text) {
  if (text == "1") return PlacementMode::MODE_CASCADE;
  if (text == "2") return PlacementMode::MODE_ALL_BEST;
  if (text == "3") return PlacementMode::MODE_BATCH;
  return std::nullopt;
}

std::optional<Order> parse_order(std::string_view text) {
  if (text == "folder") return Order::folder;
  if (text == "name") return Order::name;
  if (text == "natural") return Order::natural;
  if (text == "modified") return Order::modified;
  if (text == "shuffle") return Order::shuffle;
  return std::nullopt;
}

std::optional<Caption> parse_caption(std::string_view text) {
  if (text == "name") return Caption::name;
  if (text == "date") return Caption::date;
  if (text == "both") return Caption::both;
  return std::nullopt;
}

std::optional<Grid> parse_tiles(std::string_view text) {
  // Splits at the first lower-case x. "3x2x1" leaves "2x1" for the rows, which parse_count refuses
  // at the second x; "3x" leaves an empty text, refused as well.
  const std::size_t times = text.find('x');
  if (times == std::string_view::npos) return std::nullopt;
  const std::optional<int> columns = parse_count(text.substr(0, times), Layout::most_tiles);
  const std::optional<int> rows = parse_count(text.substr(times + 1), Layout::most_tiles);
  if (!columns || !rows || *columns < 1 || *rows < 1) return std::nullopt;
  // One cell is the whole monitor: nothing would be offered beside it.
  if (*columns == 1 && *rows == 1) return std::nullopt;
  return Grid{*columns, *rows};
}

std::optional<int> parse_bezel(std::string_view text) {
  return parse_count(text, widest_bezel_pixels);
}

std::optional<std::chrono::minutes> parse_wake(std::string_view text) {
  const std::optional<int> minutes = parse_count(text, longest_wake_minutes);
  // parse_count accepts 0, so the lower bound is kept here.
  if (!minutes || *minutes < 1) return std::nullopt;
  return std::chrono::minutes(*minutes);
}

std::optional<Background> parse_background(std::string_view text) {
  if (text == "black") return Background{};
  if (text == "blur") return Background{Background::Kind::blur, {}};
  // The exact length keeps the indices 1 to 6 used below within the text.
  if (text.size() != 7 || text.front() != '#') return std::nullopt;
  std::uint8_t channels[3];
  for (int channel = 0; channel < 3; ++channel) {
    // Channel 0 reads characters 1 and 2, channel 1 reads 3 and 4, channel 2 reads 5 and 6. A
    // character that is no hexadecimal digit gives -1.
    const int high = g_ascii_xdigit_value(text[1 + 2 * channel]);
    const int low = g_ascii_xdigit_value(text[2 + 2 * channel]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits give at most 15 * 16 + 15 = 255, so the cast loses nothing. In "#202020" each
    // channel is 2 * 16 + 0 = 32.
    channels[channel] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Background{Background::Kind::colour, {channels[0], channels[1], channels[2]}};
}

namespace {

// Reads the option `name` from `text`, when given, into `value` with `parse`. False, with
// `error` saying what is wrong and what is `allowed`, for a value `parse` refuses.
template <typename Value, typename Parse>
bool read_option(const char* name, const std::optional<std::string>& text, Parse parse,
                 const std::string& allowed, std::optional<Value>& value, std::string& error) {
  // An option that was not given counts as read and leaves `value` untouched, so the chain of
  // reads goes on.
  if (!text) return true;
  value = parse(*text);
  if (value) return true;
  // For --mode with 4 the line reads "vitrine: --mode=4 is not allowed: give 1, 2 or 3".
  error = std::string("vitrine: --") + name + "=" + *text + " is not allowed: " + allowed + "\n";
  return false;
}

}  // namespace

std::optional<LaunchOptions> parse_launch_options(const OptionTexts& texts, std::string& error) {
  LaunchOptions options;
  options.recursive = texts.recursive;
  options.show_new = texts.show_new;
  options.pairs = texts.pairs;
  options.span = texts.span;
  options.clock = texts.clock;
  options.resume = texts.resume;
  // Passed on as written, with no check here, so a bad schedule is not among the errors this
  // function reports.
  options.schedule = texts.schedule;
  const std::string most_tiles = std::to_string(Layout::most_tiles);
  // The && stops at the first refused value, so `error` describes that one alone and the order of
  // the reads decides which of several bad values is named.
  const bool read =
      read_option("interval", texts.interval, parse_interval,
                  "give the seconds between pictures, from 0.1 to 86400, such as 3 or 0.5",
                  options.interval, error) &&
      read_option("mode", texts.mode, parse_mode, "give 1, 2 or 3", options.mode, error) &&
      read_option("order", texts.order, parse_order,
                  "give folder, name, natural, modified or shuffle", options.order, error) &&
      read_option("caption", texts.caption, parse_caption, "give name, date or both",
                  options.caption, error) &&
      read_option("fade", texts.fade, parse_fade,
                  "give the seconds a picture takes to fade in, from 0 to 5, such as 1 or 0.5",
                  options.fade, error) &&
      read_option("formats", texts.formats, parse_formats,
                  "give a comma-separated list of jpeg, png, webp, heif, avif and jxl, or all",
                  options.formats, error) &&
      read_option("tiles", texts.tiles, parse_tiles,
                  "give COLUMNSxROWS, each from 1 to " + most_tiles + " but not 1x1, such as 3x2",
                  options.tiles, error) &&
      read_option("bezel", texts.bezel, parse_bezel,
                  "give the device pixels hidden between neighbouring monitors, from 0 to " +
                      std::to_string(widest_bezel_pixels) + ", such as 120",
                  options.bezel, error) &&
      read_option("background", texts.background, parse_background,
                  "give black, blur or a colour as #RRGGBB, such as #202020", options.background,
                  error) &&
      read_option("wake", texts.wake, parse_wake,
                  "give the minutes a key wakes the screens for, from 1 to " +
                      std::to_string(longest_wake_minutes) + ", such as 5",
                  options.wake, error);
  if (!read) return std::nullopt;
  return options;
}

std::optional<EarlyStart> read_command_line_early(int argc, const char* const* argv) {
  OptionTexts texts;
  std::optional<std::string> argument;
  bool options_end = false;
  // Word 0 is the program's name.
  for (int index = 1; index < argc; ++index) {
    const std::string_view word = argv[index];
    // A lone "-" and an empty word count as arguments, and so does every word after "--", even one
    // that starts with a dash.
    if (options_end || word.empty() || word.front() != '-' || word == "-") {
      // The first argument is the start path; later ones are passed over.
      if (!argument) argument = std::string(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    // The switches are compared as whole words. "--recursive=yes" matches none of them, finds no
    // option with a value below either, and ends the early reading.
    if (word == "--recursive") {
      texts.recursive = true;
      continue;
    }
    if (word == "--show-new") {
      texts.show_new = true;
      continue;
    }
    if (word == "--pairs") {
      texts.pairs = true;
      continue;
    }
    if (word == "--span") {
      texts.span = true;
      continue;
    }
    if (word == "--clock") {
      texts.clock = true;
      continue;
    }
    if (word == "--resume") {
      texts.resume = true;
      continue;
    }
    std::optional<std::string>* valued = nullptr;
    std::string_view name = word;
    std::optional<std::string> value;
    if (const auto equals = word.find('='); equals != std::string_view::npos) {
      // Split at the first equals sign, so a value may hold more of them. "--fade=" gives an empty
      // value, which is not the same as a missing one: it goes to the parser and is refused there.
      name = word.substr(0, equals);
      value = std::string(word.substr(equals + 1));
    }
    if (name == "--interval") valued = &texts.interval;
    if (name == "--mode") valued = &texts.mode;
    if (name == "--order") valued = &texts.order;
    if (name == "--caption") valued = &texts.caption;
    if (name == "--fade") valued = &texts.fade;
    if (name == "--formats") valued = &texts.formats;
    if (name == "--tiles") valued = &texts.tiles;
    if (name == "--bezel") valued = &texts.bezel;
    if (name == "--background") valued = &texts.background;
    if (name == "--schedule") valued = &texts.schedule;
    if (name == "--wake") valued = &texts.wake;
    // The wall's options change nothing in the show, and the program checks them later.
    std::optional<std::string> ignored;
    // Their values still have to be consumed, or the word after "--wall" would be taken for the
    // start path. `ignored` lives for one turn of the loop and drops what is stored in it.
    if (name == "--wall" || name == "--wall-origin" || name == "--wall-password-file" ||
        name == "--wall-ca")
      valued = &ignored;
    if (!valued) return std::nullopt;
    if (!value) {
      if (index + 1 >= argc) return std::nullopt;
      // The next word is the value whatever it looks like: in "--fade --span" the fade's text is
      // "--span". When an option is repeated, the last value wins.
      value = argv[++index];
    }
    *valued = std::move(value);
  }
  std::string error;
  // The message is dropped: a refused value only means that there is no early start.
  std::optional<LaunchOptions> options = parse_launch_options(texts, error);
  if (!options) return std::nullopt;
  EarlyStart early{default_start_path(), *options};
  // A schedule or a resumed show may begin with another picture than the start path's first.
  early.first_known = !options->schedule && !options->resume;
  if (argument) {
    // As the toolkit resolves the argument of a command line: against the working folder.
    auto file = GRef<GFile>::adopt(g_file_new_for_commandline_arg(argument->c_str()));
    // A network location (sftp://, smb://…) is mounted later, once the toolkit is up: what
    // it shows first is not guessed at, nor is GVfs asked about it here.
    if (!g_file_is_native(file.get())) {
      // The start path is still the default folder at this point, not the network location; the
      // flag tells that its first picture is not the one to expect.
      early.first_known = false;
      return early;
    }
    GCharPtr path(g_file_get_path(file.get()));
    // A file without a local path falls back to the argument as it was typed.
    early.start_path = path ? path.get() : *argument;
  }
  return early;
}

std::optional<Layout> launch_layout(const Layout& current, const LaunchOptions& options) {
  // Tests whether a bezel was given, not its value, so a bezel of 0 still yields a layout.
  if (!options.pairs && !options.tiles && !options.span && !options.bezel) return std::nullopt;
  Layout layout = current;
  if (options.tiles || options.pairs) {
    // With pairs alone this clears the grid of the current layout, which leaves the halves; with
    // both options the grid stays and wins.
    layout.tiles = options.tiles;
    layout.split = true;
  }
  if (options.span) layout.span = true;
  if (options.bezel) layout.bezel = *options.bezel;
  return layout;
}

void apply_launch_options(Show& show, const LaunchOptions& options) {
  if (options.interval) show.set_interval(*options.interval);
  // Called even when none of the three was given, unlike the setters guarded by an `if`.
  show.set_folder_reading(options.order, options.recursive, options.formats);
  if (options.show_new) show.set_show_new(true);
  if (options.mode) show.set_mode_for_start(*options.mode);
  // Once asked for, the show remembers where it stands in every folder it shows.
  if (options.resume && !show.resume_book())
    show.set_resuming(std::make_shared<ResumeBook>(ResumeBook::default_file()));
  // Depends on whether a mode was asked for, so it is set at every call, with or without resuming.
  show.set_resumed_mode(options.mode ? ResumedMode::kept : ResumedMode::stored);
  if (options.caption) show.set_caption(*options.caption);
  if (options.fade) show.set_fade(*options.fade);
  const std::optional<Layout> layout = launch_layout(show.settings().layout, options);
  // An equal layout is not set again, since setting one takes effect at once on the windows.
  if (layout && *layout != show.settings().layout) show.set_layout(*layout);
  if (options.background) show.set_background(*options.background);
}

}  // namespace vitrine
