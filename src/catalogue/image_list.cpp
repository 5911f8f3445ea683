/*
 * Keeps picture paths at fixed positions and walks them in an order held apart. m_paths and
 * m_removed are indexed by position, m_walk lists positions in walking order and m_rank is its
 * inverse, so a change to m_walk needs matching ranks. A folder is read entry by entry, sorted,
 * then handed picture by picture to a callback, which scan_folder uses to append. The Catalogue's
 * cursor and arrivals are positions too, so they must go when the list is cleared.
 */
#include "catalogue/image_list.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <set>
#include <utility>

#include "support/file_identity.hpp"
#include "support/gref.hpp"

namespace vitrine {

bool is_image_name(std::string_view path, FormatSet formats) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::optional<PictureFormat> format = format_of_extension(path.substr(dot + 1));
  return format && formats.has(*format);
}

// With no entry left the result is 0, which looks like a real position, so step_cursor tests for
// an empty list first.
Position ImageList::first() const {
  for (Position position : m_walk)
    if (!m_removed[position]) return position;
  return 0;
}

Position ImageList::last() const {
  for (auto each = m_walk.rbegin(); each != m_walk.rend(); ++each)
    if (!m_removed[*each]) return *each;
  return 0;
}

// Removal leaves m_walk and m_rank alone, so a removed position still has a place to step on from.
// A position never handed out makes at() throw.
std::optional<Position> ImageList::next(Position position, Direction direction) const {
  std::size_t rank = m_rank.at(position);
  if (direction == Direction::forward) {
    while (++rank < m_walk.size())
      if (!m_removed[m_walk[rank]]) return m_walk[rank];
    return std::nullopt;
  }
  // The test reads the rank before lowering it, so rank 0 ends the loop instead of indexing with a
  // wrapped unsigned value.
  while (rank-- > 0)
    if (!m_removed[m_walk[rank]]) return m_walk[rank];
  return std::nullopt;
}

Position ImageList::append(std::string path) {
  const Position position = m_paths.size();
  m_index[path].push_back(position);
  m_paths.push_back(std::move(path));
  m_removed.push_back(false);
  ++m_live;
  m_rank.push_back(m_walk.size());
  m_walk.push_back(position);
  return position;
}

// The walk is searched by halves, so it must already follow `less`; a path equal to others goes
// after them. With a walk of 0, 1, 2 and a place at rank 1, new position 3 gives 0, 3, 1, 2, and
// ranks from 1 on are rewritten.
Position ImageList::insert_sorted(std::string path, const PathLess& less) {
  // Removed entries keep their paths, so the whole walk stays in order.
  const auto place = std::upper_bound(m_walk.begin(), m_walk.end(), path,
                                      [this, &less](const std::string& wanted, Position each) {
                                        return less(wanted, m_paths[each]);
                                      });
  const auto rank = static_cast<std::size_t>(place - m_walk.begin());
  // append may reallocate m_walk and invalidate `place`, so the rank is taken first. It also puts
  // the position at the end of the walk, which pop_back undoes.
  const Position position = append(std::move(path));
  m_walk.pop_back();
  m_walk.insert(m_walk.begin() + static_cast<std::ptrdiff_t>(rank), position);
  for (std::size_t each = rank; each < m_walk.size(); ++each) m_rank[m_walk[each]] = each;
  return position;
}

