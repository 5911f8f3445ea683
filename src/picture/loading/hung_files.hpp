// The files whose decoding the loading service had to give up, so that it does not wait on
// them again. Not thread-safe: the service keeps it behind its lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/file_identity.hpp"

namespace vitrine {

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
