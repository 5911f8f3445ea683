#include "catalogue/image_list.hpp"

#include <glib.h>

#include "support/gref.hpp"

namespace vitrine {

bool is_image_name(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = g_ascii_tolower(c);
  return extension == "jpg" || extension == "jpeg" || extension == "png";
}

ImageList scan_folder(const std::string& folder) {
  ImageList list;
  GError* error = nullptr;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, &error));
  if (!dir) {
    // The show says only that there are no pictures; why is for whoever debugs it.
    GErrorPtr owned(error);
    g_debug("Cannot read the folder %s: %s", folder.c_str(), owned->message);
    return list;
  }
  while (const char* name = g_dir_read_name(dir.get())) {
    if (!is_image_name(name)) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    list.append(path.get());
  }
  return list;
}

Position step_position(const ImageList& list, Position position, Direction direction) {
  if (direction == Direction::forward) return position == list.last() ? list.first() : position + 1;
  return position == list.first() ? list.last() : position - 1;
}

std::optional<Position> Catalogue::step_cursor(Direction direction) {
  if (image_list.empty()) return std::nullopt;
  cursor = cursor ? step_position(image_list, *cursor, direction) : image_list.first();
  return cursor;
}

void Catalogue::clear_image_list() {
  image_list.clear();
  cursor.reset();
}

}  // namespace vitrine
