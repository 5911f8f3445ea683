// The ordered list of picture files the show runs through, the cursor that
// marks the current file, and the name test that decides what is a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/picture_formats.hpp"

namespace vitrine {

class FolderTree;

enum class Direction { backward, forward };

// An index into an ImageList. A position names the same entry for as long as the list is
// not cleared: appending, inserting in walking order and removing never move an entry to
// another position, and clearing ends them all.
using Position = std::size_t;

// Tells whether path `a` walks before path `b`.
using PathLess = std::function<bool(const std::string& a, const std::string& b)>;

// One round of a shuffled walk. The round's own entries, those in the list when it began,
// walk in the order of their keys for `seed` (see shuffle_key), counted round from
// `origin`: from the entry whose key is `origin`, or the next above it, up to the largest
// key, then on from the smallest. Entries that join the list during the round walk after
// them, in the order they came. The seed and the names alone thus tell the order again.
struct ShuffleRound {
  std::uint64_t seed = 0;
  std::uint64_t origin = 0;
  // When the round began, in microseconds since the epoch by the wall clock: a file whose
  // status changed since has joined the folder during the round.
  std::int64_t began_us = 0;
  friend bool operator==(const ShuffleRound&, const ShuffleRound&) = default;
};

// The key of the entry called `name` (its path inside the folder read) in a round drawn
// with `seed`: a 64-bit mix of both, as good as random for each seed and the same every
// time for the same two.
std::uint64_t shuffle_key(std::uint64_t seed, std::string_view name);

// Picture file paths, duplicates kept, walked in an order of their own: the order they were
// added in, an order they were inserted into, or a shuffled one. Positions are handed out
// in the order entries arrive and never reused.
//
// Removing an entry leaves a tombstone: the position keeps its path, so whoever holds it
// (the cursor, a picture being decoded, a carried-over candidate) can still read it, but
// walking skips it and the list no longer counts it. A cursor on a removed entry thus
// steps on to the entry after it. Tombstones go when the list is cleared.
class ImageList {
 public:
  // Whether no entry is left to show.
  bool empty() const { return m_live == 0; }
  // The entries left to show.
  std::size_t size() const { return m_live; }
  // Every position handed out since the list was last cleared, removed ones included:
  // the valid positions are those below it.
  std::size_t positions() const { return m_paths.size(); }
  const std::string& path(Position position) const { return m_paths.at(position); }
  bool removed(Position position) const { return m_removed.at(position); }
  // The first and last entries left, in walking order; only on a non-empty list.
  Position first() const;
  Position last() const;
  // The entry left after or before `position` in walking order, none at either end.
  // `position` may be a removed one.
  std::optional<Position> next(Position position, Direction direction) const;

  // Adds `path` at the end of the walking order; returns its position.
  Position append(std::string path);
  // Adds `path` in walking order before the first entry that `less` puts after it, for a
  // list that walks in `less` order; returns its position.
  Position insert_sorted(std::string path, const PathLess& less);
  // Adds each of `paths` as insert_sorted would, one after the other, in one pass over the
  // list however many there are; returns their positions, in the order of `paths`.
  std::vector<Position> insert_sorted(std::vector<std::string> paths, const PathLess& less);
  // An entry left with exactly `path`, none when there is none.
  std::optional<Position> find(const std::string& path) const;
  // Removes the entry at `position`; a removed one stays removed.
  void remove(Position position);
  // Releases every path, forgets the folder and goes back to appending order.
  void clear();
  // The number of entries left that walk before `position`, which may be a removed one.
  // Counts them one by one.
  std::size_t entries_before(Position position) const;

  // The folder the paths were read from: each path is the folder joined with the entry's
  // name inside it (see name_in_folder). None is known until it is set.
  void set_folder(const std::string& folder);
  // The path of `position` inside the folder the list was read from ("trip/a.jpg"); the
  // whole path for a list of no folder, or a path outside it.
  std::string_view name_in_folder(Position position) const;
  // The path that `name` inside the list's folder has in the list; the reverse of
  // name_in_folder.
  std::string path_in_folder(std::string_view name) const;

  // Whether the list walks in a shuffled order, drawn anew on every wrap-around.
  bool shuffled() const { return m_shuffled; }
  // Begins a new round with a seed drawn from `random`: the entries left walk in the order
  // of their keys (ties by position), removed ones last. When `avoid_first` names a
  // position and the list holds more than one path, seeds are drawn until it does not come
  // first, so that a new round does not repeat the picture that ended the previous one.
  void shuffle(std::mt19937& random, std::optional<Position> avoid_first = std::nullopt);
  // The round being walked; only for a shuffled list.
  const ShuffleRound& round() const { return m_round; }
  // Whether `position` joined a shuffled list after its round began, and so walks after
  // the round's own entries.
  bool joined_round(Position position) const { return rank_of(position) >= m_round_own; }
  // The list walks as the shuffled round `round` would: the entries left in `order`, each
  // of them once, the first `own` of them the round's own and the rest joined during it;
  // removed entries go last.
  void walk_round(const ShuffleRound& round, const std::vector<Position>& order, std::size_t own);
  // Makes `position` the first one of the walking order of a shuffled list: the round goes
  // on from it in the order of its keys and comes round to those before it last.
  void walk_first(Position position);

