#include "picture/loading.hpp"

#include "support/printable.hpp"

namespace vitrine {

void warn_unloadable(const std::string& path) {
  g_warning("Failed to load image from new pixbuf respect exif func: %s",
            printable_name(path).c_str());
}

GRef<GdkPixbuf> load_oriented(const std::string& path) {
  const PictureRef picture = decode_file(path, {});
  if (!picture) {
    warn_unloadable(path);
    return nullptr;
  }
  return GRef<GdkPixbuf>::retain(static_cast<const PixbufPicture&>(*picture).pixbuf());
}

PictureRef PictureLoader::operator()(const std::string& path, const ShownSizes& shown_sizes) const {
  PictureRef picture = decode_file(path, shown_sizes);
  if (!picture) warn_unloadable(path);
  return picture;
}

}  // namespace vitrine
