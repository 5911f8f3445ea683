/*
 * Lists folders and decides, entry by entry, what belongs to one tree. The kind that list_folder
 * reports can be handed to reach, which then asks the file system only about links and unknown
 * kinds; enter answers whether a folder is still to be read. The root is resolved once, when the
 * tree is made, and the target of each link is compared with that spelling. On Windows links are
 * recognised but not followed.
 */
#include "catalogue/folder_tree.hpp"

#include <glib.h>

#ifndef G_OS_WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#endif

#include "support/file_identity.hpp"
#include "support/gref.hpp"

namespace vitrine {

namespace {

#ifndef G_OS_WIN32

// `path` with every link and relative part resolved; empty when it leads nowhere.
std::string real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, and it must be released with free.
  const std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? real.get() : std::string();
}

// Whether the resolved path `real` is `root` or lies inside it; both are absolute and
// resolved.
bool within(const std::string& real, const std::string& root) {
  if (root.empty() || real.empty()) return false;
  // The root "/" already ends in the separator, so the test below would look for a second one and
  // refuse /home.
  if (root == G_DIR_SEPARATOR_S) return true;
  // The separator after the prefix keeps siblings out: with root /a/pics, /a/pics/x is inside but
  // /a/pics2 is not.
  return real.starts_with(root) &&
         (real.size() == root.size() || real[root.size()] == G_DIR_SEPARATOR);
}

#endif

}  // namespace

std::optional<FolderKey> folder_key(const std::string& path) {
  const std::optional<FileIdentity> identity = file_identity(path);
  if (!identity) return std::nullopt;
  return FolderKey{identity->device, identity->inode};
}

#ifndef G_OS_WIN32

std::optional<std::vector<ListedEntry>> list_folder(const std::string& folder,
                                                    std::string& problem) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<ListedEntry> entries;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    Listed kind = Listed::unknown;
    // Some file systems do not fill in d_type; such an entry stays unknown, and reach finds out
    // with lstat.
    switch (entry->d_type) {
      case DT_REG:
        kind = Listed::file;
        break;
      case DT_DIR:
        kind = Listed::folder;
        break;
      case DT_LNK:
        kind = Listed::link;
        break;
      default:
        break;
    }
    entries.push_back({std::string(name), kind});
  }
  return entries;
}

FolderTree::FolderTree(const std::string& root) : m_real_root(real_path(root)) {}

Reach FolderTree::reach(const std::string& path, Listed listed) const {
  if (listed == Listed::file) return Reach::file;
  if (listed == Listed::folder) return Reach::folder;
  struct stat entry;
  // lstat looks at the link itself; stat would follow it, and the bounds check below would be
  // skipped.
  if (lstat(path.c_str(), &entry) != 0) return Reach::nothing;
  if (S_ISLNK(entry.st_mode)) {
    const std::string target = real_path(path);
    if (target.empty()) return Reach::nothing;
    if (!within(target, m_real_root)) return Reach::outside;
    // Overwrites the link's own data with its target's, so the checks below judge the target.
    if (stat(target.c_str(), &entry) != 0) return Reach::nothing;
  }
  if (S_ISDIR(entry.st_mode)) return Reach::folder;
  // A pipe, a socket or a device is no picture, and reading one may never end.
  return S_ISREG(entry.st_mode) ? Reach::file : Reach::nothing;
}

#else

std::optional<std::vector<ListedEntry>> list_folder(const std::string& folder,
                                                    std::string& problem) {
  GError* error = nullptr;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, &error));
  if (!dir) {
    GErrorPtr owned(error);
    problem = owned->message;
    return std::nullopt;
  }
  std::vector<ListedEntry> entries;
  while (const char* name = g_dir_read_name(dir.get())) entries.push_back({name, Listed::unknown});
  return entries;
}

// Windows: links are rare there and their targets are not resolved here, so none is
// followed.
FolderTree::FolderTree(const std::string& root) : m_real_root(root) {}

Reach FolderTree::reach(const std::string& path, Listed listed) const {
  if (listed == Listed::file) return Reach::file;
  if (listed == Listed::folder) return Reach::folder;
  // Must come first: the folder test follows links and would let a linked folder in.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) return Reach::outside;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return Reach::folder;
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ? Reach::file : Reach::nothing;
}

#endif

bool FolderTree::enter(const std::string& path) {
  const std::optional<FolderKey> key = folder_key(path);
  // insert gives false for a key already held, so a link that leads back to a folder entered
  // before stops the walk there.
  return !key || m_entered.insert(*key).second;
}

}  // namespace vitrine
