/*
 * Points pass through three stages under one lock: remember() queues them in `waiting`, the worker
 * moves the queue to `taken`, then merges it into `known` and writes that out as text. find()
 * searches the stages in that order, so a point stays visible all the way. Disk work happens with
 * the lock released, and one condition variable serves both the worker and flush().
 */
#include "catalogue/resume_book.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <utility>

#include "support/atomic_file.hpp"
#include "support/file_bytes.hpp"
#include "support/file_identity.hpp"
#include "support/gref.hpp"
#include "support/printable.hpp"

namespace vitrine {
namespace {

// Far more than remembered_folders points take: a larger file is no book of the program's.
constexpr std::size_t largest_book_bytes = 4 << 20;

// Searches from the back because remember() appends; `known` has its newest in front and goes
// through point_for instead.
const ResumePoint* latest_in(const ResumeEntries& entries, const std::string& folder) {
  for (auto each = entries.rbegin(); each != entries.rend(); ++each)
    if (each->folder == folder) return &each->point;
  return nullptr;
}

}  // namespace

ResumeBook::ResumeBook(std::string file) : m_file(std::move(file)) {}

ResumeBook::~ResumeBook() {
  // The temporary lock ends with this statement, so the worker can take it before the join below.
  m_shared.lock()->ending = true;
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

std::string ResumeBook::default_file() {
  GCharPtr path(g_build_filename(g_get_user_state_dir(), "vitrine", "resume", nullptr));
  return path.get();
}

ResumeEntries ResumeBook::read_file() const {
  Expected<FileBytes, FileError> bytes = read_file_bytes(m_file, largest_book_bytes);
  if (!bytes) return {};
  const auto* data = reinterpret_cast<const char*>(bytes->bytes().data());
  std::optional<ResumeEntries> entries = parse_resume_text(std::string_view(data, bytes->size()));
  if (!entries) {
    g_debug("Passing over %s: it is not whole", printable_name(m_file).c_str());
    return {};
  }
  return std::move(*entries);
}

std::optional<ResumePoint> ResumeBook::find(const std::string& folder) {
  const auto look = [&folder](const Shared& shared) -> std::optional<ResumePoint> {
    // The newest first: waiting, then taken by the worker, then written.
    if (const ResumePoint* point = latest_in(shared.waiting, folder)) return *point;
    if (const ResumePoint* point = latest_in(shared.taken, folder)) return *point;
    if (const ResumePoint* point = point_for(*shared.known, folder)) return *point;
    return std::nullopt;
  };
  {
    Locked<Shared> shared = m_shared.lock();
    if (shared->known) return look(*shared);
  }
  ResumeEntries read = read_file();
  Locked<Shared> shared = m_shared.lock();
  // The worker may have filled `known` during the unlocked read, with newer points merged in; this
  // read is then dropped.
  if (!shared->known) shared->known = std::move(read);
  return look(*shared);
}

void ResumeBook::remember(std::string folder, ResumePoint point) {
  {
    Locked<Shared> shared = m_shared.lock();
    // Points given for A, B, A leave B, A. This must come before `folder` is moved from.
    std::erase_if(shared->waiting,
                  [&folder](const ResumeEntry& entry) { return entry.folder == folder; });
    shared->waiting.push_back({std::move(folder), std::move(point)});
    if (!shared->worker_started) {
      shared->worker_started = true;
      m_worker = std::thread([this] { work(); });
    }
  }
  // Wakes all, since a single wake-up could go to a thread in flush() instead of the worker.
  m_changed.notify_all();
}

void ResumeBook::flush() {
  Locked<Shared> shared = m_shared.lock();
  shared.wait(m_changed,
              [](const Shared& state) { return state.waiting.empty() && !state.writing; });
}

void ResumeBook::work() {
  for (;;) {
    ResumeEntries batch;
    bool known = false;
    bool ending = false;
    {
      Locked<Shared> shared = m_shared.lock();
      shared.wait(m_changed,
                  [](const Shared& state) { return !state.waiting.empty() || state.ending; });
      // Ending alone does not stop the loop: points still waiting get one more pass first.
      if (shared->waiting.empty()) return;
      batch = std::exchange(shared->waiting, {});
      shared->taken = batch;
      // Set under the same lock that empties `waiting`, so flush() cannot see both idle in
      // between.
      shared->writing = true;
      known = shared->known.has_value();
      ending = shared->ending;
    }
    // What the file system says is asked for here, off the event loop; not at the end,
    // when the program waits for the last write and a share may no longer answer.
    if (!ending) {
      for (ResumeEntry& entry : batch) {
        GCharPtr path(g_build_filename(entry.folder.c_str(), entry.point.picture.c_str(), nullptr));
        if (const std::optional<FileIdentity> identity = file_identity(path.get()))
          entry.point.modified_ns = identity->modified_ns;
      }
    }
    ResumeEntries read;
    if (!known) read = read_file();
    std::string text;
    {
      Locked<Shared> shared = m_shared.lock();
      if (!shared->known) shared->known = std::move(read);
      // Oldest first, each put in front: a batch B, A over a known C gives A, B, C.
      for (ResumeEntry& entry : batch)
        remember_point(*shared->known, std::move(entry.folder), std::move(entry.point));
      // Cleared under the lock that filled `known`, leaving find() no gap.
      shared->taken.clear();
      text = resume_text(*shared->known);
    }
    GCharPtr folder(g_path_get_dirname(m_file.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0 || !write_file_atomically(m_file, text))
      g_debug("Cannot write %s", printable_name(m_file).c_str());
    // Cleared after a failed write too, or flush() would wait on; the points stay in `known` for
    // the next write.
    m_shared.lock()->writing = false;
    m_changed.notify_all();
  }
}

}  // namespace vitrine
