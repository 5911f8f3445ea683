// The files of a followed folder on their way into the show: written to lately and waiting
// to settle, settled and waiting for a check, being checked. Each operation on one file
// costs a few steps down a search tree however many files wait, so that a hundred thousand
// arrivals are taken in as quickly as a few.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vitrine {

class SettlingFiles {
 public:
  using Clock = std::chrono::steady_clock;

  // `path` was written to `now`; with `done` its writer said it has finished. It waits to
  // settle anew, wherever it was on its way: settled already, it goes back to waiting, and
  // a check of it under way no longer counts.
  void touch(std::string path, bool done, Clock::time_point now);

  // Moves at most `most` files whose time has come to the settled ones, in this order:
  // those whose writer said they were done, in the order it said so, then those unchanged
  // for `quiet` since `now`, oldest change first. Returns whether more are due.
  bool settle(Clock::time_point now, Clock::duration quiet, std::size_t most);

  // Whether any settled file waits for a check.
  bool has_settled() const { return !m_settled.empty(); }
  // Hands at most `most` settled files to a check, in the order they settled.
  std::vector<std::string> start_check(std::size_t most);
  // The check of `checked`, as start_check gave them, is over, and `passed` are those of
  // them that read as pictures. Returns those of `passed` that neither changed nor left
  // since the check started, in their order.
  std::vector<std::string> end_check(const std::vector<std::string>& checked,
                                     std::vector<std::string> passed);

  // `path` left, and with `folder` everything inside the folder `path` too: none of it
  // waits any longer, and a check of it under way no longer counts.
  void forget(const std::string& path, bool folder);
  // Everything left.
  void forget_all();

  // Whether `path` waits to settle, is settled or is being checked.
  bool knows(const std::string& path) const {
    return m_files.contains(path) || m_checking.contains(path);
  }
  // The files waiting to settle or settled, not counting those being checked.
  std::size_t size() const { return m_files.size(); }

 private:
  enum class Stage { quiet, done, settled };
  struct File {
    Stage stage = Stage::quiet;
    Clock::time_point changed;
    // Its place in the queue of its stage.
    std::uint64_t turn = 0;
  };
  using Files = std::map<std::string, File>;
  // A queue of files in the order they joined it, by the turn each was given.
  using Queue = std::map<std::uint64_t, Files::iterator>;

  Queue& queue_of(Stage stage);
  void enqueue(Files::iterator file, Stage stage);
  void drop(Files::iterator file);
  void withdraw(const std::string& path, bool folder);

  Files m_files;
  Queue m_quiet;
  Queue m_done;
  Queue m_settled;
  std::uint64_t m_turns = 0;
  // The files being checked, and whether each changed or left since.
  std::map<std::string, bool> m_checking;
};

}  // namespace vitrine
