/*
 * Logs pictures that could not be loaded, but stays silent about files that have meanwhile gone.
 * Failures queue on the event loop, and a worker thread tests one path at a time, posting its
 * answer back to the loop, which warns or not and starts the next.
 */
#include "placement/load_warnings.hpp"

#include <glib.h>

#include <deque>
#include <thread>

#include "support/loop_call.hpp"
#include "support/printable.hpp"

namespace vitrine {

void warn_unloadable(const std::string& path, LoadFailure why) {
  const std::string name = printable_name(path);
  g_warning("Failed to load image from new pixbuf respect exif func: %s", name.c_str());
  const std::string_view reason = failure_name(why);
  // The reason is a string_view, which need not end in a null, so its length is passed along.
  g_debug("Why %s gave no picture: %.*s", name.c_str(), static_cast<int>(reason.size()),
          reason.data());
}

namespace {

// Reaches the file system: never on the event loop.
bool has_left(const std::string& path) {
  // The existence test follows links, so a link whose target is missing needs the second test to
  // count as still there.
  return !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
         !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK);
}

}  // namespace

// Lives on the event loop's thread only; the worker sees a path and gives back a bool.
struct LoadWarnings::State : std::enable_shared_from_this<State> {
  struct Failure {
    std::string path;
    LoadFailure why;
  };
  std::deque<Failure> waiting;  // the one being asked about first
  bool asking = false;

  void ask_next() {
    if (asking || waiting.empty()) return;
    asking = true;
    // The worker holds only a weak reference and a copy of the path, so an answer that comes after
    // LoadWarnings is destroyed is dropped.
    std::thread([state = weak_from_this(), path = waiting.front().path,
                 context = thread_default_context()] {
      const bool left = has_left(path);
      post_to_loop(context, [state, left] {
        if (const std::shared_ptr<State> alive = state.lock()) alive->answered(left);
      });
    }).detach();
  }

  void answered(bool left) {
    const Failure failure = std::move(waiting.front());
    waiting.pop_front();
    // Cleared before ask_next, which would otherwise return at once and leave the queue standing.
    asking = false;
    if (!left) warn_unloadable(failure.path, failure.why);
    ask_next();
  }
};

LoadWarnings::LoadWarnings() : m_state(std::make_shared<State>()) {}

LoadWarnings::~LoadWarnings() = default;

void LoadWarnings::warn_unless_gone(std::string path, LoadFailure why) {
  // A timed-out load is warned of at once, ahead of failures still queued, and without a file
  // test.
  if (why == LoadFailure::timed_out) {
    warn_unloadable(path, why);
    return;
  }
  m_state->waiting.push_back({std::move(path), why});
  m_state->ask_next();
}

}  // namespace vitrine
