// What a folder holds, taken down to the byte, so a test can tell that the program left
// every file as it found it: nothing written, truncated, moved, made or removed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vitrine::display_test {

// One entry as lstat sees it; links are not followed and FIFOs are never opened.
struct ManifestEntry {
  unsigned mode = 0;  // type and permission bits
  long long size = 0;
  long long mtime_ns = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  std::string content;  // a regular file's bytes, or a link's target
  bool operator==(const ManifestEntry&) const = default;
};

// Every entry under a folder, sub-folders included, by its path relative to the folder.
using Manifest = std::map<std::string, ManifestEntry>;

// Takes down `folder` as it is now. Throws std::runtime_error when an entry cannot be
// looked at.
Manifest take_manifest(const std::filesystem::path& folder);

// The differences from `before` to `after`, one line each ("changed", "added",
// "removed" and the name); empty when they are the same.
std::string manifest_changes(const Manifest& before, const Manifest& after);

}  // namespace vitrine::display_test
