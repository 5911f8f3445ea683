// What the loading service remembers of files between visits: the latest pictures, up to a
// budget in bytes, and the files whose decoding had to be given up. Both are tied to the
// file's identity, so a file that changes is decoded anew. Not thread-safe: the service
// keeps each behind its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "support/file_identity.hpp"

namespace vitrine {

// The latest pictures, each with the identity its file had, most recently used first.
class PictureCache {
 public:
  explicit PictureCache(std::size_t budget) : m_budget(budget) {}

  // The kept picture of `path` if its file is still `identity`; one of a changed file is
  // forgotten.
  PictureRef kept(const std::string& path, const FileIdentity& identity);
  // Keeps `picture` of `path`, forgetting the least recent ones beyond the budget. A
  // picture larger than the whole budget is not kept.
  void keep(const std::string& path, const FileIdentity& identity, const PictureRef& picture);
  // Whether a picture of `path` is kept for the file being `identity`.
  bool holds(const std::string& path, const FileIdentity& identity) const;

 private:
  struct Entry {
    std::string path;
    FileIdentity identity;
    PictureRef picture;
    std::size_t bytes = 0;
  };
  std::list<Entry> m_entries;
  std::size_t m_bytes = 0;  // of all entries
  std::size_t m_budget;
};

// Files whose decoding took longer than allowed. One whose identity was told is refused for
// as long as it stays that file; one that hung before even that (its folder or its opening
// hangs) is refused by its path for `path_memory`, after which it is tried again.
class HungFiles {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HungFiles(std::chrono::seconds path_memory = std::chrono::minutes(10))
      : m_path_memory(path_memory) {}

  void remember(const std::string& path, const std::optional<FileIdentity>& identity,
                Clock::time_point now = Clock::now());
  // Whether `path` hung before its identity could be told, not long ago.
  bool hung_unopened(const std::string& path, Clock::time_point now = Clock::now()) const;
  // Whether `path`, being `identity`, is the file that hung.
  bool hung(const std::string& path, const FileIdentity& identity) const;

 private:
  struct Entry {
    std::string path;
    std::optional<FileIdentity> identity;
    Clock::time_point when;
  };
  std::vector<Entry> m_entries;
  std::chrono::seconds m_path_memory;
};

}  // namespace vitrine
