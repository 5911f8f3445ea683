// Storage that stops answering, for tests: a folder shown through hang_fs (tests/fuse/), on
// which reads of files named "hang" never return, files named "slow" read slowly and
// nothing inside a folder named "stuck" can be looked up.
//
// A process waiting on such a request cannot be ended until the file system's daemon is
// gone: killed, it stays in the kernel until the request is answered. So the programs that
// read from the mount are kept by the mount itself, and ended only after its daemon is
// killed; tearing down then never hangs, whatever a reader is stuck on.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "x_support.hpp"

namespace vitrine::display_test {

class HungMount {
 public:
  // Mounts `backing`, read-only, on a new folder under the test work folder and waits until
  // the mount answers. Mounts of an earlier run whose daemon is gone (a test killed on
  // timeout) are taken away first. Throws std::runtime_error when the mount does not come
  // up within ten seconds.
  explicit HungMount(const std::filesystem::path& backing);
  // Kills the daemon, ends the readers kept, unmounts lazily and removes the folder.
  ~HungMount();
  HungMount(const HungMount&) = delete;
  HungMount& operator=(const HungMount&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

  // Makes a reader of the mount (a ProgramRun, a RunningShow, ...) from `args` and keeps it
  // until the mount is torn down, where it is destroyed after the daemon is killed. The
  // reference stays valid until then.
  template <typename Reader, typename... Args>
  Reader& keep(Args&&... args) {
    auto reader = std::make_shared<Reader>(std::forward<Args>(args)...);
    m_readers.push_back(reader);
    return *reader;
  }

  // The requests that hang so far, oldest first, as the daemon reports them: "read /PATH"
  // or "lookup /PATH", paths from the mount's root. None of them ever returns.
  std::vector<std::string> hanging() const;

  // Kills the daemon (SIGKILL) and waits for it: every request waiting on the mount fails
  // at once, and so does every later one. The mount stays until the destructor.
  void cut();

 private:
  std::filesystem::path m_path;
  std::unique_ptr<ProgramRun> m_daemon;
  std::vector<std::shared_ptr<void>> m_readers;
};

}  // namespace vitrine::display_test
