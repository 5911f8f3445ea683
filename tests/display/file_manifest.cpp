/*
 * Walks a folder tree into a map keyed by relative path and compares two such maps, one taken
 * before and one after the work being checked.
 */
#include "file_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vitrine::display_test {
namespace {

// `relative` starts empty and grows with each level, so a.jpg inside drop gets the key drop/a.jpg;
// the top folder itself gets no entry.
void add_entries(const std::filesystem::path& folder, const std::filesystem::path& relative,
                 Manifest& manifest) {
  for (const auto& item : std::filesystem::directory_iterator(folder / relative)) {
    const std::filesystem::path name = relative / item.path().filename();
    const std::filesystem::path full = folder / name;
    struct stat info {};
    if (lstat(full.c_str(), &info) != 0)
      throw std::runtime_error("cannot look at " + full.string());
    ManifestEntry entry;
    entry.mode = info.st_mode;
    entry.size = info.st_size;
    entry.mtime_ns =
        static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    entry.uid = info.st_uid;
    entry.gid = info.st_gid;
    // Opening a FIFO that has no writer would block, so only regular files are read.
    if (S_ISREG(info.st_mode)) {
      std::ifstream in(full, std::ios::binary);
      entry.content.assign(std::istreambuf_iterator<char>(in), {});
    } else if (S_ISLNK(info.st_mode)) {
      entry.content = std::filesystem::read_symlink(full).string();
    }
    manifest[name.string()] = entry;
    // The mode is from lstat, so a link to a parent folder is not entered and cannot cause endless
    // recursion.
    if (S_ISDIR(info.st_mode)) add_entries(folder, name, manifest);
  }
}

}  // namespace

Manifest take_manifest(const std::filesystem::path& folder) {
  Manifest manifest;
  add_entries(folder, {}, manifest);
  return manifest;
}

// A renamed file comes out as "removed" and "added". Making drop/x also gives "changed drop",
// because the sub-folder's own mtime moves.
std::string manifest_changes(const Manifest& before, const Manifest& after) {
  std::ostringstream changes;
  for (const auto& [name, entry] : before) {
    const auto found = after.find(name);
    if (found == after.end())
      changes << "removed " << name << "\n";
    else if (!(found->second == entry))
      changes << "changed " << name << "\n";
  }
  for (const auto& [name, entry] : after)
    if (!before.contains(name)) changes << "added " << name << "\n";
  return changes.str();
}

}  // namespace vitrine::display_test
