/*
 * Picks the pictures out of a list of dropped URIs by their file names, keeping the order, and
 * passes a list of paths on to the show.
 */
#include "controls/drop.hpp"

#include <glib.h>

#include <string_view>

#include "support/gref.hpp"

namespace vitrine {

std::vector<std::string> dropped_pictures(const char* const* uris, FormatSet formats) {
  std::vector<std::string> pictures;
  // A null array counts as an empty one.
  for (const char* const* uri = uris; uri && *uri; ++uri) {
    if (GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr)); path) {
      if (is_image_name(path.get(), formats)) pictures.emplace_back(path.get());
      continue;
    }
    const GCharPtr scheme(g_uri_parse_scheme(*uri));
    if (!scheme) continue;
    const std::string_view name = scheme.get();
    if (name == "file" || name == "http" || name == "https") continue;
    // The name is tested with its escapes decoded, but the URI is kept as it came, still escaped.
    const GCharPtr unescaped(g_uri_unescape_string(*uri, nullptr));
    if (unescaped && is_image_name(unescaped.get(), formats)) pictures.emplace_back(*uri);
  }
  return pictures;
}

void drop_files(Show& show, std::vector<std::string> paths) {
  show.drop(std::move(paths));
}

}  // namespace vitrine