std::optional<Position> ImageList::find(const std::string& path) const {
  const auto found = m_index.find(path);
  if (found == m_index.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

void ImageList::remove(Position position) {
  if (m_removed.at(position)) return;
  m_removed[position] = true;
  --m_live;
  // An entry not yet removed is in the index, so the lookup needs no test. Dropping the key with
  // its last position makes find give none.
  const auto found = m_index.find(m_paths[position]);
  std::erase(found->second, position);
  if (found->second.empty()) m_index.erase(found);
}

void ImageList::clear() {
  m_paths.clear();
  m_removed.clear();
  m_live = 0;
  m_walk.clear();
  m_rank.clear();
  m_shuffled = false;
  m_index.clear();
}

void ImageList::shuffle(std::mt19937& random, std::optional<Position> avoid_first) {
  // The entries left are shuffled; removed ones go to the end, where walking skips them.
  std::vector<Position> live;
  std::vector<Position> gone;
  for (Position position = 0; position < m_paths.size(); ++position)
    (m_removed[position] ? gone : live).push_back(position);
  const std::size_t count = live.size();
  // Each round fills the last open slot from the slots up to and including it.
  for (std::size_t index = count; index > 1; --index) {
    std::uniform_int_distribution<std::size_t> pick(0, index - 1);
    std::swap(live[index - 1], live[pick(random)]);
  }
  // The unwanted front swaps with a random later slot; with two entries left, the other one comes
  // first. A removed position is not in `live` and never matches.
  if (avoid_first && count > 1 && live.front() == *avoid_first) {
    std::uniform_int_distribution<std::size_t> pick(1, count - 1);
    std::swap(live.front(), live[pick(random)]);
  }
  m_walk = std::move(live);
  m_walk.insert(m_walk.end(), gone.begin(), gone.end());
  for (std::size_t rank = 0; rank < m_walk.size(); ++rank) m_rank[m_walk[rank]] = rank;
  m_shuffled = true;
}

// Rotates only the stretch up to the position: in a walk of 3, 1, 2, 0, asking for position 2
// gives 2, 3, 1, 0. Ranks past the old one stay right.
void ImageList::walk_first(Position position) {
  if (!m_shuffled) return;
  const std::size_t rank = m_rank.at(position);
  std::rotate(m_walk.begin(), m_walk.begin() + static_cast<std::ptrdiff_t>(rank),
              m_walk.begin() + static_cast<std::ptrdiff_t>(rank) + 1);
  for (std::size_t each = 0; each <= rank; ++each) m_rank[m_walk[each]] = each;
}

bool natural_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool a_digit = g_ascii_isdigit(a[i]);
    const bool b_digit = g_ascii_isdigit(b[j]);
    if (a_digit && b_digit) {
      // Compare the runs by value: without leading zeros, the longer run is larger.
      std::size_t a_end = i;
      std::size_t b_end = j;
      while (a_end < a.size() && g_ascii_isdigit(a[a_end])) ++a_end;
      while (b_end < b.size() && g_ascii_isdigit(b[b_end])) ++b_end;
      std::size_t a_start = i;
      std::size_t b_start = j;
      while (a_start + 1 < a_end && a[a_start] == '0') ++a_start;
      while (b_start + 1 < b_end && b[b_start] == '0') ++b_start;
      const std::string_view a_run = a.substr(a_start, a_end - a_start);
      const std::string_view b_run = b.substr(b_start, b_end - b_start);
      // Comparing lengths, then text, needs no number type, so long runs cannot overflow: "img9"
      // precedes "img10" because its run is shorter. Runs of equal value, such as "007" and "7",
      // are stepped over whole.
      if (a_run.size() != b_run.size()) return a_run.size() < b_run.size();
      if (a_run != b_run) return a_run < b_run;
      i = a_end;
      j = b_end;
      continue;
    }
    const char a_char = g_ascii_tolower(a[i]);
    const char b_char = g_ascii_tolower(b[j]);
    if (a_char != b_char) {
      return static_cast<unsigned char>(a_char) < static_cast<unsigned char>(b_char);
    }
    ++i;
    ++j;
  }
  // At least one name has run out here; if the other has more, the finished one comes first.
  // Otherwise byte order breaks the tie, putting "a01" before "a1", so only identical names count
  // as equal.
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

PathLess path_less(Order order) {
  if (order != Order::name && order != Order::natural) return nullptr;
  const bool natural = order == Order::natural;
  return [natural](const std::string& a, const std::string& b) {
    // Name by name from the top; a file and a sub-folder of one folder compare by name
    // as the scan sorts them, and everything inside a sub-folder stays together.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i <= a.size() && j <= b.size()) {
      // Comparing whole paths by bytes would put "/p/a-b/x" before "/p/a/x", since '-' is lower
      // than '/'. Name by name, "a" comes before "a-b".
      const std::size_t a_end = std::min(a.find(G_DIR_SEPARATOR, i), a.size());
      const std::size_t b_end = std::min(b.find(G_DIR_SEPARATOR, j), b.size());
      const std::string_view a_name(a.data() + i, a_end - i);
      const std::string_view b_name(b.data() + j, b_end - j);
      if (a_name != b_name) return natural ? natural_less(a_name, b_name) : a_name < b_name;
      i = a_end + 1;
      j = b_end + 1;
    }
    return false;
  };
}

namespace {

// One entry of a folder being read: a picture, or a sub-folder to go into.
struct Entry {
  std::string name;
  std::string path;
  bool is_folder = false;
  std::int64_t modified_ns = 0;
};

// Follows symbolic links, so a linked folder is entered as well and walk_into has to guard against
// loops.
bool is_directory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

void sort_entries(std::vector<Entry>& entries, Order order) {
  switch (order) {
    case Order::folder:
    case Order::shuffle:
      return;
    case Order::name:
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry& a, const Entry& b) { return a.name < b.name; });
      return;
    case Order::natural:
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry& a, const Entry& b) { return natural_less(a.name, b.name); });
      return;
    case Order::modified:
      // Times are read once, before sorting, so the comparison cannot change its answer midway. An
      // entry without an identity keeps 0.
      for (Entry& entry : entries) {
        if (auto identity = file_identity(entry.path)) entry.modified_ns = identity->modified_ns;
      }
      std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified_ns != b.modified_ns) return a.modified_ns < b.modified_ns;
        return a.name < b.name;
      });
      return;
  }
}

using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

