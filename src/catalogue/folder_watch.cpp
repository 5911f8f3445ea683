#include "catalogue/folder_watch.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "catalogue/image_list.hpp"
#include "catalogue/settling_files.hpp"
#include "support/gref.hpp"
#include "support/loop_call.hpp"
#include "support/printable.hpp"

namespace vitrine {

namespace {

using Clock = SettlingFiles::Clock;

// The longest the watch works on its loop in one go, a quarter of a 60 Hz frame; then the
// loop draws and answers before the watch goes on.
constexpr std::chrono::microseconds slice{4000};
// How many files settle between two looks at the clock.
constexpr std::size_t settling_step = 64;

// Reaches the file system: only on workers.
bool is_directory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

std::string path_of(GFile* file) {
  if (!file) return {};
  GCharPtr path(g_file_get_path(file));
  return path ? path.get() : std::string();
}

// The folder that holds `path`, as spelled in it.
std::string_view folder_part(std::string_view path) {
  const std::size_t separator = path.rfind(G_DIR_SEPARATOR);
  if (separator == std::string_view::npos) return {};
  return path.substr(0, std::max<std::size_t>(separator, 1));
}


// One piece of news for the watch to take in on its loop.
struct News {
  enum class Kind {
    // GIO told of `event` on `path` (renamed: to `other`) through the monitor `monitor`.
    change,
    // A worker found the file `path` where an entry appeared, or in a folder that did; it
    // counts while the folder `other` that appeared, or that holds the entry, is followed.
    appeared,
  };
  Kind kind = Kind::change;
  GFileMonitorEvent event = G_FILE_MONITOR_EVENT_CHANGED;
  std::uint64_t monitor = 0;
  // Appeared: whether the file was written whole (moved in).
  bool whole = false;
  std::string path;
  std::string other;
};

News appeared(std::string path, bool whole, std::string folder) {
  News news;
  news.kind = News::Kind::appeared;
  news.whole = whole;
  news.path = std::move(path);
  news.other = std::move(folder);
  return news;
}

// What one worker does: everything the watch asks of the file system. Filled on the
// worker, read back on the event loop.
struct Work {
  enum class Job {
    check,  // which of `paths` read as pictures
    look,   // whether `path` is a folder
    sort,   // what each of `entries` is: a file, or a folder to read
  };
  Job job = Job::check;
  // Checking: the files to check in, the pictures among them out. In a recursive watch
  // only files of the tree of `root` count, however a link among them was changed since.
  std::vector<std::string> paths;
  HeaderCheck check;
  std::vector<std::string> pictures;
  // Looking: the path in, whether it is a folder out.
  std::string path;
  FolderCheck is_folder;
  bool found_folder = false;
  // Sorting: the entries that appeared, each written whole or not, and the folders followed
  // already in; the files they lead to out, those of a folder read whole, its folders each
  // followed (`entering`) before it is read.
  std::deque<std::pair<std::string, bool>> entries;
  std::vector<FolderKey> followed;
  EnteringFolder entering;
  std::vector<News> found;
  // Checking and sorting: the tree watched.
  std::string root;
  bool recursive = false;
  FormatSet formats;
};

void run_work(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
  auto& work = *static_cast<Work*>(data);
  switch (work.job) {
    case Work::Job::check: {
      std::optional<FolderTree> tree;
      if (work.recursive) tree.emplace(work.root);
      for (const std::string& path : work.paths) {
        if (g_cancellable_is_cancelled(cancellable)) break;
        if (tree && tree->reach(path) != Reach::file) continue;
        if (work.check(path)) work.pictures.push_back(path);
      }
      break;
    }
    case Work::Job::look:
      work.found_folder = work.is_folder(work.path);
      break;
    case Work::Job::sort: {
      FolderTree tree(work.root);
      for (const FolderKey& key : work.followed) tree.entered_before(key);
      ScanSettings settings;
      settings.recursive = work.recursive;
      settings.formats = work.formats;
      for (auto& [path, whole] : work.entries) {
        if (g_cancellable_is_cancelled(cancellable)) break;
        switch (tree.reach(path)) {
          case Reach::folder:
            walk_folder(path, settings, tree, work.entering, [&work, &path](std::string picture) {
              work.found.push_back(appeared(std::move(picture), false, path));
            });
            break;
          case Reach::file: {
            std::string folder(folder_part(path));
            work.found.push_back(appeared(std::move(path), whole, std::move(folder)));
            break;
          }
          case Reach::outside:
            g_debug("Not following %s: it leads out of the folder shown",
                    printable_name(path).c_str());
            break;
          case Reach::nothing:
            break;
        }
      }
      break;
    }
  }
  g_task_return_boolean(task, TRUE);
}

void free_work(gpointer data) {
  delete static_cast<Work*>(data);
}

}  // namespace

struct FolderWatch::State : std::enable_shared_from_this<State> {
  std::string root;
  Settings settings;
  HeaderCheck check;
  FolderCheck is_folder;
  FolderEvents events;
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  SharedContext context = thread_default_context();
  AttachedSource tick_source;
  unsigned ticks = 0;
  // The watch is destroyed: nothing more is done or reported.
  bool closed = false;
  // Whether the folder was there when last looked at; its reader has found it there.
  bool present = true;
  // A worker is looking whether the folder is there, and another look is wanted after it.
  bool looking = false;
  bool look_again = false;

