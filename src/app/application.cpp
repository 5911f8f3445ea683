#include "app/application.hpp"

#include <cstdio>

#include "app/after_command.hpp"
#include "app/clock_label.hpp"
#include "app/gtk_surface.hpp"
#include "app/location_mount.hpp"
#include "app/monitor_profile.hpp"
#include "app/notice.hpp"
#include "app/pointer_hiding.hpp"
#include "app/show_actions.hpp"
#include "app/window_handlers.hpp"
#include "catalogue/image_list.hpp"
#include "catalogue/start_path.hpp"
#include "controls/drop.hpp"
#include "controls/remote_actions.hpp"

namespace vitrine {

namespace {

// How long the first windows wait for the first picture before they are shown without it.
constexpr guint first_picture_wait_ms = 20;

const GOptionEntry option_entries[] = {
    {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, "Print the program's version and exit", nullptr},
    {"interval", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Seconds between pictures, 0.1 or more (default 3)", "SECONDS"},
    {"mode", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Start in placement mode 1 (cascade), 2 (all best monitors) or 3 (batch)", "1|2|3"},
    {"order", 0, 0, G_OPTION_ARG_STRING, nullptr, "Order of the pictures (default folder)",
     "folder|name|natural|modified|shuffle"},
    {"caption", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "A caption at the foot of each picture: its file name, the date it was taken, or both",
     "name|date|both"},
    {"fade", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Seconds a new picture takes to fade in over the one it replaces, 0 to 5 (default 0: a cut)",
     "SECONDS"},
    {"formats", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "The picture formats to show, among jpeg, png, webp, heif (HEIC and AVIF) and jxl, or all "
     "(default jpeg,png: a folder's other files, such as WebP thumbnails, stay out unless asked "
     "for)",
     "LIST"},
    {"recursive", 0, 0, G_OPTION_ARG_NONE, nullptr, "Show the pictures of sub-folders too",
     nullptr},
    {"show-new", 0, 0, G_OPTION_ARG_NONE, nullptr,
     "Show each picture that arrives in the folder at the next step", nullptr},
    {"pairs", 0, 0, G_OPTION_ARG_NONE, nullptr,
     "Offer each monitor's two halves too, to pictures that show there as large as on the "
     "whole monitor",
     nullptr},
    {"tiles", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Offer every rectangle of whole cells of a grid over each monitor too, up to 4x4, to "
     "pictures that show there as large as on the whole monitor (wins over --pairs)",
     "COLUMNSxROWS"},
    {"span", 0, 0, G_OPTION_ARG_NONE, nullptr,
     "Offer monitors side by side, or stacked, together to pictures that show larger across "
     "them than on one, such as panoramas",
     nullptr},
    {"bezel", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Device pixels hidden between neighbouring monitors of a span, 0 to 10000 (default 0)",
     "PIXELS"},
    {"background", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "What fills the bands around a picture: black (default), the picture blurred and "
     "darkened, or a colour",
     "black|blur|#RRGGBB"},
    {"clock", 0, 0, G_OPTION_ARG_NONE, nullptr,
     "The local time in the top right corner of every monitor, but in pan mode", nullptr},
    {"schedule", 0, 0, G_OPTION_ARG_FILENAME, nullptr,
     "Show other folders, or turn the screens off, at the days and hours the rules of FILE "
     "give",
     "FILE"},
    {"wake", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Minutes a key or a move of the pointer wakes the screens a schedule turned off, 1 to "
     "1440 (default 5)",
     "MINUTES"},
    {"resume", 0, 0, G_OPTION_ARG_NONE, nullptr,
     "Start where the show stopped last time in the folder, and remember where it is", nullptr},
    {"wall", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Show one show with the other computers on the MQTT broker at ADDRESS, over all their "
     "monitors",
     "mqtt[s]://[USER@]HOST[:PORT]/NAME"},
    {"wall-origin", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "Where this computer's monitors stand in the wall, in device pixels (default 0,0)", "X,Y"},
    {"wall-password-file", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "The broker's password for USER, in a file only its owner may read", "FILE"},
    {"wall-ca", 0, 0, G_OPTION_ARG_STRING, nullptr,
     "The certificate authority that signed an mqtts:// broker's certificate", "FILE"},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

std::optional<std::string> lookup_text(GVariantDict* options, const char* name) {
  const char* text = nullptr;
  if (!g_variant_dict_lookup(options, name, "&s", &text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> lookup_filename(GVariantDict* options, const char* name) {
  const char* text = nullptr;
  if (!g_variant_dict_lookup(options, name, "^&ay", &text)) return std::nullopt;
  return std::string(text);
}

// The exit status of a first start whose network location gave no local path, and which
// so shows nothing.
int unmounted_start_status = 0;

// The local path of `file`, made from `argument`; `argument` as given when it names none.
std::string local_path(const GRef<GFile>& file, const std::string& argument) {
  GCharPtr path(g_file_get_path(file.get()));
  return path ? path.get() : argument;
}

}  // namespace

OptionTexts option_texts(GVariantDict* options) {
  OptionTexts texts;
  texts.interval = lookup_text(options, "interval");
  texts.mode = lookup_text(options, "mode");
  texts.order = lookup_text(options, "order");
  texts.caption = lookup_text(options, "caption");
  texts.fade = lookup_text(options, "fade");
  texts.formats = lookup_text(options, "formats");
  texts.tiles = lookup_text(options, "tiles");
  texts.bezel = lookup_text(options, "bezel");
  texts.background = lookup_text(options, "background");
  texts.recursive = g_variant_dict_contains(options, "recursive");
  texts.show_new = g_variant_dict_contains(options, "show-new");
  texts.pairs = g_variant_dict_contains(options, "pairs");
  texts.span = g_variant_dict_contains(options, "span");
  texts.clock = g_variant_dict_contains(options, "clock");
  texts.resume = g_variant_dict_contains(options, "resume");
  texts.schedule = lookup_filename(options, "schedule");
  texts.wake = lookup_text(options, "wake");
  return texts;
}

Application::Application(Show& show, PictureSource& source, wall::PreloadTap* tap,
                         wall::WallClock& clock)
    : m_application(GRef<GtkApplication>::adopt(
          gtk_application_new(application_id, G_APPLICATION_HANDLES_COMMAND_LINE))),
      m_show(show),
      m_source(source),
      m_tap(tap),
      m_clock(clock) {
  GApplication* application = G_APPLICATION(m_application.get());
  g_application_add_main_option_entries(application, option_entries);
  g_application_set_option_context_parameter_string(application, "[FOLDER | PICTURE]");
  g_application_set_option_context_summary(
      application,
      "Shows the pictures of FOLDER, or of the folder holding PICTURE beginning with it, on\n"
      "every monitor, each on the monitor it fits best.");
  g_signal_connect(application, "handle-local-options", G_CALLBACK(on_handle_local_options), this);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), this);
  m_show.set_timer_observer([this](bool running) { on_timer_running(running); });
  set_screens_off(&m_screens_off);
  add_show_actions(m_application.get(), m_show,
                   [this](const std::string& path) { show_path(path); });
}

Application::~Application() {
  m_show.set_timer_observer(nullptr);
  set_screens_off(nullptr);
  set_wall_session(nullptr);
  m_wall.reset();
  if (m_release != 0) g_source_remove(m_release);
  for (GtkWindow*& window : m_held_windows)
    if (window)
      g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
}

namespace {

// GApplication tells of an option it cannot parse (one it does not know, one without its
// value) with GLib's message alone, through g_printerr, and ends with status 1. What it
// prints while it parses, before handle-local-options, is caught here, so that the program
// can say it as GLib's own programs do.
std::string option_error;
bool catching_option_errors = false;
GPrintFunc printerr_before = nullptr;

void catch_option_errors() {
  option_error.clear();
  printerr_before = g_set_printerr_handler([](const char* text) { option_error += text; });
  catching_option_errors = true;
}

void stop_catching_option_errors() {
  if (!catching_option_errors) return;
  catching_option_errors = false;
  g_set_printerr_handler(printerr_before);
}

}  // namespace

int Application::run(int argc, char** argv) {
  catch_option_errors();
  const int status = g_application_run(G_APPLICATION(m_application.get()), argc, argv);
  stop_catching_option_errors();
  if (option_error.empty()) return status != 0 ? status : unmounted_start_status;
  // GLib's message, named for the program, and where to look; the status of a refused
  // option's value.
  while (!option_error.empty() && option_error.back() == '\n') option_error.pop_back();
  std::fprintf(stderr,
               "%s: %s\nRun '%s --help' to see a full list of available command line options.\n",
               command_name, option_error.c_str(), command_name);
  return 2;
}

// Runs in every start, before it looks for a running copy, once GApplication has parsed
// the options: what needs no display is done here, and a start that would show pictures
// needs one.
int Application::on_handle_local_options(GApplication*, GVariantDict* options, gpointer data) {
  auto* self = static_cast<Application*>(data);
  stop_catching_option_errors();
  if (g_variant_dict_contains(options, "version")) {
    std::fputs("vitrine " VITRINE_VERSION "\n", stdout);
    return 0;
  }
  std::string error;
  if (!parse_launch_options(option_texts(options), error)) {
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  // A schedule is read once, for the start that runs the show; a later start, which hands
  // its command line over, only checks its own.
  if (const std::optional<std::string> file = lookup_filename(options, "schedule")) {
    Expected<Schedule, ScheduleErrors> schedule = read_schedule(*file);
    if (!schedule) {
      for (const std::string& line : schedule.error())
        std::fprintf(stderr, "%s: %s\n", command_name, line.c_str());
      return 2;
    }
    if (!self->m_schedule) self->m_schedule = std::move(*schedule);
  }
  std::optional<WallOptions> wall;
  if (!read_wall_options(options, wall, error)) {
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  // Only the first start joins a wall; a later one hands its arguments to it.
  if (wall && !self->m_wall) {
    self->m_wall = std::make_unique<WallSession>(std::move(*wall), self->m_show, self->m_source,
                                                 self->m_tap, self->m_clock);
    set_wall_session(self->m_wall.get());
  }
  // The desktop matches the windows to the desktop entry by the application id.
  go_by_application_id();
  // Without a display the toolkit would abort with its own message.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Unable to open display\n", stderr);
    return 1;
  }
  set_window_class();
  return -1;
}

void Application::on_timer_running(bool running) {
  // The show rests while the screens are dark, whatever starts its timer meanwhile: a
  // folder read, a later start, an action.
  if (running && m_screens_dark) {
    m_screens_off.timer_started();
    return;
  }
  m_timer_running = running;
  hold_screen_awake();
}

void Application::on_screens_dark(bool dark) {
  m_screens_dark = dark;
  hold_screen_awake();
  if (!dark && m_show_when_lit) show_path(*std::exchange(m_show_when_lit, std::nullopt));
}

void Application::hold_screen_awake() {
  // A machine that follows another on a wall steps with the other's timer. Screens turned
  // off are left to the desktop's blanking and power saving.
  m_screen_awake.keep_awake((m_timer_running || m_following) && !m_screens_dark);
}

int Application::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                 gpointer data) {
  auto* self = static_cast<Application*>(data);
  // The start that sent this has checked its options already.
  std::string error;
  auto options = parse_launch_options(
      option_texts(g_application_command_line_get_options_dict(command_line)), error);
  if (!options) {
    g_application_command_line_printerr(command_line, "%s", error.c_str());
    return 2;
  }
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  // A relative argument is taken from the folder that this start was made in, which
  // differs from ours when a second start hands it over. A network location is mounted
  // first, and stands for its mount's local path.
  std::vector<std::string> paths;
  bool locations = false;
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv.get()[index];
    if (is_location(argument)) {
      locations = true;
      paths.emplace_back(argument);
      continue;
    }
    paths.push_back(local_path(
        GRef<GFile>::adopt(g_application_command_line_create_file_for_arg(command_line, argument)),
        argument));
  }
  auto asker = GRef<GApplicationCommandLine>::retain(command_line);
  // The schedule is the first start's; a later one's was checked, and is said to be left.
  if (options->schedule && g_application_command_line_get_is_remote(command_line))
    g_application_command_line_printerr(
        command_line,
        "vitrine: the running show keeps the schedule it was started with: %s is not followed\n",
        options->schedule->c_str());
  auto show_paths = [self, options = *options, asker](std::vector<std::string> paths) {
    // One argument is the start path. Several are the list, in their order, as a drop of
    // them would be: those with picture names; when none has one, the first is the start
    // path, which then says why it shows nothing.
    std::vector<std::string> list;
    if (paths.size() > 1) {
      for (const std::string& path : paths)
        if (is_image_name(path, options.formats.value_or(FormatSet::standard())))
          list.push_back(path);
    }
    if (g_application_command_line_get_is_remote(asker.get())) self->m_answer_to = asker;
    // What the user starts now wins over a folder the schedule held back for the dark, and
    // screens turned off wake to show it.
    self->m_show_when_lit.reset();
    if (self->m_windows_open) self->m_screens_off.key_pressed();
    self->start(options, paths.empty() ? default_start_path() : paths.front(), std::move(list));
  };
  if (!locations) {
    show_paths(std::move(paths));
    return 0;
  }
  // Said as a start path that shows nothing is said: the show goes on as it was, and a
  // first start, which has nothing to show, ends with status 1 as a later one does.
  mount_locations(self->m_application.get(),
                  gtk_application_get_active_window(self->m_application.get()), std::move(paths),
                  WhenOneFails::give_up_all,
                  [self, asker, show_paths](std::vector<MountedPath> mounted) {
                    std::vector<std::string> paths;
                    for (MountedPath& path : mounted) {
                      if (path) {
                        paths.push_back(std::move(*path));
                        continue;
                      }
                      g_application_command_line_printerr(asker.get(), "vitrine: %s\n",
                                                          path.error().line.c_str());
                      if (g_application_command_line_get_is_remote(asker.get()))
                        g_application_command_line_set_exit_status(asker.get(), 1);
                      else if (!self->m_windows_open)
                        unmounted_start_status = 1;
                      return;
                    }
                    show_paths(std::move(paths));
                  });
  return 0;
}

void Application::start(const LaunchOptions& options, std::string start_path,
                        std::vector<std::string> list) {
  m_launch_options = options;
  m_start_path = std::move(start_path);
  m_start_list = std::move(list);
  g_application_activate(G_APPLICATION(m_application.get()));
}

// As a second start with `path` as its argument and no options. A relative path is taken
// from the folder the program was started in; a file URI names its file.
void Application::show_path(const std::string& path) {
  // A network location is mounted first; one that cannot be is said on the standard error
  // stream, and the show goes on as it was.
  if (is_location(path)) {
    mount_location(m_application.get(), gtk_application_get_active_window(m_application.get()),
                   path, [this](MountedPath mounted) {
                     if (!mounted) {
                       std::fprintf(stderr, "vitrine: %s\n", mounted.error().line.c_str());
                       return;
                     }
                     if (m_wall && m_wall->forward_show(*mounted)) return;
                     start(LaunchOptions{}, std::move(*mounted));
                   });
    return;
  }
  std::string start_path = default_start_path();
  if (!path.empty())
    start_path = local_path(GRef<GFile>::adopt(g_file_new_for_commandline_arg(path.c_str())), path);
  if (m_wall && m_wall->forward_show(start_path)) return;
  start(LaunchOptions{}, std::move(start_path));
}

void Application::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  // The entry has made sure there is a display before the application runs.
  GdkDisplay* display = gdk_display_get_default();
  if (self->m_start_path.empty()) self->m_start_path = default_start_path();
  Show& show = self->m_show;
  // Steps already asked for keep the settings they were asked with. The actions' states
  // follow what the options changed, without a notice.
  apply_launch_options(show, self->m_launch_options);
  // A later start may turn the clock on, never off.
  if (self->m_launch_options.clock && !self->m_clock_on) {
    self->m_clock_on = true;
    follow_clocks(self->m_application.get(), show, true);
  }
  if (self->m_launch_options.wake) self->m_screens_off.set_wake(*self->m_launch_options.wake);
  after_command(self->m_application.get(), show, Notice::none);
  if (self->m_windows_open) {
    // A later start keeps the open windows and restarts the show on its own pictures,
    // once the steps already asked for are done. One from another terminal is told there
    // why its path shows nothing, and ends with status 1; the show goes on as it was.
    if (!self->m_start_list.empty()) {
      self->m_answer_to = {};
      drop_files(show, std::exchange(self->m_start_list, {}));
      return;
    }
    Show::ReadOutcome outcome;
    if (GRef<GApplicationCommandLine> asker = std::exchange(self->m_answer_to, {})) {
      outcome = [asker](const std::optional<std::string>& why_not) {
        if (!why_not) return;
        g_application_command_line_printerr(asker.get(), "vitrine: %s\n", why_not->c_str());
        g_application_command_line_set_exit_status(asker.get(), 1);
      };
    }
    show.read_start_path(self->m_start_path, {}, std::move(outcome));
    return;
  }
  // The folder is read, and the first picture decoded, while the windows are made: for
  // monitors of their sizes.
  std::vector<SlotShape> monitors;
  for (int number = 0; number < gdk_display_get_n_monitors(display); ++number) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, number);
    const Size size = device_size(monitor);
    monitors.push_back(
        {size, size, show.settings().shrink_to_fit, monitor_profile(monitor, number)});
  }
  if (!self->m_start_list.empty()) {
    const std::string first = self->m_start_list.front();
    self->follow_schedule(first, true);
    self->open_monitor_windows(display);
    drop_files(show, std::exchange(self->m_start_list, {}));
    self->join_wall(first);
    self->begin_schedule();
    return;
  }
  self->m_start_path = self->follow_schedule(self->m_start_path);
  show.read_start_path(self->m_start_path, std::move(monitors));
  self->open_monitor_windows(display);
  self->join_wall();
  self->begin_schedule();
}

void Application::begin_schedule() {
  if (m_schedule_turned_off)
    m_screens_off.turn_off();
  else if (m_show_when_lit)
    show_path(*std::exchange(m_show_when_lit, std::nullopt));
}

namespace {

// The wall clock the schedule follows. VITRINE_CLOCK_OFFSET, in seconds, moves it, for
// tests that need a minute to begin soon.
ScheduleKeeper::Clock schedule_clock() {
  std::int64_t offset_us = 0;
  if (const char* offset = g_getenv("VITRINE_CLOCK_OFFSET"))
    offset_us = static_cast<std::int64_t>(g_ascii_strtod(offset, nullptr) * 1e6);
  return [offset_us] { return g_get_real_time() + offset_us; };
}

}  // namespace

std::string Application::follow_schedule(const std::string& start_path, bool listed) {
  if (!m_schedule) return start_path;
  m_schedule_keeper = std::make_unique<ScheduleKeeper>(std::move(*m_schedule), m_scheduler,
                                                       schedule_clock(), system_local_minute);
  m_schedule.reset();
  m_unscheduled_path = start_path;
  const ScheduleKeeper::Wanted wanted =
      m_schedule_keeper->follow([this](const ScheduleKeeper::Wanted& now) { on_schedule(now); });
  m_scheduled_path = wanted.show.value_or(start_path);
  m_schedule_turned_off = wanted.screens_off;
  // A location is mounted first, as when it is shown later, and a list is made first: the
  // show starts on the command line's pictures meanwhile.
  GCharPtr scheme(g_uri_parse_scheme(m_scheduled_path.c_str()));
  if ((scheme && g_ascii_strcasecmp(scheme.get(), "file") != 0) || (listed && wanted.show)) {
    m_show_when_lit = m_scheduled_path;
    return start_path;
  }
  return m_scheduled_path;
}

void Application::on_schedule(const ScheduleKeeper::Wanted& wanted) {
  // On a wall, what the wall shows is the leader's to say; each machine's screens are its
  // own. Screens that are dark show nothing: the folder is read when they come on, once.
  const std::string path = wanted.show.value_or(m_unscheduled_path);
  if (path != m_scheduled_path && !m_following) {
    m_scheduled_path = path;
    g_debug("The schedule shows %s", path.c_str());
    m_show_when_lit = path;
  }
  if (wanted.screens_off != m_schedule_turned_off) {
    m_schedule_turned_off = wanted.screens_off;
    wanted.screens_off ? m_screens_off.turn_off() : m_screens_off.turn_on();
  }
  if (m_show_when_lit && !m_screens_dark) show_path(*std::exchange(m_show_when_lit, std::nullopt));
}

namespace {

// Pictures stand on black, as in a dark room, whatever the desktop's theme. The view, which
// fills the monitor's window, paints that black itself around the pictures and their
// backdrops, so the window paints no background under it: each pixel is painted once.
void use_dark_backdrop(GdkDisplay* display) {
  auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(provider.get(),
                                       (std::string(".vitrine-monitor { background: none; }") +
                                        notice_css + clock_css + cover_css)
                                           .c_str(),
                                       -1, &error)) {
    // The windows keep the theme's background.
    GErrorPtr owned(error);
    g_debug("The black backdrop could not be set: %s", owned->message);
    return;
  }
  gtk_style_context_add_provider_for_screen(gdk_display_get_default_screen(display),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void Application::open_monitor_windows(GdkDisplay* display) {
  m_windows_open = true;
  gtk_window_set_default_icon_name(application_id);
  use_dark_backdrop(display);
  m_monitor_watch = std::make_unique<MonitorWatch>(
      display, m_show, [this](GdkMonitor* monitor, const MonitorSlot*& slot) {
        return open_windows_on(monitor, slot);
      });
  const int monitor_count = gdk_display_get_n_monitors(display);
  m_holding_windows = true;
  for (int number = 0; number < monitor_count; ++number)
    m_monitor_watch->open_on(gdk_display_get_monitor(display, number));
  m_holding_windows = false;
  // A picture decoded already is placed within a few milliseconds, the read of the folder
  // and a check of the file included; a later one comes to windows shown in the meantime.
  if (!m_held_windows.empty()) show_held_windows_after(first_picture_wait_ms, G_PRIORITY_DEFAULT);
}

void Application::show_held_windows_after(guint milliseconds, gint priority) {
  if (m_release != 0) g_source_remove(m_release);
  m_release = g_timeout_add_full(
      priority, milliseconds,
      [](gpointer data) {
        auto* self = static_cast<Application*>(data);
        self->m_release = 0;
        self->show_held_windows();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Application::show_held_windows() {
  for (GtkWindow*& window : m_held_windows) {
    if (!window) continue;
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    gtk_widget_show_all(GTK_WIDGET(window));
  }
  m_held_windows.clear();
}

GtkWindow* Application::open_windows_on(GdkMonitor* monitor, const MonitorSlot*& slot) {
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  const int number = monitor_number(display, monitor);
  if (number < 0) return nullptr;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(m_application.get()));
  gtk_window_set_title(window, window_title);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "vitrine-monitor");
  gtk_window_set_default_size(window, geometry.width, geometry.height);
  gtk_window_move(window, geometry.x, geometry.y);
  gtk_window_fullscreen_on_monitor(window, gdk_display_get_default_screen(display), number);

  // The view never asks for its picture's size, so a picture larger than the monitor
  // cannot grow the window over its neighbours. Notices float over the view without
  // taking any of its room.
  PictureView& view = PictureView::create();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view.widget());
  gtk_container_add(GTK_CONTAINER(window), overlay);
  attach_notice(window, GTK_OVERLAY(overlay));
  attach_clock(window, GTK_OVERLAY(overlay));
  clock_of(window)->follow(m_clock_on, m_show.settings().pan_mode);
  attach_cover(window, GTK_OVERLAY(overlay));
  m_screens_off.window_opened(window);

  GtkWindow* options_window = create_options_window(window, monitor);
  auto made = std::make_unique<GtkSurface>(window, view, options_window, monitor);
  GtkSurface& surface = *made;
  std::unique_ptr<Surface> shown = std::move(made);
  // On a wall, what the show puts on screen waits for the wall's moment.
  if (m_wall) shown = m_wall->wrap(std::move(shown));
  const MonitorSlot& added =
      m_show.add_monitor(std::move(shown), device_size(monitor), monitor_profile(monitor, number),
                         monitor_place(monitor));
  slot = &added;
  if (m_wall) m_wall->monitors_changed();

  connect_window_handlers(m_show, added, window, options_window);
  attach_pointer_hiding(window, [&show = m_show] { return show.settings().pan_mode; });
  if (!m_holding_windows) {
    gtk_widget_show_all(GTK_WIDGET(window));
    return window;
  }
  // Shown with the first picture: after the dispatch in which the show hands out all of
  // that step's pictures, before the windows' first frame.
  surface.on_next_present([this] {
    if (!m_held_windows.empty()) show_held_windows_after(0, G_PRIORITY_HIGH);
  });
  m_held_windows.push_back(window);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_held_windows.back()));
  return window;
}

void Application::join_wall(const std::string& shown) {
  if (!m_wall) return;
  // The folder every machine shows: the one named, or the one holding the picture named.
  std::string root = shown.empty() ? m_start_path : shown;
  if (is_image_name(root, FormatSet::all()))
    root = GCharPtr(g_path_get_dirname(root.c_str())).get();
  m_wall->start(
      root,
      [this](const std::string& action, const std::optional<std::string>& argument,
             const MonitorSlot* receiving) { act_for_wall(action, argument, receiving); },
      [this](bool following) {
        m_following = following;
        hold_screen_awake();
      });
}

void Application::act_for_wall(const std::string& action,
                               const std::optional<std::string>& argument,
                               const MonitorSlot* receiving) {
  const RemoteAction* remote = find_remote_action(action);
  if (!remote) return;
  if (remote->argument == ActionArgument::path) {
    if (argument) start(LaunchOptions{}, *argument);
    return;
  }
  std::optional<std::int32_t> number;
  if (argument && remote->argument == ActionArgument::mode) number = std::atoi(argument->c_str());
  const Command command = action_command(*remote, number);
  if (command == Command::none || command == Command::quit) return;
  if (!receiving && m_show.slots().slot_count() > 0) receiving = &m_show.slots().at(0);
  after_command(m_application.get(), m_show, run_command(m_show, receiving, command));
}

}  // namespace vitrine
