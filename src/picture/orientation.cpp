#include "picture/orientation.hpp"

#include <libexif/exif-data.h>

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

}  // namespace

std::optional<int> orientation_entry(std::span<const std::uint8_t> exif) {
  // libexif would also hunt for JPEG markers in other bytes; only a real EXIF block counts.
  if (exif.size() < shortest_block ||
      std::memcmp(exif.data(), exif_header, sizeof exif_header) != 0) {
    return std::nullopt;
  }
  ExifDataPtr data(exif_data_new());
  if (!data) return std::nullopt;
  // Read the entries as they are stored: following the standard would let libexif turn a
  // LONG orientation into a SHORT one, or add an entry the file does not have.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));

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

Size upright_size(Size stored, int orientation) {
  return turns_sideways(orientation) ? Size{stored.height, stored.width} : stored;
}

GRef<GdkPixbuf> apply_orientation(GdkPixbuf* pixbuf, int orientation) {
  switch (orientation) {
    case 3:
      return GRef<GdkPixbuf>::adopt(gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_UPSIDEDOWN));
    case 6:
      return GRef<GdkPixbuf>::adopt(gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_CLOCKWISE));
    case 8:
      return GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE));
    default:
      return GRef<GdkPixbuf>::retain(pixbuf);
  }
}

}  // namespace vitrine
