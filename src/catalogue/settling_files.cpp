/*
 * Each file moves through queues ordered by turn: touch puts it in the quiet or done queue, settle
 * moves it to the settled one, start_check takes it from m_files into m_checking, and end_check
 * passes it if its mark there is still false. An entry of m_files stands in exactly one queue, the
 * one its stage names, under its turn. The queues hold iterators into m_files, so an entry must
 * leave its queue before it is erased. A path written to during its check is in both m_files and
 * m_checking.
 */
#include "catalogue/settling_files.hpp"

#include <glib.h>

#include <utility>

namespace vitrine {

namespace {

// The entries of `map`, keyed by path, that lie inside the folder `folder`: paths that
// begin with the folder and a separator sort together, from the first one on.
template <typename Map, typename Each>
void each_inside(Map& map, const std::string& folder, Each each) {
  // The separator keeps siblings out: for "/a/b", the prefix "/a/b/" matches "/a/b/c.jpg" but not
  // "/a/bc.jpg".
  const std::string prefix = folder + G_DIR_SEPARATOR_S;
  for (auto entry = map.lower_bound(prefix);
       entry != map.end() && entry->first.starts_with(prefix);)
    entry = each(entry);
}

}  // namespace

SettlingFiles::Queue& SettlingFiles::queue_of(Stage stage) {
  switch (stage) {
    case Stage::quiet:
      return m_quiet;
    case Stage::done:
      return m_done;
    case Stage::settled:
      break;
  }
  return m_settled;
}

void SettlingFiles::enqueue(Files::iterator file, Stage stage) {
  file->second.stage = stage;
  // Turns only grow, so the new key belongs at the end of its queue, where the hint points.
  file->second.turn = ++m_turns;
  queue_of(stage).emplace_hint(queue_of(stage).end(), file->second.turn, file);
}

void SettlingFiles::drop(Files::iterator file) {
  queue_of(file->second.stage).erase(file->second.turn);
  m_files.erase(file);
}

void SettlingFiles::touch(std::string path, bool done, Clock::time_point now) {
  if (const auto checking = m_checking.find(path); checking != m_checking.end())
    checking->second = true;
  auto [file, added] = m_files.try_emplace(std::move(path));
  // Must come before enqueue, which overwrites the stage and turn that locate the old place.
  if (!added) queue_of(file->second.stage).erase(file->second.turn);
  file->second.changed = now;
  enqueue(file, done ? Stage::done : Stage::quiet);
}

bool SettlingFiles::settle(Clock::time_point now, Clock::duration quiet, std::size_t most) {
  for (; most > 0; --most) {
    Queue::iterator next = m_done.begin();
    if (next == m_done.end()) {
      next = m_quiet.begin();
      // While `now` never runs backwards between touches, the front changed longest ago, so if it
      // is not due, none behind it is. With `quiet` 2 s and changes at 0 s and 1 s, a call at 2.5
      // s settles the first and stops at the second.
      if (next == m_quiet.end() || now - next->second->second.changed < quiet) return false;
    }
    const Files::iterator file = next->second;
    queue_of(file->second.stage).erase(next);
    enqueue(file, Stage::settled);
  }
  return !m_done.empty() ||
         (!m_quiet.empty() && now - m_quiet.begin()->second->second.changed >= quiet);
}

std::vector<std::string> SettlingFiles::start_check(std::size_t most) {
  std::vector<std::string> paths;
  while (!m_settled.empty() && paths.size() < most) {
    const Files::iterator file = m_settled.begin()->second;
    m_settled.erase(m_settled.begin());
    auto node = m_files.extract(file);
    m_checking.insert_or_assign(node.key(), false);
    // The key may be moved out only now that m_checking holds its own copy.
    paths.push_back(std::move(node.key()));
  }
  return paths;
}

std::vector<std::string> SettlingFiles::end_check(const std::vector<std::string>& checked,
                                                  std::vector<std::string> passed) {
  std::vector<std::string> complete;
  complete.reserve(passed.size());
  for (std::string& path : passed) {
    const auto checking = m_checking.find(path);
    if (checking != m_checking.end() && !checking->second) complete.push_back(std::move(path));
  }
  for (const std::string& path : checked) m_checking.erase(path);
  return complete;
}

void SettlingFiles::withdraw(const std::string& path, bool folder) {
  if (const auto checking = m_checking.find(path); checking != m_checking.end())
    checking->second = true;
  if (!folder) return;
  each_inside(m_checking, path, [](auto entry) {
    entry->second = true;
    return std::next(entry);
  });
}

void SettlingFiles::forget(const std::string& path, bool folder) {
  withdraw(path, folder);
  if (const auto file = m_files.find(path); file != m_files.end()) drop(file);
  if (!folder) return;
  each_inside(m_files, path, [this](Files::iterator file) {
    // Taken first, since drop invalidates `file`.
    const Files::iterator after = std::next(file);
    drop(file);
    return after;
  });
}

void SettlingFiles::forget_all() {
  for (auto& [path, changed] : m_checking) changed = true;
  m_quiet.clear();
  m_done.clear();
  m_settled.clear();
  m_files.clear();
}

}  // namespace vitrine
