#include "controls/drop.hpp"

#include <glib.h>

#include "support/gref.hpp"

namespace vitrine {

std::vector<std::string> image_paths_from_uris(const char* const* uris) {
  std::vector<std::string> paths;
  for (const char* const* uri = uris; uri && *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path && is_image_name(path.get())) paths.emplace_back(path.get());
  }
  return paths;
}

void drop_files(Show& show, std::vector<std::string> paths) {
  // After the steps already asked for, which place pictures of the old list.
  show.in_turn([&show, paths = std::move(paths)]() mutable {
    show.clear_image_list();
    for (std::string& path : paths) show.catalogue.append_image(std::move(path));
    if (show.catalogue.image_list.empty()) return;
    // One step back from the first file, so the advance lands on it in every mode.
    show.catalogue.cursor = show.catalogue.image_list.last();
    show.advance(Direction::forward);
    show.restart_timer();
  });
}

}  // namespace vitrine