  // A folder followed now: GIO's monitor of it, the handler that takes its news, the number
  // its news are known by and the folder's key.
  struct Followed {
    GRef<GFileMonitor> monitor;
    gulong handler = 0;
    std::uint64_t number = 0;
    std::optional<FolderKey> key;
  };
  // What the handler of one monitor's news knows.
  struct Listener {
    State* state;
    std::uint64_t number;
    std::string folder;
  };
  // The folders followed now, by path; the numbers of their monitors, and their keys.
  std::map<std::string, Followed, std::less<>> followed;
  std::unordered_set<std::uint64_t> live_monitors;
  std::set<FolderKey> followed_keys;
  std::uint64_t monitors_made = 0;

  // News waiting to be taken in, in the order they came, in batches: GIO's, gathered as
  // they come, and each worker's findings. `taken` of the first batch are taken in.
  struct Batch {
    std::vector<News> items;
    bool from_monitors = false;
  };
  std::deque<Batch> news;
  std::size_t taken = 0;
  // Takes the news in, a slice at a time, whenever the loop has nothing more urgent.
  AttachedSource pump_source;
  // The ticks said it is time files settled, and some may still be due.
  bool settle_due = false;

  SettlingFiles files;
  bool check_running = false;
  // Entries that appeared in a recursive watch, waiting for a worker to tell files from
  // folders, each written whole or not.
  std::deque<std::pair<std::string, bool>> to_sort;
  bool sort_running = false;
  // Batches of what sorts found that wait to be taken in.
  std::size_t sorted_batches = 0;
  // Files whose own news came while entries were being sorted: what a sort finds of one of
  // them is older news, and the file is on its way already, or in the show.
  std::set<std::string> told_while_sorting;

  void start() {
    tick_source.reset(g_timeout_source_new(static_cast<guint>(settings.tick.count())));
    g_source_set_callback(tick_source.get(), on_tick, this, nullptr);
    g_source_attach(tick_source.get(), context.get());
  }

  // Stops everything for good: the watch is being destroyed.
  void close() {
    closed = true;
    g_cancellable_cancel(cancellable.get());
    tick_source.reset();
    pump_source.reset();
    stop_following();
  }

  // ---- The folders followed ---------------------------------------------------------

