#include "picture/header_check.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vitrine {

bool reads_as_picture(const std::string& path) {
  int width = 0;
  int height = 0;
  // The format belongs to GdkPixbuf and is not freed.
  const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  return format && width > 0 && height > 0;
}

}  // namespace vitrine
