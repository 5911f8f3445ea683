#include "picture/loading_service.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "support/file_identity.hpp"
#include "support/thread_priority.hpp"

namespace vitrine {

namespace {

// One file to decode, and everyone waiting for it.
struct Job {
  std::string path;
  ShownSizes shown;  // the sizes of the first to ask
  struct Waiting {
    ShownSizes shown;
    Delivery deliver;
  };
  std::vector<Waiting> waiting;
  bool wanted = false;  // asked for, not only expected
  bool started = false;
  bool given_up = false;        // took too long: its waiting ones were told so, its worker is left
  GSource* deadline = nullptr;  // while it decodes
  bool replaced = false;        // another worker was started in its worker's place
};

struct CacheEntry {
  std::string path;
  FileIdentity identity;
  PictureRef picture;
  std::size_t bytes = 0;
};

std::size_t bytes_of(const PictureRef& picture) {
  return picture->byte_size();
}

}  // namespace

struct LoadingService::State {
  std::weak_ptr<State> self;
  Decode decode;
  Reuse reuse;
  Settings settings;
  GMainContext* context = nullptr;

  mutable std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<Job>> wanted;              // asked for, first come first served
  std::deque<std::shared_ptr<Job>> expected;            // preloads, after every wanted one
  std::map<std::string, std::shared_ptr<Job>> pending;  // queued or decoding, by path
  std::list<CacheEntry> cache;                          // most recently used first
  std::size_t cache_bytes = 0;
  bool stopping = false;
  std::map<std::thread::id, std::thread> workers;
  std::size_t left_behind = 0;     // workers stuck on a job that was given up
  std::set<std::thread::id> busy;  // workers decoding now

  ~State() { g_main_context_unref(context); }

  // Hands `loaded` to `deliver` on the event loop, unless the service is gone by then.
  // Always through a source of the loop's own: GLib's direct invocation would run it on
  // the calling worker whenever that worker could take the loop's context.
  void post(Delivery deliver, LoadResult loaded) {
    struct Posted {
      std::weak_ptr<State> state;
      Delivery deliver;
      LoadResult loaded;
    };
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* posted = static_cast<Posted*>(data);
          const std::shared_ptr<State> state = posted->state.lock();
          if (state && !state->stopped()) posted->deliver(std::move(posted->loaded));
          return G_SOURCE_REMOVE;
        },
        new Posted{self, std::move(deliver), std::move(loaded)},
        [](gpointer data) { delete static_cast<Posted*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
  }

  bool stopped() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Under the lock: the kept picture of `path` if its file is still `identity`.
  PictureRef kept(const std::string& path, const FileIdentity& identity) {
    for (auto entry = cache.begin(); entry != cache.end(); ++entry) {
      if (entry->path != path) continue;
      if (entry->identity != identity) {
        cache_bytes -= entry->bytes;
        cache.erase(entry);
        return nullptr;
      }
      cache.splice(cache.begin(), cache, entry);
      return entry->picture;
    }
    return nullptr;
  }

  // Under the lock: keeps `picture` of `path`, forgetting the least recent ones beyond
  // the budget.
  void keep(const std::string& path, const FileIdentity& identity, const PictureRef& picture) {
    const std::size_t bytes = bytes_of(picture);
    if (bytes > settings.cache_bytes) return;
    for (auto entry = cache.begin(); entry != cache.end(); ++entry) {
      if (entry->path == path) {
        cache_bytes -= entry->bytes;
        cache.erase(entry);
        break;
      }
    }
    cache.push_front(CacheEntry{path, identity, picture, bytes});
    cache_bytes += bytes;
    while (cache_bytes > settings.cache_bytes) {
      cache_bytes -= cache.back().bytes;
      cache.pop_back();
    }
  }

  // The picture of `path` for `shown`: the kept one where it serves, else decoded anew.
  LoadResult serve(const std::string& path, const std::optional<FileIdentity>& identity,
                   const ShownSizes& shown) {
    if (!identity) return LoadResult::failed(LoadFailure::missing);
    PictureRef base;
    {
      std::lock_guard lock(mutex);
      base = kept(path, *identity);
    }
    if (base) {
      if (PictureRef reused = reuse(base, shown ? shown(base->size()) : std::vector<Size>{}))
        return LoadResult::of(std::move(reused));
    }
    LoadResult decoded = decode(path, shown);
    if (decoded) {
      std::lock_guard lock(mutex);
      keep(path, *identity, decoded.picture);
    }
    return decoded;
  }

  std::shared_ptr<Job> next_job() {
    std::unique_lock lock(mutex);
    work.wait(lock, [this] { return stopping || !wanted.empty() || !expected.empty(); });
    if (stopping) return nullptr;
    std::deque<std::shared_ptr<Job>>& queue = wanted.empty() ? expected : wanted;
    std::shared_ptr<Job> job = std::move(queue.front());
    queue.pop_front();
    job->started = true;
    busy.insert(std::this_thread::get_id());
    watch(job);
    return job;
  }

