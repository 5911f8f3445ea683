/*
 * Picks the picture paths out of dropped URIs and hands a list of paths over to the show.
 */
#include "controls/drop.hpp"

#include <glib.h>

#include "support/gref.hpp"

namespace vitrine {

std::vector<std::string> image_paths_from_uris(const char* const* uris, FormatSet formats) {
  std::vector<std::string> paths;
  for (const char* const* uri = uris; uri && *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    // The null test must come first: a URI that cannot be converted gives no path.
    if (path && is_image_name(path.get(), formats)) paths.emplace_back(path.get());
  }
  return paths;
}

void drop_files(Show& show, std::vector<std::string> paths) {
  show.drop(std::move(paths));
}

}  // namespace vitrine
