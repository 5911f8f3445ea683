// The folder every machine of a wall shows (a network share, or a copy kept in step), and
// what a message may name in it: files by their path relative to it, never anything outside.
#pragma once

#include <optional>
#include <string>

#include "wall/messages.hpp"

namespace vitrine::wall {

class SharedFolder {
 public:
  // `root`: the folder the wall was started on, an absolute path.
  explicit SharedFolder(std::string root);

  const std::string& root() const { return m_root; }
  // `path`, as the show names a file, relative to the root; none when it is not below it.
  // Reads nothing.
  std::optional<std::string> relative(const std::string& path) const;

  // The rest read the file system, and may wait as long as it does: not on the event loop.

  // What a message says of the file at `path`; none when it is not below the root or
  // cannot be read.
  std::optional<FileMention> mention(const std::string& path) const;
  // The file `mention` names, as a path with no symbolic link left in it, when it is a
  // regular file below the root (also after following links) of the size and modification
  // time the mention gives; none otherwise.
  std::optional<std::string> resolve(const FileMention& mention) const;
  // The folder or regular file `relative` names below the root ("." for the root itself),
  // spelt from the root, when it stays below the root with links followed; none otherwise.
  std::optional<std::string> inside(const std::string& relative) const;

 private:
  // The root with its links resolved, or none when it cannot be.
  std::optional<std::string> real_root() const;

  std::string m_root;
};

}  // namespace vitrine::wall
