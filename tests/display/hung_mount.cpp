/*
 * Runs a hang_fs daemon on a fresh folder and clears up after it. The constructor first removes
 * mounts left by dead daemons, then starts its own and waits for the folder's device number to
 * change. Teardown keeps a fixed order: daemon killed, readers destroyed, mount detached, folder
 * removed.
 */
#include "hung_mount.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "show_fixture.hpp"

namespace vitrine::display_test {

namespace {

using namespace std::chrono_literals;

void unmount(const std::filesystem::path& path) {
  if (umount2(path.c_str(), MNT_DETACH) == 0 || errno == EINVAL) return;  // EINVAL: not mounted
  // Without the right to unmount, the helper that mounted it for this user does it.
  ProgramRun fusermount("fusermount3", {"-u", "-z", path.string()});
  // Callers remove the folder next, which fails while it is still a mount point, so the helper has
  // to finish first.
  fusermount.wait_exit();
}

// Takes away the mounts left under `folder` by runs whose daemon is gone: a test killed on
// timeout takes its daemon with it, but not the mount.
void remove_dead_mounts(const std::filesystem::path& folder) {
  for (const std::filesystem::path& mount : mounts_of_type("fuse.hang_fs")) {
    const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), mount.begin());
    struct stat attributes {};
    // A stat that succeeds means a daemon still answers, so mounts of other live runs stay.
    if (end != folder.end() || stat(mount.c_str(), &attributes) == 0) continue;
    if (errno != ENOTCONN && errno != ECONNABORTED) continue;
    unmount(mount);
    std::error_code error;
    std::filesystem::remove(mount, error);
  }
}

dev_t device_of(const std::filesystem::path& path) {
  struct stat attributes {};
  return stat(path.c_str(), &attributes) == 0 ? attributes.st_dev : 0;
}

}  // namespace

HungMount::HungMount(const std::filesystem::path& backing) {
  const std::filesystem::path workdir = test_workdir();
  remove_dead_mounts(std::filesystem::canonical(workdir));
  std::string folder = (workdir / "hung-mount-XXXXXX").string();
  if (!mkdtemp(folder.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  m_path = folder;
  try {
    m_daemon = std::make_unique<ProgramRun>(
        HANG_FS_PATH, std::vector<std::string>{backing.string(), m_path.string()});
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder is removed here.
    std::filesystem::remove(m_path);
    throw;
  }
  const dev_t outside = device_of(workdir);
  // A mounted file system has its own device number, unlike a plain subfolder of the work folder.
  // A daemon that exits ends the wait early, hence the second check below.
  const bool mounted =
      wait_until([&] { return !m_daemon->running() || device_of(m_path) != outside; }, 10s, 20ms);
  if (!mounted || !m_daemon->running()) {
    const std::string said = m_daemon->stderr_text();
    cut();
    unmount(m_path);
    std::error_code error;
    std::filesystem::remove(m_path, error);
    throw std::runtime_error("hang_fs did not mount " + backing.string() + ": " + said);
  }
}

HungMount::~HungMount() {
  cut();
  m_readers.clear();
  unmount(m_path);
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code error;
  std::filesystem::remove(m_path, error);
}

std::vector<std::string> HungMount::hanging() const {
  std::vector<std::string> requests;
  std::istringstream lines(m_daemon->stdout_text());
  std::string line;
  // The line "hang read /a.jpg" gives "read /a.jpg"; other output is skipped.
  while (std::getline(lines, line))
    if (line.starts_with("hang ")) requests.push_back(line.substr(5));
  return requests;
}

void HungMount::cut() {
  m_daemon->kill();
}

}  // namespace vitrine::display_test
