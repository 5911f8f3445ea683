/*
 * Translates between the paths the show uses and the root-relative names that messages carry.
 * Going out, relative strips the root by text alone and mention adds size and time from the file
 * system. Coming in, resolve and inside append the name to the root, follow its links and check
 * that the result still lies below the real root. Both a refusal and a failed file system call
 * come back as none.
 */
#include "wall/shared_folder.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace vitrine::wall {

namespace {

// With a null buffer realpath allocates the result, which is why it is freed here. It fails when a
// component does not exist, so a missing file gives none.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Compares text only, so both paths must be spelt the same way: both resolved, or both as the show
// names them. The slash after the root is required: for /srv/wall, /srv/wall/a.jpg is below, but
// /srv/wallet/a.jpg and the root itself are not.
bool below(const std::string& path, const std::string& root) {
  // This root already ends in its slash, so the general test would look for a second one.
  if (root == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// Nanoseconds are cut, not rounded: 5 s and 1999 ns give 5000001. mention and resolve must both
// use this, since resolve compares the times for equality.
std::int64_t modified_us(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000 +
         static_cast<std::int64_t>(status.st_mtim.tv_nsec) / 1000;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

SharedFolder::SharedFolder(std::string root) : m_root(without_trailing_slashes(std::move(root))) {}

std::optional<std::string> SharedFolder::relative(const std::string& path) const {
  if (!below(path, m_root)) return std::nullopt;
  std::string rest = path.substr(m_root == "/" ? 1 : m_root.size() + 1);
  if (!relative_path_allowed(rest)) return std::nullopt;
  return rest;
}

std::optional<std::string> SharedFolder::real_root() const { return real_path(m_root); }

std::optional<FileMention> SharedFolder::mention(const std::string& path) const {
  std::optional<std::string> relative_path = relative(path);
  if (!relative_path) return std::nullopt;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileMention{std::move(*relative_path), static_cast<std::int64_t>(status.st_size),
                     modified_us(status)};
}

std::optional<std::string> SharedFolder::resolve(const FileMention& mention) const {
  if (!relative_path_allowed(mention.path)) return std::nullopt;
  const std::optional<std::string> root = real_root();
  if (!root) return std::nullopt;
  std::optional<std::string> file = real_path(m_root + "/" + mention.path);
  // The resolved file is compared with the resolved root, not m_root, because the root may itself
  // be reached through a link.
  if (!file || !below(*file, *root)) return std::nullopt;
  struct stat status {};
  if (::stat(file->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // A copy of the folder must therefore keep modification times to the microsecond, or its files
  // are refused.
  if (static_cast<std::int64_t>(status.st_size) != mention.size ||
      modified_us(status) != mention.modified_us)
    return std::nullopt;
  return file;
}

std::optional<std::string> SharedFolder::inside(const std::string& relative_path) const {
  const std::optional<std::string> root = real_root();
  if (!root) return std::nullopt;
  if (relative_path == ".") return m_root;
  if (!relative_path_allowed(relative_path)) return std::nullopt;
  const std::optional<std::string> found = real_path(m_root + "/" + relative_path);
  if (!found || !below(*found, *root)) return std::nullopt;
  struct stat status {};
  if (::stat(found->c_str(), &status) != 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
    return std::nullopt;
  // Named below the root as the root is named, so that the files the show reads there are
  // named to the other machines relative to it.
  return m_root + "/" + relative_path;
}

}  // namespace vitrine::wall
