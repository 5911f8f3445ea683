/*
 * Pictures sit in a list searched by path; a hit moves to the front, so trimming from the back
 * drops the least recently used.
 */
#include "picture/loading/picture_cache.hpp"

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
    // Relinks the node without copying, so `entry` stays valid for the return.
    m_entries.splice(m_entries.begin(), m_entries, entry);
    return entry->picture;
  }
  return nullptr;
}

void PictureCache::keep(const std::string& path, const FileIdentity& identity,
                        const PictureRef& picture) {
  const std::size_t bytes = picture->byte_size();
  if (bytes > m_budget) return;
  // Leaves one entry per path, which lets kept() stop at its first match.
  for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
    if (entry->path == path) {
      m_bytes -= entry->bytes;
      m_entries.erase(entry);
      break;
    }
  }
  m_entries.push_front(Entry{path, identity, picture, bytes});
  m_bytes += bytes;
  // With budget 100, sizes 60, 30, 30 total 120; dropping the last leaves 90. The new front entry
  // fits alone, so it stays.
  while (m_bytes > m_budget) {
    m_bytes -= m_entries.back().bytes;
    m_entries.pop_back();
  }
}

// Unlike kept(), neither reorders nor forgets entries.
bool PictureCache::holds(const std::string& path, const FileIdentity& identity) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.path == path && entry.identity == identity;
  });
}

}  // namespace vitrine
