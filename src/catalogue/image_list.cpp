/*
 * Reads a folder into a list of pictures and keeps that list while pictures join, leave and are
 * stepped through. ImageList gives a path a position that stays its own until clear(): removal
 * only marks it, while m_walk holds the positions in the order they are shown. m_rank leads back
 * from a position to its place in m_walk and is brought up to date only when asked for.
 * walk_folder() supplies the paths; path_less() orders whole paths the same way, so that later
 * arrivals land where a scan by name would put them. Catalogue adds the cursor and the queue of
 * arrivals.
 */
#include "catalogue/image_list.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "catalogue/folder_tree.hpp"
#include "support/file_identity.hpp"
#include "support/gref.hpp"
#include "support/printable.hpp"

namespace vitrine {

std::optional<PictureFormat> format_of_name(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return format_of_extension(path.substr(dot + 1));
}

bool is_image_name(std::string_view path, FormatSet formats) {
  const std::optional<PictureFormat> format = format_of_name(path);
  return format && formats.has(*format);
}

namespace {

// A rank that is never right: that of a position not in the walk yet.
constexpr std::size_t unranked = static_cast<std::size_t>(-1);

// SplitMix64's finaliser: every bit of the result depends on every bit of `value`.
std::uint64_t mixed(std::uint64_t value) {
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9u;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebu;
  value ^= value >> 31;
  return value;
}

// A seed of 64 bits from a generator of 32.
std::uint64_t draw_seed(std::mt19937& random) {
  // Drawn in its own statement because C++ does not fix which operand of | is evaluated first, and
  // the seed would depend on it.
  const std::uint64_t high = random();
  return high << 32 | random();
}

// How many times a round draws its seed again so as not to begin with the picture that
// ended the last one; each draw fails with the odds of one in the number of pictures.
constexpr int seed_draws = 32;

}  // namespace

// The key depends on the seed and the name alone, not on the position, so walk_first() can work it
// out again later.
std::uint64_t shuffle_key(std::uint64_t seed, std::string_view name) {
  // FNV-1a over the name from a state the seed decides, then mixed once more.
  std::uint64_t hash = mixed(seed + 0x9e3779b97f4a7c15u);
  for (const char byte : name) {
    // Without the cast, bytes from 0x80 up would be sign-extended where char is signed and give
    // other keys there.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return mixed(hash);
}

// Gives 0 also when no entry is left, as last() does, so callers rule out an empty list first.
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

std::size_t ImageList::rank_of(Position position) const {
  // A stored rank below m_ranked is right; any other may be out of date. After an insertion at
  // rank 2, m_ranked is at most 2, so the entry that stood there, still stored as 2, fails this
  // test and gets its new rank 3. The rest of the walk is renumbered with it, so many lookups
  // after one change cost one pass.
  if (m_rank.at(position) >= m_ranked) {
    for (std::size_t rank = m_ranked; rank < m_walk.size(); ++rank) m_rank[m_walk[rank]] = rank;
    m_ranked = m_walk.size();
  }
  return m_rank[position];
}

// Works from a removed entry too, since it keeps its place in the walk: a cursor on a picture that
// has left still finds its neighbours.
std::optional<Position> ImageList::next(Position position, Direction direction) const {
  std::size_t rank = rank_of(position);
  if (direction == Direction::forward) {
    while (++rank < m_walk.size())
      if (!m_removed[m_walk[rank]]) return m_walk[rank];
    return std::nullopt;
  }
  while (rank-- > 0)
    if (!m_removed[m_walk[rank]]) return m_walk[rank];
  return std::nullopt;
}

// Leaves the new position out of m_walk; the caller has to put it there, or walking never meets
// it.
Position ImageList::add_path(std::string path) {
  const Position position = m_paths.size();
  m_index[path].push_back(position);
  m_paths.push_back(std::move(path));
  m_removed.push_back(false);
  ++m_live;
  m_rank.push_back(unranked);
  return position;
}

Position ImageList::append(std::string path) {
  const Position position = add_path(std::move(path));
  m_rank[position] = m_walk.size();
  // The new rank counts as right only if all those before it do; otherwise rank_of() writes it
  // again with them.
  if (m_ranked == m_walk.size()) ++m_ranked;
  m_walk.push_back(position);
  return position;
}

// Finds the rank at which `path` goes in, behind entries equal to it. The walk has to be in `less`
// order and the place must not lie before `from`. Doubling strides narrow it down first: from 0
// they try entries 0, 2 and 6, and if 6 is the first that belongs after `path`, the binary search
// picks a rank from 3 to 6. A place near `from` is thus found in few comparisons.
std::size_t ImageList::place_of(const std::string& path, const PathLess& less,
                                std::size_t from) const {
  const auto after = [this, &less](const std::string& wanted, Position each) {
    return less(wanted, m_paths[each]);
  };
  const std::size_t size = m_walk.size();
  // Pictures that arrive mostly go last, as new names of a camera or a date do.
  if (size == 0 || !after(path, m_walk.back())) return size;
  std::size_t low = from;
  std::size_t step = 1;
  while (low + step <= size && !after(path, m_walk[low + step - 1])) {
    low += step;
    step *= 2;
  }
  const std::size_t high = std::min(low + step - 1, size);
  const auto begin = m_walk.begin();
  return static_cast<std::size_t>(std::upper_bound(begin + static_cast<std::ptrdiff_t>(low),
                                                   begin + static_cast<std::ptrdiff_t>(high), path,
                                                   after) -
                                  begin);
}

Position ImageList::insert_sorted(std::string path, const PathLess& less) {
  // Removed entries keep their paths, so the whole walk stays in order.
  const std::size_t rank = place_of(path, less, 0);
  // Only now may the path be moved away, as the search above still needed it.
  const Position position = add_path(std::move(path));
  m_walk.insert(m_walk.begin() + static_cast<std::ptrdiff_t>(rank), position);
  m_ranked = std::min(m_ranked, rank);
  return position;
}

// Returns the positions in the order of `paths`, not sorted. The walk stays untouched until all
// places are known, so the places are ranks in the old walk, and newcomers may share one.
std::vector<Position> ImageList::insert_sorted(std::vector<std::string> paths,
                                               const PathLess& less) {
  std::vector<Position> positions;
  positions.reserve(paths.size());
  for (std::string& path : paths) positions.push_back(add_path(std::move(path)));
  if (positions.empty()) return positions;
  // In `less` order, those `less` finds equal in their own order, as one after the other
  // would go; then each one's place is looked for from the one before's on.
  std::vector<Position> joining = positions;
  std::stable_sort(joining.begin(), joining.end(),
                   [this, &less](Position a, Position b) { return less(m_paths[a], m_paths[b]); });
  std::vector<std::size_t> ranks;
  ranks.reserve(joining.size());
  std::size_t from = 0;
  for (Position position : joining) {
    from = place_of(m_paths[position], less, from);
    ranks.push_back(from);
  }
  // The walk is built anew from the first place on, the entries between two places moved
  // along in one go.
  const auto first = static_cast<std::ptrdiff_t>(ranks.front());
  const std::vector<Position> moved(m_walk.begin() + first, m_walk.end());
  m_walk.resize(ranks.front());
  m_walk.reserve(m_walk.size() + moved.size() + joining.size());
  auto next = moved.begin();
  // With a, c, e in the walk and b, d joining, the places are 1 and 2. The walk was cut to a, and
  // `moved` holds c and e; the loop adds b, then c and d, and e follows after it.
  for (std::size_t index = 0; index < joining.size(); ++index) {
    const auto until = moved.begin() + (static_cast<std::ptrdiff_t>(ranks[index]) - first);
    m_walk.insert(m_walk.end(), next, until);
    next = until;
    m_walk.push_back(joining[index]);
  }
  m_walk.insert(m_walk.end(), next, moved.end());
  m_ranked = std::min(m_ranked, ranks.front());
  return positions;
}

// When a path was added several times, this is the earliest entry not removed.
std::optional<Position> ImageList::find(const std::string& path) const {
  const auto found = m_index.find(path);
  if (found == m_index.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

// The entry keeps its path and its place in the walk, so other positions and ranks stay valid. The
// early return keeps m_live from falling twice, and past it the path is sure to be in m_index.
void ImageList::remove(Position position) {
  if (m_removed.at(position)) return;
  m_removed[position] = true;
  --m_live;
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
  m_ranked = 0;
  m_shuffled = false;
  m_round = {};
  m_round_own = 0;
  m_folder_prefix.clear();
  m_index.clear();
}

std::size_t ImageList::entries_before(Position position) const {
  const std::size_t rank = rank_of(position);
  std::size_t count = 0;
  for (std::size_t each = 0; each < rank; ++each) count += m_removed[m_walk[each]] ? 0 : 1;
  return count;
}

void ImageList::set_folder(const std::string& folder) {
  // Spelled as the folder's reading joins it to its entries' names.
  GCharPtr joined(g_build_filename(folder.c_str(), "_", nullptr));
  // Both "/photos" and "/photos/" give "/photos/_" here, so dropping the last character leaves
  // exactly one separator at the end.
  m_folder_prefix = joined.get();
  m_folder_prefix.pop_back();
}

std::string_view ImageList::name_in_folder(Position position) const {
  std::string_view path = m_paths.at(position);
  if (!m_folder_prefix.empty() && path.size() > m_folder_prefix.size() &&
      path.starts_with(m_folder_prefix))
    path.remove_prefix(m_folder_prefix.size());
  return path;
}

std::string ImageList::path_in_folder(std::string_view name) const {
  return m_folder_prefix + std::string(name);
}

// Takes up an order worked out elsewhere. `order` has to hold each entry still in the list once
// and no removed one; the removed go behind it so that they have ranks too, and capping `own`
// keeps them out of the round.
void ImageList::walk_round(const ShuffleRound& round, const std::vector<Position>& order,
                           std::size_t own) {
  m_walk = order;
  for (Position position = 0; position < m_paths.size(); ++position)
    if (m_removed[position]) m_walk.push_back(position);
  m_ranked = 0;
  m_round = round;
  m_round_own = std::min(own, order.size());
  m_shuffled = true;
}

void ImageList::shuffle(std::mt19937& random, std::optional<Position> avoid_first) {
  // The entries left walk in the order of their keys; removed ones go to the end, where
  // walking skips them.
  struct Keyed {
    std::uint64_t key;
    Position position;
    bool operator<(const Keyed& other) const {
      return key != other.key ? key < other.key : position < other.position;
    }
  };
  std::vector<Keyed> live;
  std::vector<Position> gone;
  for (Position position = 0; position < m_paths.size(); ++position) {
    if (m_removed[position]) {
      gone.push_back(position);
    } else {
      live.push_back({0, position});
    }
  }
  std::uint64_t seed = 0;
  // A try looks only for the smallest key; sorting waits until a seed is settled. With two
  // pictures a draw fails half the time, so all 32 fail about once in four billion rounds, and the
  // last seed is then used as it is.
  for (int draw = 0; draw < seed_draws; ++draw) {
    seed = draw_seed(random);
    for (Keyed& each : live) each.key = shuffle_key(seed, name_in_folder(each.position));
    if (!avoid_first || live.size() < 2) break;
    if (std::min_element(live.begin(), live.end())->position != *avoid_first) break;
  }
  std::sort(live.begin(), live.end());
  m_walk.clear();
  for (const Keyed& each : live) m_walk.push_back(each.position);
  m_walk.insert(m_walk.end(), gone.begin(), gone.end());
  for (std::size_t rank = 0; rank < m_walk.size(); ++rank) m_rank[m_walk[rank]] = rank;
  m_ranked = m_walk.size();
  m_round = {seed, 0, g_get_real_time()};
  m_round_own = m_walk.size();
  m_shuffled = true;
}

void ImageList::walk_first(Position position) {
  if (!m_shuffled) return;
  const std::size_t rank = rank_of(position);
  const auto begin = m_walk.begin();
  // With A B C D in the round and X added later, choosing C gives C D A B X; the origin records
  // the key the round now starts from.
  if (rank < m_round_own) {
    // Round the round's own entries, so that they still walk in their keys' order from it.
    std::rotate(begin, begin + static_cast<std::ptrdiff_t>(rank),
                begin + static_cast<std::ptrdiff_t>(m_round_own));
    m_round.origin = shuffle_key(m_round.seed, name_in_folder(position));
  } else {
    // An entry added after the round was drawn moves to the front alone: A B X Y with Y chosen
    // becomes Y A B X, and the round's own count goes from 2 to 3.
    std::rotate(begin, begin + static_cast<std::ptrdiff_t>(rank),
                begin + static_cast<std::ptrdiff_t>(rank) + 1);
    ++m_round_own;
  }
  m_ranked = 0;
}

// Puts "img2" before "img10". Digit runs are compared as text, by length and then digit by digit,
// so long numbers cannot overflow. Case is ignored for ASCII letters only.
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
      // Leading zeros are skipped but the last digit stays, so "000" compares as "0".
      std::size_t a_start = i;
      std::size_t b_start = j;
      while (a_start + 1 < a_end && a[a_start] == '0') ++a_start;
      while (b_start + 1 < b_end && b[b_start] == '0') ++b_start;
      const std::string_view a_run = a.substr(a_start, a_end - a_start);
      const std::string_view b_run = b.substr(b_start, b_end - b_start);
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
  // At least one string is used up here, and it goes first: "a" before "a1". If both are, only
  // case or leading zeros can differ, and plain comparison settles that: "007" before "7".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

// Empty for orders that paths alone cannot decide; callers test for that and append instead.
PathLess path_less(Order order) {
  if (order != Order::name && order != Order::natural) return nullptr;
  const bool natural = order == Order::natural;
  return [natural](const std::string& a, const std::string& b) {
    // Name by name from the top; a file and a sub-folder of one folder compare by name
    // as the scan sorts them, and everything inside a sub-folder stays together.
    std::size_t i = 0;
    std::size_t j = 0;
    // As plain text "a-b" would come before "a/z", because '-' sorts before '/'. Here the name "a"
    // meets "a-b" and is less, so the whole folder "a" goes first.
    while (i <= a.size() && j <= b.size()) {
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
      for (Entry& entry : entries) {
        // An entry whose identity cannot be read keeps the time 0 and sorts among the oldest.
        if (auto identity = file_identity(entry.path)) entry.modified_ns = identity->modified_ns;
      }
      std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified_ns != b.modified_ns) return a.modified_ns < b.modified_ns;
        return a.name < b.name;
      });
      return;
  }
}

// Goes depth first, so a sub-folder's pictures come where its name or time sorts among its
// siblings. A folder that cannot be read adds nothing, and the walk goes on.
void walk_into(const std::string& folder, const ScanSettings& settings, FolderTree& tree,
               const EnteringFolder& entering,
               const std::function<void(std::string path)>& picture) {
  if (!tree.enter(folder)) return;
  // Comes before the listing, so that following changes can start first; a file made between the
  // two would otherwise be missed.
  if (entering) entering(folder);
  std::string problem;
  std::optional<std::vector<ListedEntry>> listing = list_folder(folder, problem);
  if (!listing) {
    // The show says only that there are no pictures; why is for whoever debugs it.
    g_debug("Cannot read the folder %s: %s", folder.c_str(), problem.c_str());
    return;
  }
  std::vector<Entry> entries;
  for (const ListedEntry& listed : *listing) {
    const char* name = listed.name.c_str();
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (!settings.recursive) {
      // One folder alone: every picture name counts, wherever a link of that name leads.
      if (is_image_name(name, settings.formats)) entries.push_back({name, path.get(), false, 0});
      continue;
    }
    // A file of another name is passed over unlooked at.
    if (listed.kind == Listed::file && !is_image_name(name, settings.formats)) continue;
    switch (tree.reach(path.get(), listed.kind)) {
      case Reach::folder:
        entries.push_back({name, path.get(), true, 0});
        break;
      case Reach::file:
        // Tested again because only entries listed as files were sifted above; others may turn out
        // to be files here.
        if (is_image_name(name, settings.formats)) entries.push_back({name, path.get(), false, 0});
        break;
      case Reach::outside:
        g_debug("Not following %s: it leads out of the folder shown",
                printable_name(path.get()).c_str());
        break;
      case Reach::nothing:
        break;
    }
  }
  // Freed before going deeper, or each level of the tree would hold its listing until the walk
  // returned.
  listing.reset();
  sort_entries(entries, settings.order);
  for (Entry& entry : entries) {
    if (entry.is_folder) {
      walk_into(entry.path, settings, tree, entering, picture);
    } else {
      picture(std::move(entry.path));
    }
  }
}

}  // namespace

void walk_folder(const std::string& folder, const ScanSettings& settings,
                 const EnteringFolder& entering,
                 const std::function<void(std::string path)>& picture) {
  FolderTree tree(folder);
  walk_folder(folder, settings, tree, entering, picture);
}

void walk_folder(const std::string& folder, const ScanSettings& settings, FolderTree& tree,
                 const EnteringFolder& entering,
                 const std::function<void(std::string path)>& picture) {
  walk_into(folder, settings, tree, entering, picture);
}

ImageList scan_folder(const std::string& folder) {
  return scan_folder(folder, ScanSettings{});
}

// The list comes back unshuffled even for Order::shuffle, and empty, without an error, when the
// folder cannot be read.
ImageList scan_folder(const std::string& folder, const ScanSettings& settings,
                      const EnteringFolder& entering) {
  ImageList list;
  list.set_folder(folder);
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
    // Handing over the cursor lets shuffle() avoid opening the new round with the picture just
    // shown.
    image_list.shuffle(random, cursor);
    cursor = direction == Direction::forward ? image_list.first() : image_list.last();
    return cursor;
  }
  cursor = step_position(image_list, *cursor, direction);
  return cursor;
}

