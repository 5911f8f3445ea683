#include "picture/loading_service.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "support/file_identity.hpp"
#include "support/guarded.hpp"
#include "support/loop_call.hpp"
#include "support/thread_handoff.hpp"
#include "support/thread_priority.hpp"

namespace vitrine {

namespace {

struct Shared;
// The service's lock, held. Functions that touch what the event loop and the workers share
// ask for it, as proof that they run under it.
using SharedLock = Locked<Shared>;

// One file to decode, and everyone waiting for it.
class Job {
 public:
  struct Waiting {
    ShownSizes shown;
    Delivery deliver;
  };
  // How far the job has come: changed by the event loop and the workers alike.
  struct Progress {
    std::vector<Waiting> waiting;
    bool wanted = false;  // asked for, not only expected
    bool started = false;
    bool given_up = false;  // took too long: its waiting ones were told so, its worker is left
    GSource* deadline = nullptr;  // while it decodes
    bool replaced = false;        // another worker was started in its worker's place
  };

  Job(std::string path, ShownSizes shown) : path(std::move(path)), shown(std::move(shown)) {}

  // Set when the job is made and never changed, so read without the lock.
  const std::string path;
  const ShownSizes shown;  // the sizes of the first to ask

  // The job's progress, reached only with the service's lock held.
  Progress& progress(const SharedLock&) { return m_progress; }

 private:
  Progress m_progress;
};

// The latest pictures, each with the identity its file had, most recently used first, up
// to a budget in bytes.
class PictureCache {
 public:
  explicit PictureCache(std::size_t budget) : m_budget(budget) {}

  // The kept picture of `path` if its file is still `identity`; one of a changed file is
  // forgotten.
  PictureRef kept(const std::string& path, const FileIdentity& identity) {
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
      if (entry->path != path) continue;
      if (entry->identity != identity) {
        m_bytes -= entry->bytes;
        m_entries.erase(entry);
        return nullptr;
      }
      m_entries.splice(m_entries.begin(), m_entries, entry);
      return entry->picture;
    }
    return nullptr;
  }

  // Keeps `picture` of `path`, forgetting the least recent ones beyond the budget. A
  // picture larger than the whole budget is not kept.
  void keep(const std::string& path, const FileIdentity& identity, const PictureRef& picture) {
    const std::size_t bytes = picture->byte_size();
    if (bytes > m_budget) return;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
      if (entry->path == path) {
        m_bytes -= entry->bytes;
        m_entries.erase(entry);
        break;
      }
    }
    m_entries.push_front(Entry{path, identity, picture, bytes});
    m_bytes += bytes;
    while (m_bytes > m_budget) {
      m_bytes -= m_entries.back().bytes;
      m_entries.pop_back();
    }
  }

  // Whether a picture of `path` is kept for the file being `identity`.
  bool holds(const std::string& path, const FileIdentity& identity) const {
    for (const Entry& entry : m_entries)
      if (entry.path == path && entry.identity == identity) return true;
    return false;
  }

 private:
  struct Entry {
    std::string path;
    FileIdentity identity;
    PictureRef picture;
    std::size_t bytes = 0;
  };
  std::list<Entry> m_entries;
  std::size_t m_bytes = 0;  // of all entries
  std::size_t m_budget;
};

// What the event loop and the workers share, reached only through the service's lock.
struct Shared {
  explicit Shared(std::size_t cache_bytes) : cache(cache_bytes) {}

  std::deque<std::shared_ptr<Job>> wanted;              // asked for, first come first served
  std::deque<std::shared_ptr<Job>> expected;            // preloads, after every wanted one
  std::map<std::string, std::shared_ptr<Job>> pending;  // queued or decoding, by path
  PictureCache cache;
  bool stopping = false;
  std::map<std::thread::id, std::thread> workers;
  std::size_t left_behind = 0;     // workers stuck on a job that was given up
  std::set<std::thread::id> busy;  // workers decoding now
};

}  // namespace

struct LoadingService::State : std::enable_shared_from_this<State> {
  State(Decode decode, Reuse reuse, Settings settings, GMainContext* context)
      : decode(std::move(decode)),
        reuse(std::move(reuse)),
        settings(settings),
        context(context),
        shared(settings.cache_bytes) {}
  ~State() { g_main_context_unref(context); }