  void watch(Monitor monitor) {
    if (closed || !monitor.m_monitor || followed.contains(monitor.m_folder)) return;
    if (monitor.m_key && followed_keys.contains(*monitor.m_key)) return;
    Followed entry;
    entry.number = ++monitors_made;
    entry.key = monitor.m_key;
    entry.handler = g_signal_connect_data(
        monitor.m_monitor.get(), "changed", G_CALLBACK(on_changed),
        new Listener{this, entry.number, monitor.m_folder},
        [](gpointer data, GClosure*) { delete static_cast<Listener*>(data); }, GConnectFlags(0));
    entry.monitor = std::move(monitor.m_monitor);
    live_monitors.insert(entry.number);
    if (entry.key) followed_keys.insert(*entry.key);
    followed.emplace(std::move(monitor.m_folder), std::move(entry));
  }

  void stop(Followed& entry) {
    g_signal_handler_disconnect(entry.monitor.get(), entry.handler);
    g_file_monitor_cancel(entry.monitor.get());
    live_monitors.erase(entry.number);
    if (entry.key) followed_keys.erase(*entry.key);
  }

  void stop_following() {
    for (auto& [path, entry] : followed) stop(entry);
    followed.clear();
  }

  // Follows `folder` and everything inside it no more.
  void unfollow(const std::string& folder) {
    if (const auto entry = followed.find(folder); entry != followed.end()) {
      stop(entry->second);
      followed.erase(entry);
    }
    const std::string prefix = folder + G_DIR_SEPARATOR_S;
    for (auto entry = followed.lower_bound(prefix);
         entry != followed.end() && entry->first.starts_with(prefix);) {
      stop(entry->second);
      entry = followed.erase(entry);
    }
  }

  // ---- Workers ------------------------------------------------------------------------

  void start_work(Work* work, GAsyncReadyCallback done) {
    // The running task keeps a reference of its own until it has reported.
    auto task = GRef<GTask>::adopt(
        g_task_new(nullptr, cancellable.get(), done, new std::weak_ptr<State>(shared_from_this())));
    g_task_set_task_data(task.get(), work, free_work);
    g_task_run_in_thread(task.get(), run_work);
  }

  // The State a finished task was started by, if the watch still stands.
  static std::shared_ptr<State> owner(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    std::shared_ptr<State> state = weak->lock();
    delete weak;
    if (state && state->closed) return nullptr;
    return state;
  }

  // Has a worker tell the entries that appeared from each other, a batch at a time: the
  // files among them, and the pictures of the folders among them, each folder followed
  // before it is read. Within the bounds of the tree: a link that leads out of it brings
  // nothing, and a folder followed already is not read again.
  void start_sort() {
    if (sort_running || to_sort.empty()) return;
    auto* work = new Work;
    work->job = Work::Job::sort;
    while (!to_sort.empty() && work->entries.size() < settings.batch) {
      work->entries.push_back(std::move(to_sort.front()));
      to_sort.pop_front();
    }
    work->root = root;
    work->recursive = settings.recursive;
    work->formats = settings.formats;
    work->followed.assign(followed_keys.begin(), followed_keys.end());
    work->entering = [weak = weak_from_this(), context = context](const std::string& entered) {
      Monitor monitor(entered);
      run_on_loop_and_wait(context, [&weak, &monitor] {
        if (const std::shared_ptr<State> state = weak.lock();
            state && !state->closed && state->present)
          state->watch(std::move(monitor));
      });
    };
    sort_running = true;
    start_work(work, on_sorted);
  }

  static void on_sorted(GObject*, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<State> state = owner(data);
    if (!state) return;
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    state->sort_running = false;
    if (!work.found.empty()) state->add_news(std::move(work.found));
    state->start_sort();
  }

  void start_check() {
    if (check_running || !files.has_settled()) return;
    auto* work = new Work;
    work->job = Work::Job::check;
    work->check = check;
    work->paths = files.start_check(settings.batch);
    work->root = root;
    work->recursive = settings.recursive;
    check_running = true;
    start_work(work, on_checked);
  }

  static void on_checked(GObject*, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<State> state = owner(data);
    if (!state) return;
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    state->check_running = false;
    std::vector<std::string> complete =
        state->files.end_check(work.paths, std::move(work.pictures));
    state->start_check();
    if (!complete.empty()) state->events.arrived(std::move(complete));
  }

