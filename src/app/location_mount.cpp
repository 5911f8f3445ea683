#include "app/location_mount.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app/program_name.hpp"
#include "support/gref.hpp"
#include "support/printable.hpp"

namespace vitrine {

bool is_location(std::string_view argument) {
  const std::string text(argument);
  const GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
  if (!scheme) return false;
  // "Summer:2020" is a relative name, not a location: a scheme counts when GIO knows it, or
  // when it is written as one ("sftp://…"), so that a missing backend is said.
  const char* const* known = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  if (!g_strv_contains(known, scheme.get()) && text.find("://") == std::string::npos) return false;
  // GIO takes an absolute path first, and a file: URI is a local file.
  auto file = GRef<GFile>::adopt(g_file_new_for_commandline_arg(text.c_str()));
  return !g_file_is_native(file.get());
}

namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse_uri(const std::string& argument) {
  return UriPtr(g_uri_parse(argument.c_str(),
                            static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED),
                            nullptr));
}

// `argument` as the program's lines name it: without the password it may hold.
std::string shown_location(const std::string& argument) {
  const UriPtr uri = parse_uri(argument);
  if (!uri || !g_uri_get_password(uri.get())) return printable_name(argument);
  return printable_name(GCharPtr(g_uri_to_string_partial(uri.get(), G_URI_HIDE_PASSWORD)).get());
}

// The server `argument` is on, with the user and port it is reached as: locations of one
// server fail together.
std::string server_of(const std::string& argument) {
  const UriPtr uri = parse_uri(argument);
  if (!uri) return argument;
  const char* user = g_uri_get_userinfo(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return std::string(g_uri_get_scheme(uri.get())) + "://" + (user ? user : "") + "@" +
         (host ? host : "") + ":" + std::to_string(g_uri_get_port(uri.get()));
}

// Why mounting `argument` failed with `error`.
std::string mount_failure_line(const std::string& argument, const GError& error) {
  // The user closed the password dialog, or the dialog itself gave up.
  if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED) ||
      g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return shown_location(argument) + ": mounting was cancelled";
  return shown_location(argument) + ": cannot be mounted: " + printable_name(error.message);
}

// One call of mount_locations, from its start until `done` is called; handed from one
// step to the next, on the event loop, as the only owner.
struct Mounting {
  struct Entry {
    std::string argument;
    // The local path, once GVfs has given one; an argument that is no location is its own.
    std::optional<std::string> path;
    // Why it has none, once that is known.
    std::optional<std::string> failure;
    // Whether its mount has been asked for: a location still without a path then has none.
    bool mount_asked = false;
    bool settled() const { return path || failure; }
  };

  GRef<GtkApplication> application;
  // Whether the application is held until the end: it had no window to keep it running.
  bool held = false;
  WhenOneFails when_one_fails = WhenOneFails::give_up_all;
  // Asks the user, through the desktop's dialogs, for what a mount needs.
  GRef<GMountOperation> operation;
  std::vector<Entry> entries;
  std::function<void(std::vector<MountedPath>)> done;

  // The entry whose mount is under way.
  Entry& mounting() {
    for (Entry& entry : entries)
      if (entry.mount_asked && !entry.settled()) return entry;
    return entries.front();
  }
  // `failed` has no local path for `line`, nor have the locations still without one that
  // are given up with it.
  void give_up(const Entry& failed, const std::string& line) {
    const std::string server = server_of(failed.argument);
    for (Entry& entry : entries) {
      if (entry.settled()) continue;
      if (when_one_fails == WhenOneFails::give_up_all || server_of(entry.argument) == server)
        entry.failure = line;
    }
  }
};

// What a worker thread asks GVfs: the local path of each location, where it gives one.
struct PathLookup {
  std::vector<std::size_t> entries;               // the indices in Mounting::entries
  std::vector<std::string> locations;             // their arguments
  std::vector<std::optional<std::string>> paths;  // filled on the worker
};

void finish(std::unique_ptr<Mounting> mounting) {
  std::vector<MountedPath> results;
  for (Mounting::Entry& entry : mounting->entries) {
    if (entry.path) {
      results.emplace_back(std::move(*entry.path));
    } else {
      results.emplace_back(UnmountedLocation{std::move(entry.failure).value_or("")});
    }
  }
  // `done` may mount again, or open the first windows: the application is let go of after
  // it, so that a start which ends without windows ends the program then.
  std::function<void(std::vector<MountedPath>)> done = std::move(mounting->done);
  GRef<GtkApplication> application = std::move(mounting->application);
  const bool held = mounting->held;
  mounting.reset();
  done(std::move(results));
  if (held) g_application_release(G_APPLICATION(application.get()));
}

void look_up_paths(std::unique_ptr<Mounting> mounting);