  // Set once, so read on any thread without the lock.
  const Decode decode;
  const Reuse reuse;
  const Settings settings;
  GMainContext* const context;  // owned

  Guarded<Shared> shared;
  std::condition_variable work;  // a job was queued, or the service stops

  // Hands `loaded` to `deliver` on the event loop, unless the service is gone by then.
  // Always through a source of the loop's own: GLib's direct invocation would run it on
  // the calling worker whenever that worker could take the loop's context.
  void post(Delivery deliver, LoadResult loaded) {
    post_to_loop(context, [state = weak_from_this(), deliver = std::move(deliver),
                           loaded = std::move(loaded)]() mutable {
      const std::shared_ptr<State> alive = state.lock();
      if (alive && !alive->shared.lock()->stopping) deliver(std::move(loaded));
    });
  }

  // The picture of `path` for `shown`: the kept one where it serves, else decoded anew.
  LoadResult serve(const std::string& path, const std::optional<FileIdentity>& identity,
                   const ShownSizes& shown) {
    if (!identity) return LoadResult::failed(LoadFailure::missing);
    const PictureRef base = shared.lock()->cache.kept(path, *identity);
    if (base) {
      if (PictureRef reused = reuse(base, shown ? shown(base->size()) : std::vector<ShownSize>{}))
        return LoadResult::of(std::move(reused));
    }
    LoadResult decoded = decode(path, shown);
    if (decoded) shared.lock()->cache.keep(path, *identity, decoded.picture);
    return decoded;
  }

  std::shared_ptr<Job> next_job() {
    SharedLock locked = shared.lock();
    locked.wait(work, [](const Shared& now) {
      return now.stopping || !now.wanted.empty() || !now.expected.empty();
    });
    if (locked->stopping) return nullptr;
    std::deque<std::shared_ptr<Job>>& queue =
        locked->wanted.empty() ? locked->expected : locked->wanted;
    std::shared_ptr<Job> job = std::move(queue.front());
    queue.pop_front();
    job->progress(locked).started = true;
    locked->busy.insert(std::this_thread::get_id());
    watch(locked, job);
    return job;
  }

  // Gives `job` up if it is still decoding when its time is over.
  void watch(const SharedLock& locked, const std::shared_ptr<Job>& job) {
    struct Watch {
      std::weak_ptr<State> state;
      std::weak_ptr<Job> job;
    };
    const auto limit = static_cast<guint>(settings.give_up_after.count());
    auto* watch = new Watch{weak_from_this(), job};
    GSource* deadline = g_timeout_source_new(limit);
    job->progress(locked).deadline = deadline;
    g_source_set_callback(
        deadline,
        [](gpointer data) -> gboolean {
          take_over(data);
          auto* watch = static_cast<Watch*>(data);
          const std::shared_ptr<State> state = watch->state.lock();
          const std::shared_ptr<Job> late = watch->job.lock();
          if (state && late) state->give_up(late);
          return G_SOURCE_REMOVE;
        },
        watch,
        [](gpointer data) {
          take_over(data);
          delete static_cast<Watch*>(data);
        });
    hand_over(watch);
    g_source_attach(deadline, context);
  }

  // On the event loop: `job` took too long. Whoever waits is told it timed out, the path
  // can be asked for anew, and another worker takes the stuck one's place.
  void give_up(const std::shared_ptr<Job>& job) {
    std::vector<Job::Waiting> waiting;
    {
      SharedLock locked = shared.lock();
      Job::Progress& progress = job->progress(locked);
      if (progress.given_up || !progress.deadline || locked->stopping) return;
      progress.given_up = true;
      waiting = std::move(progress.waiting);
      const auto found = locked->pending.find(job->path);
      if (found != locked->pending.end() && found->second == job) locked->pending.erase(found);
      if (locked->left_behind < settings.most_left_behind) {
        ++locked->left_behind;
        progress.replaced = true;
        start_worker(locked);
      }
    }
    for (Job::Waiting& each : waiting)
      post(std::move(each.deliver), LoadResult::failed(LoadFailure::timed_out));
  }

  void start_worker(SharedLock& locked) {
    std::thread worker([state = shared_from_this()] { state->run_worker(); });
    const std::thread::id id = worker.get_id();
    locked->workers.emplace(id, std::move(worker));
  }

