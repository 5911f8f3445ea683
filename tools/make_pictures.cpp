// Command-line front end of the picture maker: writes the demo set, the hostile set, or one
// picture with the size, format, coding, colour, EXIF orientation and style given on the
// command line.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "picture_maker.hpp"

namespace {

// Turns command-line words into calls of the picture maker and an exit status. run() looks at the
// word after the program name: demo and hostile hand their folder straight on, while one goes
// through make_one, which fills a PictureSpec option by option and then has it written. The parse
// helpers return false on bad text and leave the message to their caller. Status 0 means written,
// 1 that writing failed and 2 that the command line was wrong. main() releases the font caches
// last, once drawing is over.
constexpr const char* usage =
    "usage: make_pictures demo OUTDIR\n"
    "       make_pictures hostile OUTDIR\n"
    "       make_pictures one PATH WIDTH HEIGHT [--png] [--colour RRGGBB] [--orientation N]\n"
    "                     [--labelled NAME | --photo] [--quality N]\n"
    "                     [--progressive [--scans N] | --arithmetic] [--grey | --cmyk | --ycck]\n"
    "                     [--png-colour grey|grey-alpha|rgb|rgba|palette] [--depth N]\n"
    "                     [--transparency] [--interlaced]\n";

// The PNG colour type named `text`.
bool parse_png_colour(std::string_view text, vitrine::maker::PngColour& colour) {
  using vitrine::maker::PngColour;
  const std::pair<std::string_view, PngColour> names[] = {
      {"grey", PngColour::grey}, {"grey-alpha", PngColour::grey_alpha}, {"rgb", PngColour::rgb},
      {"rgba", PngColour::rgba}, {"palette", PngColour::palette},
  };
  for (const auto& [name, value] : names) {
    if (text == name) {
      colour = value;
      return true;
    }
  }
  // An unknown name leaves `colour` as it was.
  return false;
}

// Parses the whole of `text` as a number in `base`; false if anything is left over.
bool parse_int(std::string_view text, int& value, int base = 10) {
  if (text.empty()) return false;
  // from_chars skips no blanks and takes no '+', but does take a '-'. For "12x" it stores 12 and
  // stops at the x, so `value` may have changed even when the result is false.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size();
}

// Accepts "RRGGBB" with an optional leading '#'.
bool parse_colour(std::string_view text, vitrine::maker::Rgb& colour) {
  if (text.starts_with('#')) text.remove_prefix(1);
  // The digit check matters because parse_int would accept a sign: "-1" in base 16 is a number,
  // yet no colour part. The cast to unsigned char in the lambda's parameter keeps isxdigit within
  // its defined range.
  if (text.size() != 6 ||
      !std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return false;
  }
  int r = 0, g = 0, b = 0;
  if (!parse_int(text.substr(0, 2), r, 16) || !parse_int(text.substr(2, 2), g, 16) ||
      !parse_int(text.substr(4, 2), b, 16)) {
    return false;
  }
  // Two hex digits give 0..255, so the casts lose nothing: "#4080ff" becomes 64, 128, 255.
  colour = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b)};
  return true;
}

int bad_value(std::string_view option, const char* value) {
  // A string_view need not end in a null byte, so its length is passed along for %.*s.
  std::fprintf(stderr, "make_pictures: bad value %s for %.*s\n", value,
               static_cast<int>(option.size()), option.data());
  return 2;
}

