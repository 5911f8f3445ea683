// The file that remembers where the show stood in each folder, read when a folder is read
// and written by a worker of its own, so that the event loop never waits for the disk.
#pragma once

#include <condition_variable>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/resume_state.hpp"
#include "support/guarded.hpp"

namespace vitrine {

// The points of the folders shown, kept in one file. The file is read the first time a
// point is looked for or written, and replaced whole, atomically, after each change: a
// file that cannot be read, or is not whole, counts as empty and is replaced at the next
// write. Safe to use from any thread.
class ResumeBook {
 public:
  // A book kept in `file`, whose folder is made when it is first written. Reads nothing yet.
  explicit ResumeBook(std::string file);
  // Writes what is still waiting, then lets its worker go.
  ~ResumeBook();
  ResumeBook(const ResumeBook&) = delete;
  ResumeBook& operator=(const ResumeBook&) = delete;

  // The file of the user's own book: "resume" in the program's folder of the user's state
  // files ($XDG_STATE_HOME/vitrine/resume, by default ~/.local/state/vitrine/resume).
  static std::string default_file();
  const std::string& file() const { return m_file; }

  // The latest point of `folder` (as canonical_path spells it), also one still waiting to
  // be written; none when the book holds none. Reads the file the first time: never on the
  // event loop.
  std::optional<ResumePoint> find(const std::string& folder);
  // The show stands at `point` in `folder` now. Returns at once, for the event loop: the
  // worker writes the book soon after, with the current picture's modification time, and
  // of the points given meanwhile for one folder only the latest.
  void remember(std::string folder, ResumePoint point);
  // Waits until every point remembered so far has been written, or failed to be.
  void flush();

 private:
  struct Shared {
    // The file's entries once read, with every point written since.
    std::optional<ResumeEntries> known;
    // Points not taken by the worker yet, the latest last, each folder once.
    ResumeEntries waiting;
    // Points the worker has taken and not yet put into `known`.
    ResumeEntries taken;
    bool writing = false;
    bool ending = false;
    bool worker_started = false;
  };

  // The entries of the file as it is now; empty when it cannot be read or is not whole.
  ResumeEntries read_file() const;
  // Writes the points given, as they come, until the book ends.
  void work();

  const std::string m_file;
  Guarded<Shared> m_shared;
  std::condition_variable m_changed;
  std::thread m_worker;
};

}  // namespace vitrine
