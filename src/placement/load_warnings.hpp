// The warnings for pictures that failed to load in a followed folder, where a file that
// has only left the folder is no fault and gets none. Whether a file is still there is a
// question for the file system, which may take any time to answer (a network share, a
// stalled mount): it is asked on a worker thread, and the warning follows on the event
// loop with the answer. The show goes on meanwhile.
#pragma once

#include <memory>
#include <string>

#include "picture/load_result.hpp"

namespace vitrine {

// Logs the warning for a picture file that gives no picture: "Failed to load image from
// new pixbuf respect exif func: <path>", with a debug message beside it that names
// `why`. The show calls it once for each failed attempt to load a file.
void warn_unloadable(const std::string& path, LoadFailure why);

class LoadWarnings {
 public:
  LoadWarnings();
  ~LoadWarnings();
  LoadWarnings(const LoadWarnings&) = delete;
  LoadWarnings& operator=(const LoadWarnings&) = delete;

  // Writes the warning that `path` failed for `why`, on the calling thread's event loop,
  // once a worker has found the file still there (a link counts as there, whether or not
  // its target is); nothing when it has left. One question at a time: the warnings come in
  // the order asked for, and a file system that never answers holds them back, never the
  // loop. A file whose reading timed out is not asked about, as the question would wait as
  // long: its warning comes at once. Warnings still waiting when this object goes are
  // dropped.
  void warn_unless_gone(std::string path, LoadFailure why);

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace vitrine