  // Under the lock: gives `job` up if it is still decoding when its time is over.
  void watch(const std::shared_ptr<Job>& job) {
    struct Watch {
      std::weak_ptr<State> state;
      std::weak_ptr<Job> job;
    };
    const auto limit = static_cast<guint>(settings.give_up_after.count());
    job->deadline = g_timeout_source_new(limit);
    g_source_set_callback(
        job->deadline,
        [](gpointer data) -> gboolean {
          auto* watch = static_cast<Watch*>(data);
          const std::shared_ptr<State> state = watch->state.lock();
          const std::shared_ptr<Job> late = watch->job.lock();
          if (state && late) state->give_up(late);
          return G_SOURCE_REMOVE;
        },
        new Watch{self, job}, [](gpointer data) { delete static_cast<Watch*>(data); });
    g_source_attach(job->deadline, context);
  }

  // On the event loop: `job` took too long. Whoever waits is told it timed out, the path
  // can be asked for anew, and another worker takes the stuck one's place.
  void give_up(const std::shared_ptr<Job>& job) {
    std::vector<Job::Waiting> waiting;
    {
      std::lock_guard lock(mutex);
      if (job->given_up || !job->deadline || stopping) return;
      job->given_up = true;
      waiting = std::move(job->waiting);
      const auto found = pending.find(job->path);
      if (found != pending.end() && found->second == job) pending.erase(found);
      if (left_behind < settings.most_left_behind) {
        ++left_behind;
        job->replaced = true;
        start_worker();
      }
    }
    for (Job::Waiting& each : waiting)
      post(std::move(each.deliver), LoadResult::failed(LoadFailure::timed_out));
  }

  // Under the lock.
  void start_worker() {
    std::thread worker([state = self.lock()] { state->run_worker(); });
    const std::thread::id id = worker.get_id();
    workers.emplace(id, std::move(worker));
  }

  void run_worker() {
    lower_this_thread_priority();
    while (std::shared_ptr<Job> job = next_job()) {
      const std::optional<FileIdentity> identity = file_identity(job->path);
      const LoadResult loaded = serve(job->path, identity, job->shown);
      const PictureRef& picture = loaded.picture;
      std::vector<Job::Waiting> waiting;
      {
        std::lock_guard lock(mutex);
        g_source_destroy(job->deadline);
        g_source_unref(job->deadline);
        job->deadline = nullptr;
        busy.erase(std::this_thread::get_id());
        if (job->given_up) {
          if (!job->replaced) continue;
          // Another took its place while it was stuck: it ends here, unjoined.
          --left_behind;
          const auto found = workers.find(std::this_thread::get_id());
          if (found != workers.end()) {
            found->second.detach();
            workers.erase(found);
          }
          return;
        }
        pending.erase(job->path);
        waiting = std::move(job->waiting);
      }
      for (Job::Waiting& each : waiting) {
        // Whoever asked while it was being decoded may want it at other sizes.
        LoadResult for_this = loaded;
        if (picture) {
          for_this.picture =
              reuse(picture, each.shown ? each.shown(picture->size()) : std::vector<Size>{});
          if (!for_this) for_this = serve(job->path, identity, each.shown);
        }
        post(std::move(each.deliver), std::move(for_this));
      }
    }
  }

  void enqueue(const std::string& path, ShownSizes shown, std::optional<Delivery> deliver) {
    std::lock_guard lock(mutex);
    auto found = pending.find(path);
    if (found != pending.end()) {
      Job& job = *found->second;
      if (!deliver) return;
      job.waiting.push_back({std::move(shown), std::move(*deliver)});
      if (!job.wanted && !job.started) {
        // Expected and now asked for: it goes ahead of the other expected ones.
        std::erase(expected, found->second);
        job.wanted = true;
        wanted.push_back(found->second);
      }
      return;
    }
    auto job = std::make_shared<Job>();
    job->path = path;
    job->shown = shown;
    if (deliver) {
      job->wanted = true;
      job->waiting.push_back({std::move(shown), std::move(*deliver)});
      wanted.push_back(job);
    } else {
      expected.push_back(job);
    }
    pending.emplace(path, std::move(job));
    work.notify_one();
  }
};

LoadingService::LoadingService(Decode decode, Reuse reuse, Settings settings, GMainContext* context)
    : m_state(std::make_shared<State>()) {
  m_state->self = m_state;
  m_state->decode = std::move(decode);
  m_state->reuse = std::move(reuse);
  m_state->settings = settings;
  m_state->context = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
  std::lock_guard lock(m_state->mutex);
  for (std::size_t i = 0; i < settings.threads; ++i) m_state->start_worker();
}

LoadingService::~LoadingService() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    for (auto& [id, worker] : m_state->workers) {
      // A worker busy on a file may not come back soon, from a share that does not
      // answer: it finishes on its own, delivering nothing.
      if (m_state->busy.count(id) > 0) {
        worker.detach();
      } else {
        running.push_back(std::move(worker));
      }
    }
    m_state->workers.clear();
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
  if (!identity) return false;
  std::lock_guard lock(m_state->mutex);
  for (const CacheEntry& entry : m_state->cache)
    if (entry.path == path && entry.identity == *identity) return true;
  return false;
}

PictureRef reuse_when_covered(const PictureRef& kept, const std::vector<Size>& sizes) {
  return pixels_cover(*kept, sizes) ? kept : nullptr;
}

}  // namespace vitrine
