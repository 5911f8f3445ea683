// Vitrine: a slideshow across every monitor of the display.
#include <gtk/gtk.h>

#include "app/application.hpp"
#include "app/early_start.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/confined/program_decoding.hpp"
#include "picture/loading/loading_service.hpp"
#include "picture/decode.hpp"
#include "placement/show.hpp"
#include "placement/timer.hpp"
#include "wall/preload_tap.hpp"
#include "wall/timed_surface.hpp"

int main(int argc, char** argv) {
  // The display is looked for once the options are read: --help and --version need none.
  // What the command line surely asks for is read at once, for the helpers that decode
  // and for the first picture.
  const std::optional<vitrine::EarlyStart> early = vitrine::read_command_line_early(argc, argv);
  const vitrine::FormatSet formats =
      early && early->options.formats ? *early->options.formats : vitrine::FormatSet::standard();
  vitrine::MainLoopScheduler scheduler;
  // On a wall, when the monitors' changes go on screen; made before the show, whose windows
  // ask it, and gone after it.
  vitrine::wall::WallClock wall_clock;
  vitrine::Decoding decoding = vitrine::program_decoding(formats);
  auto source = std::make_shared<vitrine::LoadingService>(
      std::move(decoding.decode), vitrine::prepared_for, vitrine::LoadingService::Settings{});
  source->set_header_test(std::move(decoding.reads_as_picture));
  // On a wall, the other machines learn what the show preloads.
  auto tap = std::make_unique<vitrine::wall::PreloadTap>(source);
  vitrine::wall::PreloadTap& tapped = *tap;
  vitrine::Show show(std::move(tap), scheduler);
  // The program runs an event loop: a shown folder is followed while it is shown.
  show.set_follow_folders(true);
  // The first picture is decoded while the toolkit starts.
  vitrine::start_decoding_early(show, early);
  vitrine::Application application(show, *source, &tapped, wall_clock);
  return application.run(argc, argv);
}
