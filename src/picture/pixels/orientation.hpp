// The EXIF orientation tag and how the program honours it: a half turn for 3, a quarter
// turn clockwise for 6, a quarter turn counter-clockwise for 8, and every other value
// shown as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "picture/pixels/display_image.hpp"
#include "picture/picture.hpp"

namespace vitrine {

// The orientation recorded in one EXIF block: `exif` is the payload of a JPEG APP1 segment,
// starting with "Exif\0\0" and followed by the TIFF structure, 32 bytes at least. Only an
// Orientation entry of IFD0 holding one SHORT counts. Its value when that is 1..8, 1 otherwise (no
// such entry, a block that is not EXIF or is damaged, another type or count, 0 or a value above 8).
// Parsed with libexif; safe on any bytes and from any thread.
int read_orientation(std::span<const std::uint8_t> exif);

// The raw value of the Orientation entry of IFD0 when `exif` holds one of type SHORT and
// count 1, whatever its value; none otherwise. read_orientation builds on this.
std::optional<int> orientation_entry(std::span<const std::uint8_t> exif);

// When the photo was taken, as one EXIF block records it: the DateTimeOriginal entry of its
// Exif IFD, ASCII "YYYY:MM:DD HH:MM:SS", returned as stored when it is a real date and time
// (cameras that do not know write zeros or blanks). None otherwise. Parsed with libexif; safe
// on any bytes and from any thread.
std::optional<std::string> read_taken_date(std::span<const std::uint8_t> exif);

// `date` ("YYYY:MM:DD HH:MM:SS", as EXIF stores it) written for people: "YYYY-MM-DD HH:MM".
// None when `date` is not exactly that form with a month 1..12, a day 1..31, an hour 0..23,
// minutes and seconds 0..59 and a year other than 0.
std::optional<std::string> readable_taken_date(std::string_view date);

// The size a picture stored at `stored` pixels stands at once turned by `orientation`.
Size upright_size(Size stored, int orientation);

// Whether a picture of `orientation` is turned to stand upright (3, 6 and 8), rather than
// shown as stored.
bool turns_picture(int orientation);

// `image` (never null) turned upright: a turned copy for 3 (half turn), 6 (quarter turn
// clockwise) and 8 (quarter turn counter-clockwise), of the same opacity, made in `memory`;
// `image` itself, shared, for every other value. Null only when memory for the copy cannot
// be had.
DisplayImage apply_orientation(const DisplayImage& image, int orientation,
                               ImageMemory memory = ImageMemory::given);

}  // namespace vitrine
