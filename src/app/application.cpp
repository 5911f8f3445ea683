#include "app/application.hpp"

#include "app/gtk_surface.hpp"
#include "app/window_handlers.hpp"
#include "catalogue/start_path.hpp"
#include "controls/keyboard.hpp"

namespace vitrine {

Application::Application(Show& show)
    : m_application(GRef<GtkApplication>::adopt(
          gtk_application_new(application_id, G_APPLICATION_HANDLES_COMMAND_LINE))),
      m_show(show) {
  g_signal_connect(m_application.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(m_application.get(), "command-line", G_CALLBACK(on_command_line), this);
}

int Application::run(int argc, char** argv) {
  return g_application_run(G_APPLICATION(m_application.get()), argc, argv);
}

int Application::on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                                 gpointer data) {
  auto* self = static_cast<Application*>(data);
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  self->m_launch_arguments.assign(argv.get(), argv.get() + argc);

  // Only the first argument counts. A relative one is taken from the folder that this
  // start was made in, which differs from ours when a second start hands it over.
  self->m_start_path = default_start_path();
  if (self->m_launch_arguments.size() > 1) {
    const std::string& argument = self->m_launch_arguments[1];
    auto file = GRef<GFile>::adopt(
        g_application_command_line_create_file_for_arg(command_line, argument.c_str()));
    GCharPtr path(g_file_get_path(file.get()));
    self->m_start_path = path ? path.get() : argument;
  }
  g_application_activate(application);
  return 0;
}

void Application::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  // The entry has made sure there is a display before the application runs.
  GdkDisplay* display = gdk_display_get_default();
  if (self->m_start_path.empty()) self->m_start_path = default_start_path();
  Show& show = self->m_show;
  if (self->m_windows_open) {
    // A later start keeps the open windows and restarts the show on its own pictures,
    // once the steps already asked for are done.
    show.in_turn([&show, start_path = self->m_start_path] {
      show.resolve_start_path(start_path);
      show.begin();
    });
    return;
  }
  show.resolve_start_path(self->m_start_path);
  // The first picture decodes while the windows are made, for monitors of their sizes.
  std::vector<SlotShape> monitors;
  for (int number = 0; number < gdk_display_get_n_monitors(display); ++number) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, number), &geometry);
    monitors.push_back(
        {{geometry.width, geometry.height}, {geometry.width, geometry.height}, true});
  }
  show.preload_first(monitors);
  self->open_monitor_windows(display);
  show.begin();
}

GtkWindow* create_options_window() {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "Options");
  gtk_window_set_default_size(window, 200, 200);
  gtk_window_set_keep_above(window, TRUE);
  const std::string text(help_text);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new(text.c_str()));
  return window;
}

namespace {

// Pictures stand on black, as in a dark room, whatever the desktop's theme.
void use_dark_backdrop(GdkDisplay* display) {
  auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(
          provider.get(),
          ".vitrine-monitor, .vitrine-monitor viewport { background-color: black; }", -1, &error)) {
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
      display, m_show,
      [this](GdkMonitor* monitor, MonitorSlot*& slot) { return open_windows_on(monitor, slot); });
  const int monitor_count = gdk_display_get_n_monitors(display);
  for (int number = 0; number < monitor_count; ++number)
    m_monitor_watch->open_on(gdk_display_get_monitor(display, number));
}

GtkWindow* Application::open_windows_on(GdkMonitor* monitor, MonitorSlot*& slot) {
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

  // No scroll bars, and the view never asks for its picture's size, so a picture
  // larger than the monitor cannot grow the window over its neighbours.
  GtkWidget* view = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(view), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_EXTERNAL);
  gtk_container_add(GTK_CONTAINER(window), view);

  GtkWindow* options_window = create_options_window();
  MonitorSlot& added = m_show.add_monitor(
      std::make_unique<GtkSurface>(window, GTK_SCROLLED_WINDOW(view), options_window, monitor),
      {geometry.width, geometry.height});
  slot = &added;

  connect_window_handlers(m_show, added, window, options_window);
  gtk_widget_show_all(GTK_WIDGET(window));
  return window;
}

}  // namespace vitrine