  // Asks a worker whether the watched folder is still there: one question at a time, and
  // one more after it when asked meanwhile.
  void look_at_root() {
    if (looking) {
      look_again = true;
      return;
    }
    looking = true;
    auto* work = new Work;
    work->job = Work::Job::look;
    work->path = root;
    work->is_folder = is_folder;
    start_work(work, on_root_looked_at);
  }

  static void on_root_looked_at(GObject*, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<State> state = owner(data);
    if (!state) return;
    const auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    state->looking = false;
    state->root_found(work.found_folder);
    if (std::exchange(state->look_again, false)) state->look_at_root();
  }

  // Notices the watched folder going and coming back, from what a worker found. Back, it
  // is read again, each of its folders followed before it is read.
  void root_found(bool there) {
    if (there == present) return;
    present = there;
    if (!there) {
      stop_following();
      files.forget_all();
      to_sort.clear();
      told_while_sorting.clear();
      events.folder_gone();
      return;
    }
    to_sort.emplace_back(root, false);
    start_sort();
  }

  // ---- Taking the news in -------------------------------------------------------------

  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer data) {
    const auto& listener = *static_cast<Listener*>(data);
    State& state = *listener.state;
    std::string path = path_of(file);
    if (path.empty()) return;
    if (path == state.root) {
      state.look_at_root();
      return;
    }
    // A sub-folder's news of itself; its parent's watch tells where it went.
    if (path == listener.folder) return;
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        if (!is_image_name(path, state.settings.formats)) return;
        break;
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        break;
      case G_FILE_MONITOR_EVENT_UNMOUNTED:
        state.look_at_root();
        return;
      default:
        return;
    }
    // Taken in later, with the rest: GIO hands over all the news it gathered in one go.
    News news;
    news.event = event;
    news.monitor = listener.number;
    news.path = std::move(path);
    news.other = path_of(other);
    if (state.news.empty() || !state.news.back().from_monitors)
      state.news.push_back(Batch{{}, true});
    state.news.back().items.push_back(std::move(news));
    state.pump_soon();
  }

  void add_news(std::vector<News> found) {
    news.push_back(Batch{std::move(found), false});
    ++sorted_batches;
    pump_soon();
  }

  // Whether entries are being sorted, or what a sort found waits to be taken in.
  bool sorting() const { return sort_running || !to_sort.empty() || sorted_batches > 0; }

  void pump_soon() {
    if (pump_source || closed) return;
    pump_source.reset(g_idle_source_new());
    // After the loop's drawing and input.
    g_source_set_priority(pump_source.get(), G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(pump_source.get(), on_pump, this, nullptr);
    g_source_attach(pump_source.get(), context.get());
  }

  static gboolean on_pump(gpointer data) {
    auto* state = static_cast<State*>(data);
    // What the watch reports may end it; it stays whole until this slice is over.
    const std::shared_ptr<State> keep = state->shared_from_this();
    if (state->pump()) return G_SOURCE_CONTINUE;
    state->pump_source.reset();
    return G_SOURCE_REMOVE;
  }

  // One slice of the work on the loop: news taken in, files settled, workers started.
  // Returns whether work is left for the next slice.
  bool pump() {
    const Clock::time_point end = Clock::now() + slice;
    while (!news.empty() && Clock::now() < end) {
      Batch& batch = news.front();
      if (taken == batch.items.size()) {
        if (!batch.from_monitors) --sorted_batches;
        news.pop_front();
        taken = 0;
        continue;
      }
      News item = std::move(batch.items[taken++]);
      take_in(item);
      if (closed) return false;
    }
    while (settle_due && Clock::now() < end)
      settle_due = files.settle(Clock::now(), settings.quiet, settling_step);
    start_check();
    start_sort();
    if (!sorting()) told_while_sorting.clear();
    return !news.empty() || settle_due;
  }

  void take_in(News& item) {
    if (item.kind == News::Kind::appeared) {
      appear(std::move(item.path), item.whole, item.other);
      return;
    }
    // The folder it came from is followed no more: whatever it told is stale.
    if (!live_monitors.contains(item.monitor)) return;
    switch (item.event) {
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        // A file moved in is whole already; a new one is being written.
        arrive(std::move(item.path), item.event == G_FILE_MONITOR_EVENT_MOVED_IN);
        break;
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        if (sorting()) told_while_sorting.insert(item.path);
        files.touch(std::move(item.path), item.event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT,
                    Clock::now());
        break;
      case G_FILE_MONITOR_EVENT_RENAMED:
        leave(item.path);
        if (!closed && !item.other.empty()) arrive(std::move(item.other), true);
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        leave(item.path);
        break;
      default:
        break;
    }
  }

  // An entry appeared, written `whole` or still being written. In a recursive watch it may
  // be a folder, or a link, which only a worker may find out.
  void arrive(std::string path, bool whole) {
    if (settings.recursive) {
      to_sort.emplace_back(std::move(path), whole);
    } else if (is_image_name(path, settings.formats)) {
      files.touch(std::move(path), whole, Clock::now());
    }
  }

  // A worker found a file where an entry appeared in `folder`, or in `folder` that
  // appeared: a picture name waits to settle, unless the folder has left meanwhile or newer
  // news of the file came first.
  void appear(std::string path, bool whole, const std::string& folder) {
    if (!present || !is_image_name(path, settings.formats) || !followed.contains(folder) ||
        files.knows(path) || told_while_sorting.contains(path))
      return;
    files.touch(std::move(path), whole, Clock::now());
  }

  void leave(const std::string& path) {
    const bool folder = followed.contains(path);
    files.forget(path, folder);
    // What comes of it later is news of another file.
    told_while_sorting.erase(path);
    if (folder) {
      const std::string prefix = path + G_DIR_SEPARATOR_S;
      const auto inside = told_while_sorting.lower_bound(prefix);
      auto end = inside;
      while (end != told_while_sorting.end() && end->starts_with(prefix)) ++end;
      told_while_sorting.erase(inside, end);
    }
    if (folder) unfollow(path);
    if (folder || is_image_name(path, settings.formats)) events.departed(path, folder);
  }

  static gboolean on_tick(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->settle_due = true;
    state->pump_soon();
    // The folder's presence is looked at about once a second: one look at its metadata.
    const auto period =
        std::max<std::int64_t>(1, 1000 / std::max<std::int64_t>(1, state->settings.tick.count()));
    if (++state->ticks % static_cast<unsigned>(period) == 0) state->look_at_root();
    return G_SOURCE_CONTINUE;
  }
};

FolderWatch::FolderWatch(std::string folder, Settings settings, HeaderCheck check,
                         FolderEvents events)
    : m_state(std::make_shared<State>()) {
  m_state->root = std::move(folder);
  m_state->settings = settings;
  m_state->check = std::move(check);
  m_state->is_folder = settings.is_folder ? settings.is_folder : FolderCheck(is_directory);
  m_state->events = std::move(events);
  m_state->start();
}

FolderWatch::~FolderWatch() {
  m_state->close();
}

const std::string& FolderWatch::folder() const {
  return m_state->root;
}

void FolderWatch::watch(Monitor monitor) {
  m_state->watch(std::move(monitor));
}

FolderWatch::Monitor::Monitor(const std::string& folder)
    : m_folder(folder), m_key(folder_key(folder)) {
  auto file = GRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  // GIO's news of the folder go to the main context of the calling thread, none here: the
  // global default, which the watch's loop runs.
  m_monitor = GRef<GFileMonitor>::adopt(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  // A file being written is followed closely enough to tell a pause from the end.
  if (m_monitor) g_file_monitor_set_rate_limit(m_monitor.get(), 100);
}

}  // namespace vitrine
