#include "catalogue/folder_watch.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "catalogue/image_list.hpp"
#include "support/gref.hpp"
#include "support/loop_call.hpp"

namespace vitrine {

namespace {

// Reaches the file system: only on workers.
bool is_directory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) &&
         path[folder.size()] == G_DIR_SEPARATOR;
}

std::string path_of(GFile* file) {
  if (!file) return {};
  GCharPtr path(g_file_get_path(file));
  return path ? path.get() : std::string();
}

// What one worker does: everything the watch asks of the file system. Filled on the
// worker, read back on the event loop.
struct Work {
  enum class Job {
    check,  // which of `paths` read as pictures
    look,   // whether `path` is a folder
    read,   // whether `path` is a folder, and if so the pictures of its tree
  };
  Job job = Job::check;
  // Checking: the files to check in, the pictures among them out.
  std::vector<std::string> paths;
  HeaderCheck check;
  std::vector<std::string> pictures;
  // Looking and reading: the path in, whether it is a folder out. Reading also: how to have
  // each folder watched before it is read, and whether a file found instead was written
  // whole (moved in); its picture files out.
  std::string path;
  FolderCheck is_folder;
  bool found_folder = false;
  bool recursive = false;
  FormatSet formats;
  EnteringFolder entering;
  bool whole = false;
};

