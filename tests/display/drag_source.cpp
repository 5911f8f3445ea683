// A small window to drag files from, for the drop tests: it offers the URIs given on its
// command line to a drag started with the first button, allowing both copy and move, as a
// file manager does. It reports the drag on standard output, one line per event:
//
//   drag-begin
//   action-changed ACTION   the drop target accepted (or refused: "none") under the pointer
//   drag-data-get           the target asked for the URIs
//   drag-data-delete        the target asked for the files to be deleted (a move)
//   drag-failed RESULT      the drag did not end in a drop (no-target, user-cancelled, ...)
//   drag-end ACTION         the action the drag ended with
//   xdnd-finished RESULT    a finish message of the target (XdndFinished), "accepted" or
//                           "refused"; the toolkit ends the drag at the first one and passes
//                           over any later one, so each is reported as it arrives
//
// It runs until SIGTERM, then takes in every message the X server had sent it by then,
// reports what they were and exits with status 0.
//
//   drag_source X Y URI...  opens the 200×200 window titled "Drag source" at (X, Y)
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string action_name(GdkDragAction action) {
  std::string name;
  const auto add = [&name](const char* word) {
    name += name.empty() ? word : std::string("+") + word;
  };
  if (action & GDK_ACTION_DEFAULT) add("default");
  if (action & GDK_ACTION_COPY) add("copy");
  if (action & GDK_ACTION_MOVE) add("move");
  if (action & GDK_ACTION_LINK) add("link");
  if (action & GDK_ACTION_PRIVATE) add("private");
  if (action & GDK_ACTION_ASK) add("ask");
  return name.empty() ? "none" : name;
}

std::string result_name(GtkDragResult result) {
  switch (result) {
    case GTK_DRAG_RESULT_SUCCESS:
      return "success";
    case GTK_DRAG_RESULT_NO_TARGET:
      return "no-target";
    case GTK_DRAG_RESULT_USER_CANCELLED:
      return "user-cancelled";
    case GTK_DRAG_RESULT_TIMEOUT_EXPIRED:
      return "timeout-expired";
    case GTK_DRAG_RESULT_GRAB_BROKEN:
      return "grab-broken";
    case GTK_DRAG_RESULT_ERROR:
      return "error";
  }
  return "unknown";
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  report("action-changed " + action_name(action));
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  report("drag-begin");
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                      gpointer) {
  report("drag-data-get");
  std::vector<gchar*> uris;
  for (std::string& uri : g_uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

void on_drag_data_delete(GtkWidget*, GdkDragContext*, gpointer) {
  report("drag-data-delete");
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  report("drag-failed " + result_name(result));
  // Skips the icon's slide back to the window.
  return TRUE;
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
  report("drag-end " + action_name(gdk_drag_context_get_selected_action(context)));
}

// Sees every X event before the toolkit does.
GdkFilterReturn watch_finish_messages(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  static const Atom finished =
      gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "XdndFinished");
  if (event->type == ClientMessage && event->xclient.message_type == finished)
    report(event->xclient.data.l[1] & 1 ? "xdnd-finished accepted" : "xdnd-finished refused");
  return GDK_FILTER_CONTINUE;
}

gboolean on_terminate(gpointer) {
  // A round trip to the server brings in whatever it had queued for this program; then
  // every event in hand is handled before leaving.
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the toolkit starts: it adds filters of its own that take the drag messages in
  // and pass nothing on, and filters see the events in the order they were added.
  gdk_window_add_filter(nullptr, watch_finish_messages, nullptr);
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fputs("usage: drag_source X Y URI...\n", stderr);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  for (int index = 3; index < argc; ++index) g_uris.emplace_back(argv[index]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("Drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);

  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-data-delete", G_CALLBACK(on_drag_data_delete), nullptr);
  g_signal_connect(area, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);

  g_unix_signal_add(SIGTERM, on_terminate, nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