// The cursor and the arrivals hold positions, which start from 0 again after clear(), so they go
// with it.
void Catalogue::clear_image_list() {
  image_list.clear();
  cursor.reset();
  arrivals.clear();
}

// A shuffled walk is not in path order, so no place can be searched for in it and the picture goes
// last. Unlike join_images(), this does not look for duplicates.
Position Catalogue::add_image(std::string path, Order order, bool show_next) {
  const PathLess less = image_list.shuffled() ? nullptr : path_less(order);
  const Position position =
      less ? image_list.insert_sorted(std::move(path), less) : image_list.append(std::move(path));
  if (show_next) arrivals.push_back(position);
  return position;
}

// Gives true only when the list was empty before and no longer is. A path removed earlier counts
// as new.
bool Catalogue::join_images(std::vector<std::string> paths, Order order, bool show_next) {
  const bool was_empty = image_list.empty();
  // Those not in the list yet, each once.
  std::vector<std::string> joining;
  {
    // These views point into `paths`, so no string may be moved out until all are checked; hence
    // two loops.
    std::unordered_set<std::string_view> seen;
    std::vector<bool> new_ones;
    new_ones.reserve(paths.size());
    for (const std::string& path : paths)
      new_ones.push_back(!image_list.find(path) && seen.insert(path).second);
    for (std::size_t index = 0; index < paths.size(); ++index)
      if (new_ones[index]) joining.push_back(std::move(paths[index]));
  }
  const PathLess less = image_list.shuffled() ? nullptr : path_less(order);
  if (less) {
    // One pass over the list for the whole batch rather than one for each picture.
    for (Position position : image_list.insert_sorted(std::move(joining), less))
      if (show_next) arrivals.push_back(position);
  } else {
    for (std::string& path : joining) {
      const Position position = image_list.append(std::move(path));
      if (show_next) arrivals.push_back(position);
    }
  }
  return was_empty && !image_list.empty();
}

// A path may be in the list several times; each removal takes one out of the index, so the loop
// ends.
void Catalogue::remove_image(const std::string& path, bool whole_folder) {
  while (auto position = image_list.find(path)) image_list.remove(*position);
  if (!whole_folder) return;
  // The separator keeps "/a/bc.png" in the list when the folder "/a/b" leaves.
  const std::string prefix = path + G_DIR_SEPARATOR_S;
  for (Position position = 0; position < image_list.positions(); ++position)
    if (image_list.path(position).starts_with(prefix)) image_list.remove(position);
}

// Unlike clear_image_list(), this keeps the positions, so the cursor and waiting arrivals still
// refer to their own entries.
void Catalogue::remove_all() {
  for (Position position = 0; position < image_list.positions(); ++position)
    image_list.remove(position);
}

std::optional<Position> Catalogue::take_arrival() {
  while (!arrivals.empty()) {
    const Position position = arrivals.front();
    arrivals.pop_front();
    // A picture may have been removed while it waited; it is dropped and the next one tried.
    if (!image_list.removed(position)) return position;
  }
  return std::nullopt;
}

}  // namespace vitrine