void run_work(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
  auto& work = *static_cast<Work*>(data);
  switch (work.job) {
    case Work::Job::check:
      for (const std::string& path : work.paths) {
        if (g_cancellable_is_cancelled(cancellable)) break;
        if (work.check(path)) work.pictures.push_back(path);
      }
      break;
    case Work::Job::look:
      work.found_folder = work.is_folder(work.path);
      break;
    case Work::Job::read: {
      work.found_folder = work.is_folder(work.path);
      if (!work.found_folder) break;
      ScanSettings settings;
      settings.recursive = work.recursive;
      settings.formats = work.formats;
      walk_folder(work.path, settings, work.entering,
                  [&work](std::string path) { work.pictures.push_back(std::move(path)); });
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
  GSource* tick_source = nullptr;
  unsigned ticks = 0;
  // Whether the folder was there when last looked at; its reader has found it there.
  bool present = true;
  // A worker is looking whether the folder is there, and another look is wanted after it.
  bool looking = false;
  bool look_again = false;

  // The folders watched now, by path.
  std::map<std::string, GRef<GFileMonitor>> monitors;
  // Files written to lately, waiting to settle: when they last changed, and whether the
  // writer said it was done since.
  struct Waiting {
    gint64 changed_us = 0;
    bool done = false;
  };
  std::map<std::string, Waiting> waiting;
  // Settled files waiting for a worker to check them, in the order they settled.
  std::deque<std::string> settled;
  // Files with a worker now, and those among them that changed or left meanwhile.
  std::set<std::string> checking;
  std::set<std::string> withdrawn;
  bool check_running = false;

  ~State() {
    g_cancellable_cancel(cancellable.get());
    if (tick_source) {
      g_source_destroy(tick_source);
      g_source_unref(tick_source);
    }
    stop_monitors();
  }

  void start() {
    tick_source = g_timeout_source_new(static_cast<guint>(settings.tick.count()));
    g_source_set_callback(tick_source, on_tick, this, nullptr);
    g_source_attach(tick_source, context.get());
  }

  void stop_monitors() {
    for (auto& [path, monitor] : monitors) {
      g_signal_handlers_disconnect_by_data(monitor.get(), this);
      g_file_monitor_cancel(monitor.get());
    }
    monitors.clear();
  }

  void watch(Monitor monitor) {
    if (!monitor.m_monitor || monitors.count(monitor.m_folder)) return;
    g_signal_connect(monitor.m_monitor.get(), "changed", G_CALLBACK(on_changed), this);
    monitors.emplace(std::move(monitor.m_folder), std::move(monitor.m_monitor));
  }

  // Reads `path` on a worker when it is a folder, each of its folders watched before it
  // is read; its pictures wait to settle like any arrival. When it is a file, it arrives
  // as one, written `whole` or not.
  void read_folder(const std::string& path, bool whole = false) {
    auto* work = new Work;
    work->job = Work::Job::read;
    work->path = path;
    work->is_folder = is_folder;
    work->recursive = settings.recursive;
    work->formats = settings.formats;
    work->whole = whole;
    work->entering = [weak = std::weak_ptr<State>(shared_from_this()),
                      context = context](const std::string& entered) {
      Monitor monitor(entered);
      run_on_loop_and_wait(context, [&weak, &monitor] {
        if (const std::shared_ptr<State> state = weak.lock(); state && state->present)
          state->watch(std::move(monitor));
      });
    };
    start_work(work, on_folder_read);
  }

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
    return state;
  }

  static void on_folder_read(GObject*, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<State> state = owner(data);
    if (!state) return;
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    if (!work.found_folder) {
      state->arrive_file(work.path, work.whole);
      return;
    }
    if (!state->present || !(work.path == state->root || state->monitors.count(work.path))) return;
    for (const std::string& path : work.pictures) state->touch(path, false);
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

  static void on_checked(GObject*, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<State> state = owner(data);
    if (!state) return;
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    state->check_running = false;
    std::vector<std::string> complete;
    for (std::string& path : work.pictures)
      if (!state->withdrawn.count(path)) complete.push_back(std::move(path));
    for (const std::string& path : work.paths) {
      state->checking.erase(path);
      state->withdrawn.erase(path);
    }
    state->start_check();
    if (!complete.empty()) state->events.arrived(std::move(complete));
  }

  void start_check() {
    if (check_running || settled.empty()) return;
    auto* work = new Work;
    work->check = check;
    while (!settled.empty() && work->paths.size() < settings.batch) {
      checking.insert(settled.front());
      work->paths.push_back(std::move(settled.front()));
      settled.pop_front();
    }
    check_running = true;
    work->job = Work::Job::check;
    start_work(work, on_checked);
  }

  // `path` was written to, or with `done` the writer has finished it.
  void touch(const std::string& path, bool done) {
    if (checking.count(path)) withdrawn.insert(path);
    const auto queued = std::find(settled.begin(), settled.end(), path);
    if (queued != settled.end()) settled.erase(queued);
    Waiting& entry = waiting[path];
    entry.changed_us = g_get_monotonic_time();
    entry.done = done;
  }

  void leave(const std::string& path) {
    const bool folder = monitors.count(path) > 0;
    const auto gone = [&path, folder](const std::string& each) {
      return each == path || (folder && inside(each, path));
    };
    std::erase_if(waiting, [&gone](const auto& entry) { return gone(entry.first); });
    std::erase_if(settled, gone);
    for (const std::string& each : checking)
      if (gone(each)) withdrawn.insert(each);
    if (folder) {
      for (auto each = monitors.begin(); each != monitors.end();) {
        if (gone(each->first)) {
          g_signal_handlers_disconnect_by_data(each->second.get(), this);
          g_file_monitor_cancel(each->second.get());
          each = monitors.erase(each);
        } else {
          ++each;
        }
      }
    }
    if (folder || is_image_name(path, settings.formats)) events.departed(path, folder);
  }

  // An entry appeared, written `whole` or still being written. In a recursive watch it may
  // be a folder, which only a worker may find out.
  void arrive(const std::string& path, bool whole) {
    if (settings.recursive) {
      read_folder(path, whole);
    } else if (is_image_name(path, settings.formats)) {
      touch(path, whole);
    }
  }

  // An entry that appeared was found to be a file: a picture name waits to settle, unless
  // its folder has left meanwhile or newer news of it came first.
  void arrive_file(const std::string& path, bool whole) {
    if (!present || !is_image_name(path, settings.formats)) return;
    GCharPtr parent(g_path_get_dirname(path.c_str()));
    if (!monitors.count(parent.get()) || waiting.count(path) || checking.count(path) ||
        std::find(settled.begin(), settled.end(), path) != settled.end())
      return;
    touch(path, whole);
  }

  // Notices the watched folder going and coming back, from what a worker found.
  void root_found(bool there) {
    if (there == present) return;
    present = there;
    if (!there) {
      stop_monitors();
      waiting.clear();
      settled.clear();
      withdrawn.insert(checking.begin(), checking.end());
      events.folder_gone();
      return;
    }
    read_folder(root);
  }

  static gboolean on_tick(gpointer data) {
    auto* state = static_cast<State*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 quiet_us = static_cast<gint64>(state->settings.quiet.count()) * 1000;
    for (auto each = state->waiting.begin(); each != state->waiting.end();) {
      if (each->second.done || now - each->second.changed_us >= quiet_us) {
        state->settled.push_back(each->first);
        each = state->waiting.erase(each);
      } else {
        ++each;
      }
    }
    state->start_check();
    // The folder's presence is looked at about once a second: one look at its metadata.
    const auto period =
        std::max<std::int64_t>(1, 1000 / std::max<std::int64_t>(1, state->settings.tick.count()));
    if (++state->ticks % static_cast<unsigned>(period) == 0) state->look_at_root();
    return G_SOURCE_CONTINUE;
  }

  static void on_changed(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer data) {
    auto* state = static_cast<State*>(data);
    const std::string path = path_of(file);
    if (path.empty()) return;
    if (path == state->root) {
      state->look_at_root();
      return;
    }
    // A sub-folder's news of itself; its parent's watch tells where it went.
    if (const auto own = state->monitors.find(path);
        own != state->monitors.end() && own->second.get() == monitor)
      return;
    switch (event) {
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        // A file moved in is whole already; a new one is being written.
        state->arrive(path, event == G_FILE_MONITOR_EVENT_MOVED_IN);
        break;
      case G_FILE_MONITOR_EVENT_CHANGED:
        if (is_image_name(path, state->settings.formats)) state->touch(path, false);
        break;
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        if (is_image_name(path, state->settings.formats)) state->touch(path, true);
        break;
      case G_FILE_MONITOR_EVENT_RENAMED: {
        state->leave(path);
        const std::string renamed = path_of(other);
        if (!renamed.empty()) state->arrive(renamed, true);
        break;
      }
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        state->leave(path);
        break;
      case G_FILE_MONITOR_EVENT_UNMOUNTED:
        state->look_at_root();
        break;
      default:
        break;
    }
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

FolderWatch::~FolderWatch() = default;

const std::string& FolderWatch::folder() const {
  return m_state->root;
}

void FolderWatch::watch(Monitor monitor) {
  m_state->watch(std::move(monitor));
}

FolderWatch::Monitor::Monitor(const std::string& folder) : m_folder(folder) {
  auto file = GRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  // GIO's news of the folder go to the main context of the calling thread, none here: the
  // global default, which the watch's loop runs.
  m_monitor = GRef<GFileMonitor>::adopt(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  // A file being written is followed closely enough to tell a pause from the end.
  if (m_monitor) g_file_monitor_set_rate_limit(m_monitor.get(), 100);
}

}  // namespace vitrine