 private:
  // A deque, so that a list that grows never moves the paths it holds.
  std::deque<std::string> m_paths;
  std::vector<bool> m_removed;
  std::size_t m_live = 0;
  // The positions in walking order, and each position's rank in it. Insertions move the
  // entries after them along the walk without telling each its new rank: a rank below
  // `m_ranked` is right, and the others are worked out again, all in one go, when next()
  // asks for one of them. A hundred thousand pictures joining a sorted list thus cost one
  // pass over it, not one each.
  std::vector<Position> m_walk;
  mutable std::vector<std::size_t> m_rank;
  mutable std::size_t m_ranked = 0;
  bool m_shuffled = false;
  ShuffleRound m_round;
  // How many ranks of the walk, from the first, are the round's own entries.
  std::size_t m_round_own = 0;
  // The folder's path as the paths begin with it, separator included; empty for none.
  std::string m_folder_prefix;
  // Adds `path` at a new position that the walk does not hold yet.
  Position add_path(std::string path);
  // The rank of `position` in the walk.
  std::size_t rank_of(Position position) const;
  // The rank at which `path` goes in a walk in `less` order: after every entry `less` does
  // not put after it. Looks from rank `from` on, where every entry before is known to go
  // before it, in steps that double.
  std::size_t place_of(const std::string& path, const PathLess& less, std::size_t from) const;
  // The positions left for each path.
  // A search tree rather than a hash table, which would stop to spread itself anew as the
  // list grows, for longer the longer the list.
  std::map<std::string, std::vector<Position>> m_index;
};

// How a folder is read into the list.
enum class Order { folder, name, natural, modified, shuffle };

struct ScanSettings {
  // folder: as the platform lists the folder; name: byte order of the file names;
  // natural: numbers by value, letter case ignored; modified: oldest first; shuffle:
  // folder order, walked shuffled.
  Order order = Order::folder;
  // Sub-folders too, depth first, each folder in `order`, never out of the folder read: a
  // symbolic link counts only when it leads inside that folder (see FolderTree), and a
  // folder reached again through links is read once.
  bool recursive = false;
  // The formats whose names are pictures.
  FormatSet formats = FormatSet::standard();
};

// Natural order of two file names: digit runs compare by value, letters without regard to
// ASCII case; names equal that way fall back to byte order.
bool natural_less(std::string_view a, std::string_view b);

// How paths of one folder tree compare in `order`, folder by folder from the top, the way
// a scan lists them: none for the orders new pictures join at the end of (folder,
// modified: a new file is the newest, shuffle).
PathLess path_less(Order order);

// True when the text after the last '.' of `path` names one of `formats`
// (format_of_extension): by default jpg, jpeg or png in any ASCII letter case. Only the
// name is looked at, never the file.
bool is_image_name(std::string_view path, FormatSet formats = FormatSet::standard());
// The format the text after the last '.' of `path` names, whichever formats are asked for;
// none when it names none.
std::optional<PictureFormat> format_of_name(std::string_view path);

// Told of each folder just before its entries are read, on the thread that reads.
using EnteringFolder = std::function<void(const std::string& folder)>;

// Reads `folder`, and with `settings.recursive` its sub-folders depth first, each folder's
// entries in `settings.order` (shuffle: folder order): calls `entering` (when given) with
// each folder before reading it, and `picture` with each picture name joined to its
// folder, in walking order. With sub-folders, links that lead out of `folder` are passed
// over and a folder reached again is read once; a folder that cannot be read gives
// nothing. The one place the program reads folders.
void walk_folder(const std::string& folder, const ScanSettings& settings,
                 const EnteringFolder& entering,
                 const std::function<void(std::string path)>& picture);
// The same for `folder` inside the tree being read, `tree`: links count only when they
// lead inside the tree's root, and the folders the tree entered before are not read again.
void walk_folder(const std::string& folder, const ScanSettings& settings, FolderTree& tree,
                 const EnteringFolder& entering,
                 const std::function<void(std::string path)>& picture);

// The picture names of `folder` in the order the platform reads them, each joined to
// the folder as given. A folder that cannot be read gives an empty list.
ImageList scan_folder(const std::string& folder);

// The picture names of `folder` (and of its sub-folders, when `settings` ask) in the order
// `settings` name; shuffle leaves the list in folder order, for the Catalogue to shuffle.
// The list knows `folder` as the one it was read from. `entering` as for walk_folder.
ImageList scan_folder(const std::string& folder, const ScanSettings& settings,
                      const EnteringFolder& entering = {});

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

  // Adds `path` where `order` puts it: in place for a sorted order, else at the end.
  // With `show_next` it also waits in `arrivals` to be shown by the next step.
  Position add_image(std::string path, Order order, bool show_next);
  // Pictures that arrived in the followed folder: each one not in the list yet is added
  // as add_image does. Returns whether the list was empty and is not any more.
  bool join_images(std::vector<std::string> paths, Order order, bool show_next);
  // Removes every entry with `path`, and with `whole_folder` every entry inside the folder
  // `path` as well. Positions stay valid (see ImageList); the cursor stays where it is.
  void remove_image(const std::string& path, bool whole_folder);
  // Removes every entry: the list is empty, positions stay valid, the cursor stays.
  void remove_all();

  // Pictures that joined the list and wait to be shown at the next steps, oldest first,
  // each shown once, whatever the cursor; the cursor does not move for them.
  std::deque<Position> arrivals;
  // The oldest waiting arrival that is still in the list, taken from `arrivals`; none when
  // no arrival waits.
  std::optional<Position> take_arrival();

  // The path at the cursor, or none.
  const std::string* cursor_path() const { return cursor ? &image_list.path(*cursor) : nullptr; }
};

}  // namespace vitrine
