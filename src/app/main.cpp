// Vitrine: a slideshow across every monitor of the display.
#include <gtk/gtk.h>

#include <cstdio>

#include "app/application.hpp"
#include "picture/loading.hpp"
#include "placement/show.hpp"
#include "placement/timer.hpp"

int main(int argc, char** argv) {
  // Without a display the toolkit would abort with its own message.
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("Unable to open display\n", stderr);
    return 1;
  }
  vitrine::MainLoopScheduler scheduler;
  vitrine::Show show(vitrine::load_picture, scheduler);
  vitrine::Application application(show);
  return application.run(argc, argv);
}
