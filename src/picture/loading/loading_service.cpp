#include "picture/loading/loading_service.hpp"

#include "picture/codecs/header_check.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "picture/loading/hung_files.hpp"
#include "picture/loading/job_queue.hpp"
#include "picture/loading/picture_cache.hpp"
#include "support/file_identity.hpp"
#include "support/gref.hpp"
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

// One who waits for a picture: the sizes it wants it at, and where it goes. Answered once,
// by the worker or by the deadline, whichever comes first, unless it stops waiting first.
struct Waiter {
  Waiter(ShownSizes shown, Delivery deliver)
      : shown(std::move(shown)), deliver(std::move(deliver)) {}
  const ShownSizes shown;
  const Delivery deliver;
  bool answered = false;  // or no longer waiting; under the service's lock
};

// One file to decode, and everyone waiting for it.
class Job {
 public:
  // How far the job has come. A job goes down the list, maybe skipping stages, with one way
  // back: a wanted one that no one waits for any more before a worker has it is expected
  // again if it was preloaded (and dropped if not).
  enum class Stage {
    expected,  // queued, only preloaded
    wanted,    // queued and asked for: ahead of every expected one
    decoding,  // a worker has it
    // Decoded, its answers being handed out: one who asks from now on may want the file
    // as it is by then, so makes a job of its own.
    handing_out,
    // Its time ran out: its waiting ones were told so. A worker may still decode it or
    // hand it out, to no one.
    given_up,
    // Given up while a worker had it, and another worker started in that one's place:
    // the worker ends with the job.
    left_behind,
  };

  // How far the job has come: changed by the event loop and the workers alike.
  struct Progress {
    Stage stage = Stage::expected;
    std::vector<std::shared_ptr<Waiter>> waiting;
    // Preloaded as well as asked for: when no one waits any more before a worker has it,
    // it goes back among the expected ones rather than away.
    bool preloaded = false;
    GRef<GSource> deadline;  // from when it was first asked for until all are answered

    // Whether a worker has taken it.
    bool taken() const { return stage == Stage::decoding || stage == Stage::handing_out; }
    bool over() const { return stage == Stage::given_up || stage == Stage::left_behind; }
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

// What the event loop and the workers share, reached only through the service's lock.
struct Shared {
  explicit Shared(std::size_t cache_bytes) : cache(cache_bytes) {}

  JobQueue<Job> jobs;
  PictureCache cache;
  HungFiles hung;
  bool stopping = false;
  std::map<std::thread::id, std::thread> workers;
  std::size_t left_behind = 0;     // workers stuck on a job that was given up
  std::set<std::thread::id> busy;  // workers decoding now
};

}  // namespace

struct LoadingService::State : std::enable_shared_from_this<State> {
  State(Decode decode, Reuse reuse, Settings settings, SharedContext context)
      : decode(std::move(decode)),
        reuse(std::move(reuse)),
        settings(settings),
        context(std::move(context)),
        shared(settings.cache_bytes) {}

  // Set once, so read on any thread without the lock.
  const Decode decode;
  const Reuse reuse;
  const Settings settings;
  const SharedContext context;

  // The formats files may be read as, beyond JPEG and PNG: a FormatSet's byte.
  std::atomic<std::uint8_t> formats{FormatSet::standard().byte()};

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

  // The picture of `path` for `shown`: the kept one where it serves, else decoded anew;
  // refused at once for a file that hung before.
  LoadResult serve(const std::string& path, const ShownSizes& shown) {
    if (shared.lock()->hung.hung_unopened(path)) return LoadResult::failed(LoadFailure::timed_out);
    const IdentityCheck check = [&](const FileIdentity& identity) -> std::optional<LoadResult> {
      PictureRef base;
      {
        SharedLock locked = shared.lock();
        if (locked->hung.hung(path, identity)) return LoadResult::failed(LoadFailure::timed_out);
        base = locked->cache.kept(path, identity);
      }
      if (!base) return std::nullopt;
      PictureRef reused = reuse(base, shown ? shown(base->size()) : std::vector<ShownSize>{});
      if (!reused) return std::nullopt;
      return LoadResult::of(std::move(reused));
    };
    const FormatSet allowed = FormatSet::from_byte(formats.load()).value_or(FormatSet::standard());
    DecodeAttempt attempt = decode(path, shown, allowed, check);
    if (attempt.decoded && attempt.identity) {
      shared.lock()->cache.keep(path, *attempt.identity, attempt.result.picture);
    }
    if (attempt.overran) shared.lock()->hung.remember(path, attempt.identity);
    return std::move(attempt.result);
  }

