// The ordered list of picture files the show runs through, the cursor that
// marks the current file, and the name test that decides what is a picture.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrine {

enum class Direction { backward, forward };

// An index into an ImageList. Appending keeps every position valid; clearing ends them all.
using Position = std::size_t;

// Picture file paths in the order they were appended: never sorted, duplicates kept.
class ImageList {
 public:
  bool empty() const { return m_paths.empty(); }
  std::size_t size() const { return m_paths.size(); }
  const std::string& path(Position position) const { return m_paths.at(position); }
  Position first() const { return 0; }
  Position last() const { return m_paths.size() - 1; }  // only on a non-empty list

  void append(std::string path) { m_paths.push_back(std::move(path)); }
  void clear() { m_paths.clear(); }

 private:
  std::vector<std::string> m_paths;
};

// True when the text after the last '.' of `path` is jpg, jpeg or png in any ASCII
// letter case. Only the name is looked at, never the file.
bool is_image_name(std::string_view path);

// The picture names of `folder` in the order the platform reads them, each joined to
// the folder as given. A folder that cannot be read gives an empty list.
ImageList scan_folder(const std::string& folder);

// The neighbour of `position` in `direction`, wrapping from one end to the other.
// `position` must designate an entry of the non-empty `list`.
Position step_position(const ImageList& list, Position position, Direction direction);

// The list with its cursor: the current file, or none before the first advance.
struct Catalogue {
  ImageList image_list;
  std::optional<Position> cursor;

  // Moves the cursor one file in `direction`; from none it goes to the first file
  // in either direction. Returns the new cursor, none only for an empty list.
  std::optional<Position> step_cursor(Direction direction);

  // Releases every path; the list is empty and the cursor none.
  void clear_image_list();

  // Adds `path` after the last entry.
  void append_image(std::string path) { image_list.append(std::move(path)); }

  // The path at the cursor, or none.
  const std::string* cursor_path() const { return cursor ? &image_list.path(*cursor) : nullptr; }
};

}  // namespace vitrine