void on_mounted(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Mounting> mounting(static_cast<Mounting*>(data));
  GError* error = nullptr;
  if (!g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
    GErrorPtr owned(error);
    // A mount made meanwhile, by the desktop or by another start, serves as well.
    if (!g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
      const Mounting::Entry& failed = mounting->mounting();
      mounting->give_up(failed, mount_failure_line(failed.argument, *owned));
    }
  }
  // The mount may hold other locations of the arguments too.
  look_up_paths(std::move(mounting));
}

// Mounts the first location still without a path, or ends when none is left.
void mount_next(std::unique_ptr<Mounting> mounting) {
  for (Mounting::Entry& entry : mounting->entries) {
    if (entry.settled()) continue;
    if (entry.mount_asked) {
      mounting->give_up(entry, shown_location(entry.argument) +
                                   ": GVfs gives it no local path (is gvfs-fuse installed?)");
      continue;
    }
    entry.mount_asked = true;
    auto file = GRef<GFile>::adopt(g_file_new_for_commandline_arg(entry.argument.c_str()));
    GMountOperation* operation = mounting->operation.get();
    g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, operation, nullptr, on_mounted,
                                  mounting.release());
    return;
  }
  finish(std::move(mounting));
}

void on_paths_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Mounting> mounting(static_cast<Mounting*>(data));
  auto* lookup = static_cast<PathLookup*>(g_task_get_task_data(G_TASK(result)));
  for (std::size_t index = 0; index < lookup->paths.size(); ++index)
    mounting->entries[lookup->entries[index]].path = std::move(lookup->paths[index]);
  mount_next(std::move(mounting));
}

// Asks GVfs for the local paths of the locations still without one, on a worker thread:
// for a location it asks the mount daemon, which may be slow to answer.
void look_up_paths(std::unique_ptr<Mounting> mounting) {
  auto lookup = std::make_unique<PathLookup>();
  for (std::size_t index = 0; index < mounting->entries.size(); ++index) {
    if (mounting->entries[index].settled()) continue;
    lookup->entries.push_back(index);
    lookup->locations.push_back(mounting->entries[index].argument);
  }
  auto task =
      GRef<GTask>::adopt(g_task_new(nullptr, nullptr, on_paths_looked_up, mounting.release()));
  g_task_set_task_data(task.get(), lookup.release(),
                       [](gpointer data) { delete static_cast<PathLookup*>(data); });
  g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer data, GCancellable*) {
    auto* asked = static_cast<PathLookup*>(data);
    for (const std::string& location : asked->locations) {
      auto file = GRef<GFile>::adopt(g_file_new_for_commandline_arg(location.c_str()));
      GCharPtr path(g_file_get_path(file.get()));
      asked->paths.push_back(path ? std::optional<std::string>(path.get()) : std::nullopt);
    }
    g_task_return_boolean(running, TRUE);
  });
}

}  // namespace

void mount_locations(GtkApplication* application, GtkWindow* parent,
                     std::vector<std::string> arguments, WhenOneFails when_one_fails,
                     std::function<void(std::vector<MountedPath>)> done) {
  auto mounting = std::make_unique<Mounting>();
  mounting->application = GRef<GtkApplication>::retain(application);
  mounting->when_one_fails = when_one_fails;
  // The desktop's dialogs, and GVfs, are reached through the session bus; without one,
  // nothing is asked, and GIO says that nothing can be mounted.
  mounting->operation =
      GRef<GMountOperation>::adopt(g_application_get_dbus_connection(G_APPLICATION(application))
                                       ? gtk_mount_operation_new(parent)
                                       : g_mount_operation_new());
  for (std::string& argument : arguments) {
    Mounting::Entry entry;
    if (!is_location(argument)) entry.path = argument;
    entry.argument = std::move(argument);
    mounting->entries.push_back(std::move(entry));
  }
  mounting->done = std::move(done);
  // Once windows are open they keep the program running; when they all close, it ends
  // without waiting for a mount.
  mounting->held = gtk_application_get_windows(application) == nullptr;
  if (mounting->held) g_application_hold(G_APPLICATION(application));
  // A location mounted already, by the desktop or an earlier start, is found without a
  // mount.
  look_up_paths(std::move(mounting));
}

std::vector<std::string> paths_telling_the_rest(std::vector<MountedPath> mounted) {
  std::vector<std::string> paths;
  std::vector<std::string> told;
  for (MountedPath& path : mounted) {
    if (path) {
      paths.push_back(std::move(*path));
      continue;
    }
    const std::string& line = path.error().line;
    if (std::find(told.begin(), told.end(), line) != told.end()) continue;
    told.push_back(line);
    std::fprintf(stderr, "%s: %s\n", command_name, line.c_str());
  }
  return paths;
}

void mount_location(GtkApplication* application, GtkWindow* parent, std::string argument,
                    std::function<void(MountedPath)> done) {
  std::vector<std::string> arguments;
  arguments.push_back(std::move(argument));
  mount_locations(
      application, parent, std::move(arguments), WhenOneFails::give_up_all,
      [done = std::move(done)](std::vector<MountedPath> paths) { done(std::move(paths.front())); });
}

}  // namespace vitrine
