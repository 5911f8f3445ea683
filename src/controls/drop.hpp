// Files dropped on a monitor window replace the show's pictures.
#pragma once

#include <string>
#include <vector>

#include "placement/show.hpp"

namespace vitrine {

// The pictures of `uris` (a null-terminated array) that have picture names of `formats`,
// in the order given: a local file as its path, a file on a network share (sftp://,
// smb://, dav://…) as its URI, which the program mounts before it shows the file. Web
// addresses (http:, https:) and what is no URI are skipped.
std::vector<std::string> dropped_pictures(const char* const* uris,
                                          FormatSet formats = FormatSet::standard());

// Replaces the image list with `paths` and, when there are any, shows the first of them
// at once and restarts the timer, also when the show was paused (see Show::drop).
void drop_files(Show& show, std::vector<std::string> paths);

}  // namespace vitrine
