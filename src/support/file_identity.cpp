// The platform's file metadata call lives here and nowhere else.
#include "support/file_identity.hpp"

#include <sys/stat.h>
#include <sys/types.h>

namespace vitrine {

#ifdef _WIN32

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return std::nullopt;
  // st_mtime counts whole seconds, so changes within one second give the same modified_ns here.
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino), info.st_size,
                      static_cast<std::int64_t>(info.st_mtime) * 1'000'000'000};
}

#else

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  // Whole seconds are scaled before the rest is added: 2 s and 5 ns give 2,000,000,005.
  // regular_file_identity builds its value the same way, so both identities of an unchanged file
  // compare equal.
  return FileIdentity{
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

#endif

}  // namespace vitrine
