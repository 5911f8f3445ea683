#include "app/after_command.hpp"

#include "app/clock_label.hpp"
#include "app/notice.hpp"
#include "app/pointer_hiding.hpp"
#include "app/screens_off.hpp"
#include "controls/remote_actions.hpp"

namespace vitrine {

namespace {

// Closes every monitor window as the window manager's close button does, so that each
// leaves the show on its way and the program ends with the last. A window not yet shown
// has nothing on screen to close and goes at once.
void close_every_window(GtkApplication* application) {
  for (GList* each = gtk_application_get_windows(application); each;) {
    GtkWidget* window = GTK_WIDGET(each->data);
    each = each->next;  // before a window leaves the list
    if (gtk_widget_get_realized(window))
      gtk_window_close(GTK_WINDOW(window));
    else
      gtk_widget_destroy(window);
  }
}

}  // namespace

namespace {
// Whether --clock asked for the clocks.
bool clocks_on = false;
}  // namespace

void follow_clocks(GtkApplication* application, const Show& show, bool on) {
  clocks_on = on;
  for (GList* each = gtk_application_get_windows(application); each; each = each->next)
    if (ClockLabel* clock = clock_of(GTK_WINDOW(each->data)))
      clock->follow(clocks_on, show.settings().pan_mode);
}

void after_command(GtkApplication* application, const Show& show, Notice notice) {
  if (notice == Notice::quit) {
    close_every_window(application);
    return;
  }
  if (notice == Notice::screens_off || notice == Notice::screens_on) {
    if (ScreensOff* screens = screens_off())
      notice == Notice::screens_off ? screens->turn_off() : screens->turn_on();
    return;
  }
  for (const RemoteAction& remote : remote_actions) {
    if (remote.state == ActionState::none) continue;
    const std::string name(remote.name);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application), name.c_str());
    if (G_IS_SIMPLE_ACTION(action))
      g_simple_action_set_state(G_SIMPLE_ACTION(action),
                                g_variant_new_boolean(action_state(remote, show.settings())));
  }
  if (notice == Notice::none) return;
  const bool pan_changed = notice == Notice::pan_mode_on || notice == Notice::pan_mode_off;
  // The monitors of other machines on a wall show it on their own windows.
  for (const MonitorSlot& slot : show.slots())
    if (slot.surface && slot.surface->remote()) slot.surface->show_notice(notice_text(notice));
  for (GList* each = gtk_application_get_windows(application); each; each = each->next) {
    GtkWindow* monitor_window = GTK_WINDOW(each->data);
    if (NoticeLabel* label = notice_of(monitor_window)) label->show(notice_text(notice));
    if (PointerHiding* hiding = pointer_hiding_of(monitor_window); hiding && pan_changed)
      hiding->wake();
    if (ClockLabel* clock = clock_of(monitor_window); clock && pan_changed)
      clock->follow(clocks_on, show.settings().pan_mode);
  }
}

}  // namespace vitrine
