/*
 * Keeps recent pictures in a list ordered by use, with m_bytes as the running sum of the entries'
 * sizes, and remembers files that hung. Every insertion or removal must adjust m_bytes by the size
 * stored in the entry.
 */
#include "picture/loading/kept_pictures.hpp"

#include <algorithm>

namespace vitrine {

PictureRef PictureCache::kept(const std::string& path, const FileIdentity& identity) {
  for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
    if (entry->path != path) continue;
    if (entry->identity != identity) {
      m_bytes -= entry->bytes;
      m_entries.erase(entry);
      return nullptr;
    }
    // Splicing relinks the node at the front without copying it, so `entry` stays valid for the
    // next line.
    m_entries.splice(m_entries.begin(), m_entries, entry);
    return entry->picture;
  }
  return nullptr;
}

void PictureCache::keep(const std::string& path, const FileIdentity& identity,
                        const PictureRef& picture) {
  const std::size_t bytes = picture->byte_size();
  // Returns before anything is changed, so an older entry of the path stays.
  if (bytes > m_budget) return;
  for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
    if (entry->path == path) {
      m_bytes -= entry->bytes;
      m_entries.erase(entry);
      break;
    }
  }
  m_entries.push_front(Entry{path, identity, picture, bytes});
  m_bytes += bytes;
  // With a budget of 100, adding 50 before entries of 60 and 30 gives 140, then 110, then 50. The
  // new entry survives because it fits the budget alone.
  while (m_bytes > m_budget) {
    m_bytes -= m_entries.back().bytes;
    m_entries.pop_back();
  }
}

// Unlike kept(), this neither reorders entries nor forgets a changed file's.
bool PictureCache::holds(const std::string& path, const FileIdentity& identity) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.path == path && entry.identity == identity;
  });
}

void HungFiles::remember(const std::string& path, const std::optional<FileIdentity>& identity,
                         Clock::time_point now) {
  // Replacing the old entry restarts the path's waiting time.
  std::erase_if(m_entries, [&](const Entry& entry) { return entry.path == path; });
  m_entries.push_back({path, identity, now});
}

bool HungFiles::hung_unopened(const std::string& path, Clock::time_point now) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.path == path && !entry.identity && now - entry.when < m_path_memory;
  });
}

bool HungFiles::hung(const std::string& path, const FileIdentity& identity) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.path == path && entry.identity == identity;
  });
}

}  // namespace vitrine
