// The latest pictures the loading service decoded, up to a budget in bytes, each tied to
// its file's identity so that a file that changes is decoded anew. Not thread-safe: the
// service keeps it behind its lock.
#pragma once

#include <cstddef>
#include <list>
#include <string>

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

}  // namespace vitrine
