#include "app/window_handlers.hpp"

#include <algorithm>

#include "app/after_command.hpp"
#include "app/location_mount.hpp"
#include "app/monitor_watch.hpp"
#include "app/screens_off.hpp"
#include "app/wall_session.hpp"
#include "controls/drop.hpp"
#include "controls/keyboard.hpp"
#include "controls/pointer.hpp"
#include "support/gref.hpp"

namespace vitrine {

namespace {

constexpr const char* context_key = "vitrine-window-context";

// What every handler of one monitor window needs; freed with the window.
struct WindowContext {
  Show* show;
  const MonitorSlot* slot;
  GtkWindow* options_window;
  PointerDrag drag;
};

gboolean handle_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Key %s pressed", gdk_keyval_name(event->keyval));
  // Screens that are off wake for the key, which does nothing else.
  if (ScreensOff* screens = screens_off(); screens && screens->key_pressed()) return TRUE;
  const KeyEvent key{event->keyval, event->state};
  // On a wall that another machine leads, the key acts there, on the whole wall.
  if (WallSession* wall = wall_session();
      wall && wall->forward(key_command(key, context->show->settings().pan_mode), context->slot))
    return FALSE;
  const Notice notice = handle_key(*context->show, *context->slot, key);
  if (GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window)))
    after_command(application, *context->show, notice);
  // The toolkit handles every key too.
  return FALSE;
}

// The window's device pixels per logical one: the picture moves in device pixels.
double scale_of(GtkWidget* window) {
  return std::max(1, gtk_widget_get_scale_factor(window));
}

gboolean handle_motion(GtkWidget* window, GdkEventMotion* event, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  const double scale = scale_of(window);
  if (ScreensOff* screens = screens_off();
      screens && screens->pointer_at(event->x_root * scale, event->y_root * scale))
    return FALSE;
  return on_pointer_motion(*context->show, *context->slot, context->drag,
                           (event->state & GDK_BUTTON1_MASK) != 0, event->x_root * scale,
                           event->y_root * scale);
}

gboolean handle_button_press(GtkWidget* window, GdkEventButton* event, gpointer data) {
  // Screens that are off wake for a click or a tap, which does nothing else.
  if (ScreensOff* screens = screens_off(); screens && screens->key_pressed()) return TRUE;
  auto* context = static_cast<WindowContext*>(data);
  const double scale = scale_of(window);
  if (!on_button_press(*context->show, context->drag, event->button, event->x_root * scale,
                       event->y_root * scale))
    return FALSE;
  gtk_widget_grab_focus(window);
  return TRUE;
}

gboolean handle_button_release(GtkWidget* window, GdkEventButton* event, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  if (!on_button_release(*context->show, context->drag, event->button)) return FALSE;
  gtk_widget_grab_focus(window);
  return TRUE;
}

// A drop on the window: ask for the dropped URIs; the drop ends once they arrive.
gboolean handle_drag_drop(GtkWidget* window, GdkDragContext* drag, gint, gint, guint time,
                          gpointer) {
  GdkAtom target = gtk_drag_dest_find_target(window, drag, nullptr);
  if (target == GDK_NONE) {
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
  }
  gtk_drag_get_data(window, drag, target, time);
  return TRUE;
}

// The dropped URIs: the drop's one finish, always a success and never a move, so the
// files stay where they were dragged from.
void handle_drag_data_received(GtkWidget* window, GdkDragContext* drag, gint, gint,
                               GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  GStrvPtr uris(gtk_selection_data_get_uris(selection));
  if (uris) {
    std::vector<std::string> dropped =
        dropped_pictures(uris.get(), context->show->folder_reading().formats);
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
    if (!application || std::none_of(dropped.begin(), dropped.end(), is_location)) {
      drop_files(*context->show, std::move(dropped));
    } else {
      // Pictures on a network share are shown once it is mounted; those of a share that
      // cannot be are left out, and said so.
      mount_locations(application, GTK_WINDOW(window), std::move(dropped),
                      WhenOneFails::give_up_server,
                      [show = context->show](std::vector<MountedPath> mounted) {
                        // A drop of which nothing could be mounted leaves the show as it was.
                        std::vector<std::string> paths = paths_telling_the_rest(std::move(mounted));
                        if (!paths.empty()) drop_files(*show, std::move(paths));
                      });
    }
  }
  gtk_drag_finish(drag, TRUE, FALSE, time);
}

void handle_destroy(GtkWidget*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  // A shown options window stays open on its own, and no longer reaches this slot: the
  // toolkit destroys it when it is closed. A hidden one could never be shown again.
  GtkWidget* options_window = GTK_WIDGET(context->options_window);
  g_signal_handlers_disconnect_matched(options_window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       context);
  if (!gtk_widget_get_visible(options_window)) gtk_widget_destroy(options_window);
  context->show->on_window_destroy(*context->slot);
  if (WallSession* wall = wall_session()) wall->monitors_changed();
}

// Closing an options window only hides it, so the O key can show it again.
gboolean handle_options_delete(GtkWidget* options_window, GdkEvent*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  context->show->options_closed(*context->slot);
  gtk_widget_hide(options_window);
  return TRUE;
}

}  // namespace

void connect_window_handlers(Show& show, const MonitorSlot& slot, GtkWindow* window,
                             GtkWindow* options_window) {
  auto* context = new WindowContext{&show, &slot, options_window, {}};
  g_object_set_data_full(G_OBJECT(window), context_key, context,
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });

  g_signal_connect(window, "key-press-event", G_CALLBACK(handle_key_press), context);
  g_signal_connect(window, "motion-notify-event", G_CALLBACK(handle_motion), context);
  g_signal_connect(window, "button-press-event", G_CALLBACK(handle_button_press), context);
  g_signal_connect(window, "button-release-event", G_CALLBACK(handle_button_release), context);
  g_signal_connect(window, "drag-drop", G_CALLBACK(handle_drag_drop), context);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(handle_drag_data_received), context);
  g_signal_connect(window, "destroy", G_CALLBACK(handle_destroy), context);
  g_signal_connect(options_window, "delete-event", G_CALLBACK(handle_options_delete), context);

  // The toolkit highlights the window and answers drag motion; the drop itself is ours,
  // so that it is finished exactly once.
  gtk_drag_dest_set(
      GTK_WIDGET(window),
      static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT), nullptr,
      0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(window));
  gtk_widget_add_events(GTK_WIDGET(window),
                        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
}

const MonitorSlot* focused_slot(GtkApplication* application) {
  for (GList* each = gtk_application_get_windows(application); each; each = each->next) {
    auto* context =
        static_cast<WindowContext*>(g_object_get_data(G_OBJECT(each->data), context_key));
    if (context && gtk_window_is_active(GTK_WINDOW(each->data))) return context->slot;
  }
  return nullptr;
}

}  // namespace vitrine
