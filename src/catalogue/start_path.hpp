// Working out which folder the show starts with and at which file.
#pragma once

#include <optional>
#include <string>

#include "catalogue/image_list.hpp"

namespace vitrine {

// The text written when the start path gives no pictures.
inline constexpr std::string_view no_images_message = "No images found in the specified folder\n";

// The folder shown when no argument is given: the user's pictures folder as the desktop
// names it, else "Pictures" in the home folder. On Windows, "Pictures" in USERPROFILE
// comes first.
std::string default_start_path();

// `path` as GIO spells it: absolute, without doubled or trailing separators.
std::string canonical_path(const std::string& path);

// The folder whose pictures `start_path` shows: itself when it is a folder, the folder
// holding it when it names a picture of `formats`; none otherwise.
std::optional<std::string> start_folder(const std::string& start_path,
                                        FormatSet formats = FormatSet::standard());

// Fills `catalogue` from `start_path`: a folder is read whole with the cursor none; a
// picture name reads its folder and sets the cursor one entry before the entry with the
// same file name, so the first forward advance lands on it. Anything else leaves the list
// empty. The catalogue must be empty on entry. Folders are read as `settings` say; a
// shuffled list walks from the named picture, or from a random one. `entering` is told of
// each folder before it is read (see walk_folder).
void load_start_path(Catalogue& catalogue, const std::string& start_path,
                     const ScanSettings& settings = {}, const EnteringFolder& entering = {});

}  // namespace vitrine
