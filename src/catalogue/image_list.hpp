// The ordered list of picture files the show runs through, the cursor that
// marks the current file, and the name test that decides what is a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vitrine {

enum class Direction { backward, forward };

// An index into an ImageList. Appending keeps every position valid; clearing ends them all.
using Position = std::size_t;

// Picture file paths in the order they were appended, duplicates kept. The show walks
// them in that order, or in a shuffled one: a position names the same path whatever the
// walking order, so shuffling anew never moves a path to another position.
class ImageList {
 public:
  bool empty() const { return m_paths.empty(); }
  std::size_t size() const { return m_paths.size(); }
  const std::string& path(Position position) const { return m_paths.at(position); }
  // The first and last positions in walking order; only on a non-empty list.
  Position first() const { return m_walk.empty() ? 0 : m_walk.front(); }
  Position last() const { return m_walk.empty() ? m_paths.size() - 1 : m_walk.back(); }
  // The position after or before `position` in walking order, none at either end.
  std::optional<Position> next(Position position, Direction direction) const;

  void append(std::string path);
  // Releases every path and goes back to appending order.
  void clear();

  // Whether the list walks in a shuffled order, drawn anew on every wrap-around.
  bool shuffled() const { return !m_walk.empty(); }
  // Draws a new walking order with `random` (Fisher–Yates). When `avoid_first` names a
  // position and the list holds more than one path, it does not come first, so that a
  // new round does not repeat the picture that ended the previous one.
  void shuffle(std::mt19937& random, std::optional<Position> avoid_first = std::nullopt);
  // Makes `position` the first one of the walking order, keeping the others' order.
  void walk_first(Position position);

 private:
  std::vector<std::string> m_paths;
  // Shuffled: the positions in walking order and each position's rank in it; both empty
  // when the list walks in appending order.
  std::vector<Position> m_walk;
  std::vector<std::size_t> m_rank;
};

// How a folder is read into the list.
enum class Order { folder, name, natural, modified, shuffle };

struct ScanSettings {
  // folder: as the platform lists the folder; name: byte order of the file names;
  // natural: numbers by value, letter case ignored; modified: oldest first; shuffle:
  // folder order, walked shuffled.
  Order order = Order::folder;
  // Sub-folders too, depth first, each folder in `order`; a folder reached again through
  // symbolic links is read once.
  bool recursive = false;
};

// Natural order of two file names: digit runs compare by value, letters without regard to
// ASCII case; names equal that way fall back to byte order.
bool natural_less(std::string_view a, std::string_view b);

// True when the text after the last '.' of `path` is jpg, jpeg or png in any ASCII
// letter case. Only the name is looked at, never the file.
bool is_image_name(std::string_view path);

// The picture names of `folder` in the order the platform reads them, each joined to
// the folder as given. A folder that cannot be read gives an empty list.
ImageList scan_folder(const std::string& folder);

// The picture names of `folder` (and of its sub-folders, when `settings` ask) in the order
// `settings` name; shuffle leaves the list in folder order, for the Catalogue to shuffle.
ImageList scan_folder(const std::string& folder, const ScanSettings& settings);

// The neighbour of `position` in `direction`, wrapping from one end to the other.
// `position` must designate an entry of the non-empty `list`.
Position step_position(const ImageList& list, Position position, Direction direction);

// The list with its cursor: the current file, or none before the first advance.
struct Catalogue {
  ImageList image_list;
  std::optional<Position> cursor;
  // Draws the shuffled orders; seeded at random unless a caller seeds it.
  std::mt19937 random{std::random_device{}()};

  // Moves the cursor one file in `direction`; from none it goes to the first file
  // in either direction. Returns the new cursor, none only for an empty list. A shuffled
  // list that wraps around is shuffled anew first, so every round is a new order.
  std::optional<Position> step_cursor(Direction direction);

  // Releases every path; the list is empty and the cursor none.
  void clear_image_list();

  // Adds `path` after the last entry.
  void append_image(std::string path) { image_list.append(std::move(path)); }

  // The path at the cursor, or none.
  const std::string* cursor_path() const { return cursor ? &image_list.path(*cursor) : nullptr; }
};

}  // namespace vitrine
