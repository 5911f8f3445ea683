// The bounds of a folder read with its sub-folders: what a symbolic link in it may lead
// to, and which folders were read already. Reading a tree never leaves the folder it was
// given, however its links point, and reads each folder once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vitrine {

// A folder as the file system knows it, however it is reached: its device and inode.
using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

// The key of the folder at `path` (following links); none when it cannot be looked at.
// Reaches the file system.
std::optional<FolderKey> folder_key(const std::string& path);

// What an entry of a folder leads to when the tree is read.
enum class Reach {
  file,     // a plain file, or a link to one inside the tree
  folder,   // a folder, or a link to one inside the tree
  outside,  // a link whose target lies outside the tree
  nothing,  // gone, a link that leads nowhere, something that cannot be looked at, or no
            // file to read (a pipe, a socket, a device)
};

// What a folder's listing says an entry is, where the platform's listing says it.
enum class Listed { unknown, file, folder, link };

struct ListedEntry {
  std::string name;
  Listed kind = Listed::unknown;
};

// The entries of `folder`, "." and ".." left out, in the order the platform lists them,
// each with what the listing says it is. None when the folder cannot be read; `problem`
// then says why. Reaches the file system: workers only.
std::optional<std::vector<ListedEntry>> list_folder(const std::string& folder,
                                                    std::string& problem);

// One tree being read: the folder it was given (its root) and the folders entered so far.
// Everything here reaches the file system, so it is used on worker threads only. Not
// shared between threads.
class FolderTree {
 public:
  // The tree below `root`, as spelled by whoever reads it; nothing entered yet.
  explicit FolderTree(const std::string& root);

  // What `path`, an entry found in a folder of the tree, leads to. An entry that is not a
  // symbolic link is a file or a folder of the tree by where it stands. A link counts only
  // when its target, with every link on the way resolved, is the root or lies inside it;
  // otherwise it is `outside`, whatever it points at. `listed` is what the folder's listing
  // said of the entry: a file or a folder listed as such is taken at its word, without a
  // look at the file system, which a storage that stops answering would hold up.
  Reach reach(const std::string& path, Listed listed = Listed::unknown) const;

  // Enters the folder at `path`: false when it was entered before, by this path or any
  // other (the same device and inode), true the first time. A folder that cannot be looked
  // at is entered every time; reading it gives nothing.
  bool enter(const std::string& path);
  // Counts the folder with `key` as entered already, for a tree read in several goes.
  void entered_before(const FolderKey& key) { m_entered.insert(key); }

 private:
  // The root with every link resolved; empty when it cannot be resolved.
  std::string m_real_root;
  std::set<FolderKey> m_entered;
};

}  // namespace vitrine
