#include "picture/pixels/orientation.hpp"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace vitrine {
namespace {

struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

constexpr unsigned char exif_header[] = {'E', 'x', 'i', 'f', 0, 0};

// The shortest block GdkPixbuf's JPEG loader looks into: the header, the TIFF header, the
// entry count, one entry and the link to the next IFD.
constexpr std::size_t shortest_block = 32;

// Whether `orientation` makes the program turn the picture a quarter turn (6 and 8 only;
// the mirrored 5 and 7 are shown as stored).
bool turns_sideways(int orientation) {
  return orientation == 6 || orientation == 8;
}

// The EXIF data of `exif`, read as stored; null when it is no EXIF block.
ExifDataPtr load_exif(std::span<const std::uint8_t> exif) {
  // libexif would also hunt for JPEG markers in other bytes; only a real EXIF block counts.
  if (exif.size() < shortest_block ||
      std::memcmp(exif.data(), exif_header, sizeof exif_header) != 0) {
    return nullptr;
  }
  ExifDataPtr data(exif_data_new());
  if (!data) return nullptr;
  // Read the entries as they are stored: following the standard would let libexif turn a
  // LONG orientation into a SHORT one, or add an entry the file does not have.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
  return data;
}

// The number written in `digits`, all of which must be ASCII digits; -1 otherwise.
int number_of(std::string_view digits) {
  int value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return -1;
    value = value * 10 + (digit - '0');
  }
  return value;
}

}  // namespace

std::optional<int> orientation_entry(std::span<const std::uint8_t> exif) {
  const ExifDataPtr data = load_exif(exif);
  if (!data) return std::nullopt;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || !entry->data ||
      entry->size < 2) {
    return std::nullopt;
  }
  return exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
}

int read_orientation(std::span<const std::uint8_t> exif) {
  const std::optional<int> value = orientation_entry(exif);
  return value && *value >= 1 && *value <= 8 ? *value : 1;
}

std::optional<std::string> read_taken_date(std::span<const std::uint8_t> exif) {
  const ExifDataPtr data = load_exif(exif);
  if (!data) return std::nullopt;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  // 19 characters and the ending zero, which some cameras leave out.
  if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size < 19)
    return std::nullopt;
  const std::string date(reinterpret_cast<const char*>(entry->data), 19);
  if (entry->size > 19 && entry->data[19] != 0) return std::nullopt;
  if (!readable_taken_date(date)) return std::nullopt;
  return date;
}

std::optional<std::string> readable_taken_date(std::string_view date) {
  if (date.size() != 19 || date[4] != ':' || date[7] != ':' || date[10] != ' ' || date[13] != ':' ||
      date[16] != ':') {
    return std::nullopt;
  }
  const int year = number_of(date.substr(0, 4));
  const int month = number_of(date.substr(5, 2));
  const int day = number_of(date.substr(8, 2));
  const int hour = number_of(date.substr(11, 2));
  const int minute = number_of(date.substr(14, 2));
  const int second = number_of(date.substr(17, 2));
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::string readable(date.substr(0, 16));
  readable[4] = '-';
  readable[7] = '-';
  return readable;
}

Size upright_size(Size stored, int orientation) {
  return turns_sideways(orientation) ? Size{stored.height, stored.width} : stored;
}

bool turns_picture(int orientation) {
  return orientation == 3 || turns_sideways(orientation);
}

DisplayImage apply_orientation(const DisplayImage& image, int orientation, ImageMemory memory) {
  if (!turns_picture(orientation)) return image;
  const Size stored = image_size(image);
  DisplayImage turned =
      new_display_image(upright_size(stored, orientation), image_opacity(image), memory);
  if (!turned) return nullptr;
  cairo_surface_flush(image.get());
  if (orientation == 3) {
    for (int y = 0; y < stored.height; ++y) {
      const std::uint32_t* source = image_row(image, y);
      std::uint32_t* target = image_row(turned, stored.height - 1 - y);
      std::reverse_copy(source, source + stored.width, target);
    }
  } else {
    // A quarter turn in square tiles, so that the rows read and the rows written both
    // stay in the cache while a tile is copied.
    constexpr int tile = 32;
    const bool clockwise = orientation == 6;
    const auto* source_pixels = cairo_image_surface_get_data(image.get());
    auto* target_pixels = cairo_image_surface_get_data(turned.get());
    const std::ptrdiff_t source_stride = cairo_image_surface_get_stride(image.get());
    const std::ptrdiff_t target_stride = cairo_image_surface_get_stride(turned.get());
    for (int top = 0; top < stored.height; top += tile) {
      const int bottom = std::min(stored.height, top + tile);
      for (int left = 0; left < stored.width; left += tile) {
        const int right = std::min(stored.width, left + tile);
        for (int y = top; y < bottom; ++y) {
          const auto* source =
              reinterpret_cast<const std::uint32_t*>(source_pixels + y * source_stride);
          // Stored row y becomes upright column height-1-y (clockwise) or y; stored
          // column x becomes upright row x (clockwise) or width-1-x.
          const int column = clockwise ? stored.height - 1 - y : y;
          auto* target = reinterpret_cast<std::uint32_t*>(target_pixels) + column;
          const std::ptrdiff_t step = (clockwise ? target_stride : -target_stride) / 4;
          target += (clockwise ? left : stored.width - 1 - left) * (target_stride / 4);
          for (int x = left; x < right; ++x, target += step) *target = source[x];
        }
      }
    }
  }
  cairo_surface_mark_dirty(turned.get());
  return turned;
}

}  // namespace vitrine
