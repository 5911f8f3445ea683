/*
 * Keeps at most one entry per path, the latest, and answers from it whether a file should be
 * refused.
 */
#include "picture/loading/hung_files.hpp"

#include <algorithm>

namespace vitrine {

void HungFiles::remember(const std::string& path, const std::optional<FileIdentity>& identity,
                         Clock::time_point now) {
  std::erase_if(m_entries, [&](const Entry& entry) { return entry.path == path; });
  m_entries.push_back({path, identity, now});
}

bool HungFiles::hung_unopened(const std::string& path, Clock::time_point now) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    // With ten minutes of memory, an entry exactly ten minutes old no longer counts, though it
    // stays stored.
    return entry.path == path && !entry.identity && now - entry.when < m_path_memory;
  });
}

bool HungFiles::hung(const std::string& path, const FileIdentity& identity) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    // An entry without an identity equals none, so it never matches here.
    return entry.path == path && entry.identity == identity;
  });
}

}  // namespace vitrine