  void run_worker() {
    lower_this_thread_priority();
    while (std::shared_ptr<Job> job = next_job()) {
      const std::optional<FileIdentity> identity = file_identity(job->path);
      const LoadResult loaded = serve(job->path, identity, job->shown);
      const PictureRef& picture = loaded.picture;
      std::vector<Job::Waiting> waiting;
      {
        SharedLock locked = shared.lock();
        Job::Progress& progress = job->progress(locked);
        g_source_destroy(progress.deadline);
        g_source_unref(progress.deadline);
        progress.deadline = nullptr;
        if (progress.given_up) {
          locked->busy.erase(std::this_thread::get_id());
          if (!progress.replaced) continue;
          // Another took its place while it was stuck: it ends here, unjoined.
          --locked->left_behind;
          const auto found = locked->workers.find(std::this_thread::get_id());
          if (found != locked->workers.end()) {
            found->second.detach();
            locked->workers.erase(found);
          }
          return;
        }
        locked->pending.erase(job->path);
        waiting = std::move(progress.waiting);
      }
      for (Job::Waiting& each : waiting) {
        // Whoever asked while it was being decoded may want it at other sizes.
        LoadResult for_this = loaded;
        if (picture) {
          for_this.picture =
              reuse(picture, each.shown ? each.shown(picture->size()) : std::vector<ShownSize>{});
          if (!for_this) for_this = serve(job->path, identity, each.shown);
        }
        post(std::move(each.deliver), std::move(for_this));
      }
      // Busy until now: serving another size above may have decoded the file again.
      shared.lock()->busy.erase(std::this_thread::get_id());
    }
  }

  void enqueue(const std::string& path, ShownSizes shown, std::optional<Delivery> deliver) {
    SharedLock locked = shared.lock();
    auto found = locked->pending.find(path);
    if (found != locked->pending.end()) {
      Job::Progress& progress = found->second->progress(locked);
      if (!deliver) return;
      progress.waiting.push_back({std::move(shown), std::move(*deliver)});
      if (!progress.wanted && !progress.started) {
        // Expected and now asked for: it goes ahead of the other expected ones.
        std::erase(locked->expected, found->second);
        progress.wanted = true;
        locked->wanted.push_back(found->second);
      }
      return;
    }
    auto job = std::make_shared<Job>(path, shown);
    if (deliver) {
      Job::Progress& progress = job->progress(locked);
      progress.wanted = true;
      progress.waiting.push_back({std::move(shown), std::move(*deliver)});
      locked->wanted.push_back(job);
    } else {
      locked->expected.push_back(job);
    }
    locked->pending.emplace(path, std::move(job));
    work.notify_one();
  }
};

LoadingService::LoadingService(Decode decode, Reuse reuse, Settings settings, GMainContext* context)
    : m_state(std::make_shared<State>(
          std::move(decode), std::move(reuse), settings,
          context ? g_main_context_ref(context) : g_main_context_ref_thread_default())) {
  SharedLock locked = m_state->shared.lock();
  for (std::size_t i = 0; i < settings.threads; ++i) m_state->start_worker(locked);
}

LoadingService::~LoadingService() {
  std::vector<std::thread> running;
  {
    SharedLock locked = m_state->shared.lock();
    locked->stopping = true;
    for (auto& [id, worker] : locked->workers) {
      // A worker busy on a file may not come back soon, from a share that does not
      // answer: it finishes on its own, delivering nothing.
      if (locked->busy.count(id) > 0) {
        worker.detach();
      } else {
        running.push_back(std::move(worker));
      }
    }
    locked->workers.clear();
  }
  m_state->work.notify_all();
  for (std::thread& worker : running) worker.join();
}

void LoadingService::fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) {
  m_state->enqueue(path, std::move(shown_sizes), std::move(deliver));
}

void LoadingService::preload(const std::string& path, ShownSizes shown_sizes) {
  m_state->enqueue(path, std::move(shown_sizes), std::nullopt);
}

bool LoadingService::holds(const std::string& path) const {
  const std::optional<FileIdentity> identity = file_identity(path);
  return identity && m_state->shared.lock()->cache.holds(path, *identity);
}

PictureRef reuse_when_covered(const PictureRef& kept, const std::vector<ShownSize>& sizes) {
  return pixels_cover(*kept, sizes) ? kept : nullptr;
}

}  // namespace vitrine
