#include "catalogue/start_path.hpp"

#include <gio/gio.h>

#include "support/gref.hpp"

namespace vitrine {

std::string default_start_path() {
#ifdef G_OS_WIN32
  if (const char* profile = g_getenv("USERPROFILE")) {
    GCharPtr path(g_build_filename(profile, "Pictures", nullptr));
    return path.get();
  }
#endif
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) return pictures;
  GCharPtr path(g_build_filename(g_get_home_dir(), "Pictures", nullptr));
  return path.get();
}

namespace {

bool is_folder(const std::string& path) {
  if (path.empty()) return false;
  GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  return g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) ==
         G_FILE_TYPE_DIRECTORY;
}

std::string base_name(const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  return name.get();
}

// Whether `path` names an entry of `folder` itself rather than of a sub-folder.
bool in_folder(const std::string& path, const char* folder) {
  GCharPtr parent(g_path_get_dirname(path.c_str()));
  return std::string_view(parent.get()) == folder;
}

}  // namespace

std::string canonical_path(const std::string& path) {
  if (path.empty()) return path;
  GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GCharPtr canonical(g_file_get_path(file.get()));
  return canonical ? canonical.get() : path;
}

std::optional<std::string> start_folder(const std::string& start_path, FormatSet formats) {
  if (is_folder(start_path)) return start_path;
  if (start_path.empty() || !is_image_name(start_path, formats)) return std::nullopt;
  GCharPtr folder(g_path_get_dirname(start_path.c_str()));
  return std::string(folder.get());
}

void load_start_path(Catalogue& catalogue, const std::string& start_path,
                     const ScanSettings& settings, const EnteringFolder& entering) {
  const bool shuffled = settings.order == Order::shuffle;
  if (is_folder(start_path)) {
    catalogue.image_list = scan_folder(start_path, settings, entering);
    if (shuffled) catalogue.image_list.shuffle(catalogue.random);
    return;
  }
  if (start_path.empty() || !is_image_name(start_path, settings.formats)) return;

  GCharPtr folder(g_path_get_dirname(start_path.c_str()));
  catalogue.image_list = scan_folder(folder.get(), settings, entering);
  if (shuffled) catalogue.image_list.shuffle(catalogue.random);
  // The folder is read with its own spelling of the path, so the named picture is
  // found by its file name: "photo.jpg" and "pics//photo.jpg" both find their entry.
  const std::string wanted = base_name(start_path);
  const ImageList& list = catalogue.image_list;
  for (Position position = 0; position < list.positions(); ++position) {
    if (base_name(list.path(position)) == wanted &&
        (!settings.recursive || in_folder(list.path(position), folder.get()))) {
      if (shuffled) {
        // Stepping back from it would wrap around and draw a new order without it first.
        catalogue.image_list.walk_first(position);
        return;
      }
      catalogue.cursor = step_position(list, position, Direction::backward);
      return;
    }
  }
}

}  // namespace vitrine
