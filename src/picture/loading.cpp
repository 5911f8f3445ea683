#include "picture/loading.hpp"

#include <glib.h>

#include "support/printable.hpp"

namespace vitrine {

void warn_unloadable(const std::string& path, LoadFailure why) {
  const std::string name = printable_name(path);
  g_warning("Failed to load image from new pixbuf respect exif func: %s", name.c_str());
  const std::string_view reason = failure_name(why);
  // A string_view need not end in a null, so its length is passed as the precision, which printf
  // takes as an int.
  g_debug("Why %s gave no picture: %.*s", name.c_str(), static_cast<int>(reason.size()),
          reason.data());
}

LoadResult PictureLoader::operator()(const std::string& path, const ShownSizes& shown_sizes) const {
  return decode_file(path, shown_sizes);
}

}  // namespace vitrine
