// Prints the monitors GTK sees, one "WxH+X+Y" line each in GDK's order, so that tests can
// check that the test server's layouts reach GTK clients as they were asked for.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gtk_monitor_probe: cannot open the display\n");
    return 1;
  }
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    std::printf("%dx%d+%d+%d\n", area.width, area.height, area.x, area.y);
  }
  return 0;
}