// Handles `one PATH WIDTH HEIGHT [options]`; `args` starts at PATH.
int make_one(std::span<char*> args) {
  if (args.size() < 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string path = args[0];
  vitrine::maker::PictureSpec spec;
  if (!parse_int(args[1], spec.width) || !parse_int(args[2], spec.height)) {
    std::fprintf(stderr, "make_pictures: bad size %s x %s\n", args[1], args[2]);
    return 2;
  }
  // An option that takes a value advances i itself, so after ++i args[i] is the value, both for
  // parsing and in the error messages.
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string_view option = args[i];
    // An option that lacks its value matches none of the branches that need one and ends in the
    // last else, hence "incomplete" in that message.
    const bool has_value = i + 1 < args.size();
    if (option == "--png") {
      spec.format = vitrine::maker::Format::png;
    } else if (option == "--colour" && has_value) {
      if (!parse_colour(args[++i], spec.background)) {
        std::fprintf(stderr, "make_pictures: bad colour %s (want RRGGBB)\n", args[i]);
        return 2;
      }
    } else if (option == "--orientation" && has_value) {
      if (!parse_int(args[++i], spec.exif_orientation)) {
        std::fprintf(stderr, "make_pictures: bad orientation %s\n", args[i]);
        return 2;
      }
    } else if (option == "--labelled" && has_value) {
      spec.style = vitrine::maker::Style::labelled;
      spec.label = args[++i];
    } else if (option == "--photo") {
      // --photo and --labelled set the same field, so the later one wins.
      spec.style = vitrine::maker::Style::photo;
    } else if (option == "--quality" && has_value) {
      if (!parse_int(args[++i], spec.jpeg_quality)) return bad_value(option, args[i]);
    } else if (option == "--progressive") {
      spec.jpeg_coding = vitrine::maker::JpegCoding::progressive;
    } else if (option == "--scans" && has_value) {
      if (!parse_int(args[++i], spec.jpeg_scans)) return bad_value(option, args[i]);
    } else if (option == "--arithmetic") {
      spec.jpeg_coding = vitrine::maker::JpegCoding::arithmetic;
    } else if (option == "--grey") {
      spec.jpeg_colour = vitrine::maker::JpegColour::grey;
    } else if (option == "--cmyk") {
      spec.jpeg_colour = vitrine::maker::JpegColour::cmyk;
    } else if (option == "--ycck") {
      spec.jpeg_colour = vitrine::maker::JpegColour::ycck;
    } else if (option == "--png-colour" && has_value) {
      if (!parse_png_colour(args[++i], spec.png_colour)) return bad_value(option, args[i]);
    } else if (option == "--depth" && has_value) {
      if (!parse_int(args[++i], spec.png_bit_depth)) return bad_value(option, args[i]);
    } else if (option == "--transparency") {
      spec.png_transparency = true;
    } else if (option == "--interlaced") {
      spec.png_interlaced = true;
    } else {
      std::fprintf(stderr, "make_pictures: unknown or incomplete option %s\n", args[i]);
      std::fputs(usage, stderr);
      return 2;
    }
  }
  // Only the syntax of numbers was checked above; ranges and combinations of options are checked
  // when the picture is encoded, so they end here with status 1.
  if (!vitrine::maker::write_picture(path, spec)) {
    std::fprintf(stderr,
                 "make_pictures: could not write %s (sides must be 1..32767, the orientation "
                 "0..8, and the options must suit the format)\n",
                 path.c_str());
    return 1;
  }
  return 0;
}

// Dispatches on the command word.
int run(std::span<char*> args) {
  if (args.size() >= 2 && std::string_view(args[1]) == "demo") {
    if (args.size() != 3) {
      std::fputs(usage, stderr);
      return 2;
    }
    if (!vitrine::maker::write_demo_set(args[2])) {
      std::fprintf(stderr, "make_pictures: could not write the demo set into %s\n", args[2]);
      return 1;
    }
    return 0;
  }
  if (args.size() == 3 && std::string_view(args[1]) == "hostile") {
    if (!vitrine::maker::write_hostile_set(args[2])) {
      std::fprintf(stderr, "make_pictures: could not write the hostile set into %s\n", args[2]);
      return 1;
    }
    return 0;
  }
  // Dropping the program name and the command word makes PATH the first argument of make_one.
  if (args.size() >= 2 && std::string_view(args[1]) == "one") return make_one(args.subspan(2));
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(std::span<char*>(argv, static_cast<std::size_t>(argc)));
  // This must come after run() has returned, because cairo's static data may be reset only when no
  // cairo object is left alive.
  vitrine::maker::release_font_caches();
  return status;
}