// `entered` is shared by the whole recursion and never shrinks, which also ends link loops. A
// folder whose identity cannot be had is read without that check.
void walk_into(const std::string& folder, const ScanSettings& settings,
               const EnteringFolder& entering, const std::function<void(std::string path)>& picture,
               std::set<FolderKey>& entered) {
  // A folder is known by its device and inode, however it was reached.
  if (const auto identity = file_identity(folder);
      identity && !entered.insert({identity->device, identity->inode}).second)
    return;
  if (entering) entering(folder);
  GError* error = nullptr;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, &error));
  if (!dir) {
    // The show says only that there are no pictures; why is for whoever debugs it.
    GErrorPtr owned(error);
    g_debug("Cannot read the folder %s: %s", folder.c_str(), owned->message);
    return;
  }
  std::vector<Entry> entries;
  while (const char* name = g_dir_read_name(dir.get())) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    // The name test comes first, so the file test is spent only on names it refuses, and only in a
    // recursive scan.
    if (is_image_name(name, settings.formats)) {
      entries.push_back({name, path.get(), false, 0});
    } else if (settings.recursive && is_directory(path.get())) {
      entries.push_back({name, path.get(), true, 0});
    }
  }
  // Closed before going deeper, so however deep the tree, the walk holds one folder open at a
  // time.
  dir.reset();
  sort_entries(entries, settings.order);
  for (Entry& entry : entries) {
    if (entry.is_folder) {
      walk_into(entry.path, settings, entering, picture, entered);
    } else {
      picture(std::move(entry.path));
    }
  }
}

}  // namespace

void walk_folder(const std::string& folder, const ScanSettings& settings,
                 const EnteringFolder& entering,
                 const std::function<void(std::string path)>& picture) {
  std::set<FolderKey> entered;
  walk_into(folder, settings, entering, picture, entered);
}

ImageList scan_folder(const std::string& folder) {
  return scan_folder(folder, ScanSettings{});
}

ImageList scan_folder(const std::string& folder, const ScanSettings& settings,
                      const EnteringFolder& entering) {
  ImageList list;
  walk_folder(folder, settings, entering,
              [&list](std::string path) { list.append(std::move(path)); });
  return list;
}

Position step_position(const ImageList& list, Position position, Direction direction) {
  if (auto next = list.next(position, direction)) return *next;
  return direction == Direction::forward ? list.first() : list.last();
}

std::optional<Position> Catalogue::step_cursor(Direction direction) {
  if (image_list.empty()) return std::nullopt;
  if (!cursor) {
    cursor = image_list.first();
    return cursor;
  }
  // A wrap-around in a shuffled list starts a new round in a new order, from its start.
  if (image_list.shuffled() && !image_list.next(*cursor, direction)) {
    // Passing the cursor keeps a forward round from opening on the entry just left, unless it is
    // the only one.
    image_list.shuffle(random, cursor);
    cursor = direction == Direction::forward ? image_list.first() : image_list.last();
    return cursor;
  }
  cursor = step_position(image_list, *cursor, direction);
  return cursor;
}

void Catalogue::clear_image_list() {
  image_list.clear();
  cursor.reset();
  arrivals.clear();
}

Position Catalogue::add_image(std::string path, Order order, bool show_next) {
  // A shuffled walk follows no order that insert_sorted could search, so the picture goes to the
  // end.
  const PathLess less = image_list.shuffled() ? nullptr : path_less(order);
  const Position position =
      less ? image_list.insert_sorted(std::move(path), less) : image_list.append(std::move(path));
  if (show_next) arrivals.push_back(position);
  return position;
}

bool Catalogue::join_images(std::vector<std::string> paths, Order order, bool show_next) {
  const bool was_empty = image_list.empty();
  for (std::string& path : paths) {
    // Paths added earlier in this loop are found too, so one given twice joins once. A removed
    // path is not found and joins again at a new position.
    if (image_list.find(path)) continue;
    add_image(std::move(path), order, show_next);
  }
  return was_empty && !image_list.empty();
}

void Catalogue::remove_image(const std::string& path, bool whole_folder) {
  while (auto position = image_list.find(path)) image_list.remove(*position);
  if (!whole_folder) return;
  // The separator keeps "/p/ab/x.jpg" in the list when the folder removed is "/p/a".
  const std::string prefix = path + G_DIR_SEPARATOR_S;
  for (Position position = 0; position < image_list.positions(); ++position)
    if (image_list.path(position).starts_with(prefix)) image_list.remove(position);
}

// Unlike clear_image_list, this leaves cursor and arrivals usable: paths can still be read, and
// take_arrival drops the removed positions.
void Catalogue::remove_all() {
  for (Position position = 0; position < image_list.positions(); ++position)
    image_list.remove(position);
}

std::optional<Position> Catalogue::take_arrival() {
  while (!arrivals.empty()) {
    const Position position = arrivals.front();
    arrivals.pop_front();
    if (!image_list.removed(position)) return position;
  }
  return std::nullopt;
}

}  // namespace vitrine