  std::shared_ptr<Job> next_job() {
    SharedLock locked = shared.lock();
    locked.wait(work, [](const Shared& now) { return now.stopping || now.jobs.has_queued(); });
    if (locked->stopping) return nullptr;
    std::shared_ptr<Job> job = locked->jobs.take();
    // One given up while it waited in the queue is decoded all the same, for the cache.
    Job::Progress& progress = job->progress(locked);
    if (!progress.over()) progress.stage = Job::Stage::decoding;
    locked->busy.insert(std::this_thread::get_id());
    return job;
  }

  // Gives `job` up if it is still not delivered to all when its time is over.
  void watch(const SharedLock& locked, const std::shared_ptr<Job>& job) {
    struct Watch {
      std::weak_ptr<State> state;
      std::weak_ptr<Job> job;
    };
    const auto limit = static_cast<guint>(settings.give_up_after.count());
    auto* watch = new Watch{weak_from_this(), job};
    GRef<GSource> deadline = GRef<GSource>::adopt(g_timeout_source_new(limit));
    g_source_set_callback(
        deadline.get(),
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
    g_source_attach(deadline.get(), context.get());
    job->progress(locked).deadline = std::move(deadline);
  }

  // On the event loop: `job` took too long. Whoever still waits is told it timed out, the
  // path can be asked for anew, and when a worker is decoding it, another takes its place.
  void give_up(const std::shared_ptr<Job>& job) {
    std::vector<std::shared_ptr<Waiter>> late;
    {
      SharedLock locked = shared.lock();
      Job::Progress& progress = job->progress(locked);
      if (progress.over() || !progress.deadline || locked->stopping) return;
      const bool taken = progress.taken();
      progress.stage = Job::Stage::given_up;
      progress.deadline.reset();
      for (const std::shared_ptr<Waiter>& waiter : progress.waiting) {
        if (waiter->answered) continue;
        waiter->answered = true;
        late.push_back(waiter);
      }
      forget_pending(locked, job);
      if (taken && locked->left_behind < settings.most_left_behind) {
        ++locked->left_behind;
        progress.stage = Job::Stage::left_behind;
        start_worker(locked);
      }
    }
    for (const std::shared_ptr<Waiter>& waiter : late)
      post(waiter->deliver, LoadResult::failed(LoadFailure::timed_out));
  }

  // Ends `job`'s deadline, once every waiter is answered.
  static void end_deadline(Job::Progress& progress) {
    if (!progress.deadline) return;
    g_source_destroy(progress.deadline.get());
    progress.deadline.reset();
  }

  void start_worker(SharedLock& locked) {
    std::thread worker([state = shared_from_this()] { state->run_worker(); });
    const std::thread::id id = worker.get_id();
    locked->workers.emplace(id, std::move(worker));
  }

  void run_worker() {
    lower_this_thread_priority();
    while (std::shared_ptr<Job> job = next_job()) {
      const LoadResult loaded = serve(job->path, job->shown);
      // Whoever asked while it was being decoded may want it at other sizes; some may
      // join while the others are served.
      std::set<std::shared_ptr<Waiter>> served;
      for (;;) {
        std::vector<std::shared_ptr<Waiter>> waiting;
        {
          SharedLock locked = shared.lock();
          Job::Progress& progress = job->progress(locked);
          if (progress.stage == Job::Stage::decoding) progress.stage = Job::Stage::handing_out;
          for (const std::shared_ptr<Waiter>& waiter : progress.waiting)
            if (!waiter->answered && served.insert(waiter).second) waiting.push_back(waiter);
          // Finished under the same lock that found no one new, so that one who asks
          // from now on makes a job of its own.
          if (waiting.empty()) {
            if (finish(locked, job)) return;
            break;
          }
        }
        for (const std::shared_ptr<Waiter>& waiter : waiting) {
          LoadResult for_this = loaded;
          if (loaded.picture) {
            for_this.picture =
                reuse(loaded.picture, waiter->shown ? waiter->shown(loaded.picture->size())
                                                    : std::vector<ShownSize>{});
            if (!for_this) for_this = serve(job->path, waiter->shown);
          }
          {
            SharedLock locked = shared.lock();
            if (waiter->answered) continue;
            waiter->answered = true;
          }
          post(waiter->deliver, std::move(for_this));
        }
      }
    }
  }

  // Ends the calling worker's job once everyone waiting for it has been answered. True
  // when the worker is to end too: another took its place while it was busy.
  bool finish(SharedLock& locked, const std::shared_ptr<Job>& job) {
    Job::Progress& progress = job->progress(locked);
    end_deadline(progress);
    locked->busy.erase(std::this_thread::get_id());
    if (!progress.over()) {
      forget_pending(locked, job);
      return false;
    }
    if (progress.stage != Job::Stage::left_behind) return false;
    // It ends here, unjoined.
    --locked->left_behind;
    const auto found = locked->workers.find(std::this_thread::get_id());
    if (found != locked->workers.end()) {
      found->second.detach();
      locked->workers.erase(found);
    }
    return true;
  }

  // The path's pending job is no longer `job`'s, unless it is a newer one by now.
  static void forget_pending(SharedLock& locked, const std::shared_ptr<Job>& job) {
    locked->jobs.forget(job->path, job);
  }

  // Queues `path` for `deliver`, or as expected only when there is none, joining the job
  // already pending for it where it can. Returns what cancels the delivery: empty for a
  // preload.
  std::function<void()> enqueue(const std::string& path, ShownSizes shown,
                                std::optional<Delivery> deliver) {
    SharedLock locked = shared.lock();
    std::shared_ptr<Job> job = locked->jobs.pending(path);
    if (job && (!deliver || job->progress(locked).stage != Job::Stage::handing_out)) {
      Job::Progress& progress = job->progress(locked);
      if (!deliver) {
        progress.preloaded = true;
        return {};
      }
      if (!progress.deadline) watch(locked, job);
      if (progress.stage == Job::Stage::expected) {
        // Expected and now asked for: it goes ahead of the other expected ones.
        progress.stage = Job::Stage::wanted;
        locked->jobs.promote(job);
      }
    } else {
      job = std::make_shared<Job>(path, shown);
      Job::Progress& progress = job->progress(locked);
      if (deliver) {
        progress.stage = Job::Stage::wanted;
        locked->jobs.add_wanted(path, job);
        watch(locked, job);
      } else {
        progress.preloaded = true;
        locked->jobs.add_expected(path, job);
      }
      work.notify_one();
      if (!deliver) return {};
    }
    auto waiter = std::make_shared<Waiter>(std::move(shown), std::move(*deliver));
    job->progress(locked).waiting.push_back(waiter);
    return [state = weak_from_this(), job = std::weak_ptr<Job>(job),
            waiter = std::weak_ptr<Waiter>(waiter)] {
      const std::shared_ptr<State> alive = state.lock();
      const std::shared_ptr<Job> still = job.lock();
      const std::shared_ptr<Waiter> waiting = waiter.lock();
      if (alive && still && waiting) alive->stop_waiting(still, waiting);
    };
  }

  // On the event loop: `waiter` waits for `job` no more, and nothing is delivered to it. A
  // job that no one waits for any more and that no worker has taken is not decoded, unless
  // it was preloaded too: then it is expected again. One a worker has goes on, for the cache.
  void stop_waiting(const std::shared_ptr<Job>& job, const std::shared_ptr<Waiter>& waiter) {
    SharedLock locked = shared.lock();
    Job::Progress& progress = job->progress(locked);
    waiter->answered = true;
    std::erase(progress.waiting, waiter);
    if (progress.stage != Job::Stage::wanted || !progress.waiting.empty()) return;
    end_deadline(progress);
    if (progress.preloaded) progress.stage = Job::Stage::expected;
    locked->jobs.withdraw(job->path, job,
                          progress.preloaded ? JobQueue<Job>::Withdrawn::expected
                                             : JobQueue<Job>::Withdrawn::dropped);
  }
};

LoadingService::LoadingService(Decode decode, Reuse reuse, Settings settings, GMainContext* context)
    : m_state(std::make_shared<State>(
          std::move(decode), std::move(reuse), settings,
          context ? SharedContext::retain(context) : thread_default_context())) {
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

PendingFetch LoadingService::fetch(const std::string& path, ShownSizes shown_sizes,
                                   Delivery deliver) {
  PendingFetch::Tracked tracked = PendingFetch::track(std::move(deliver));
  tracked.handle.on_cancel(
      m_state->enqueue(path, std::move(shown_sizes), std::move(tracked.deliver)));
  return std::move(tracked.handle);
}

void LoadingService::preload(const std::string& path, ShownSizes shown_sizes) {
  m_state->enqueue(path, std::move(shown_sizes), std::nullopt);
}

bool LoadingService::reads_as_picture(const std::string& path, FormatSet formats) {
  if (m_header_test) return m_header_test(path, formats);
  return vitrine::reads_as_picture(path, formats);
}

void LoadingService::allow_formats(FormatSet formats) {
  m_state->formats.store(formats.byte());
}

bool LoadingService::holds(const std::string& path) const {
  const std::optional<FileIdentity> identity = file_identity(path);
  return identity && m_state->shared.lock()->cache.holds(path, *identity);
}

PictureRef reuse_when_covered(const PictureRef& kept, const std::vector<ShownSize>& sizes) {
  return pixels_cover(*kept, sizes) ? kept : nullptr;
}

}  // namespace vitrine
