// vitrine-opener: opens picture files for Vitrine's decoding helpers, which can open none.
// The program names a file; this helper opens it to read only, refusing anything but a
// regular file, and hands the open file back without reading it, so that opening a file on
// storage that stops answering holds up only a process the program can kill. It links no
// decoder and parses nothing. Started by the program with its channel as descriptor 3.
#include <unistd.h>

#include "picture/confined/opener_helper.hpp"
#include "picture/confined/channel.hpp"
#include "picture/confined/confinement.hpp"
#include "picture/confined/helper_process.hpp"

int main() {
  vitrine::end_with_program();
  // Nothing but the channel and the standard streams is kept from the program.
  ::close_range(4, ~0U, 0);
  vitrine::Channel channel{vitrine::UniqueFd(3)};
  const vitrine::Confinement confinement =
      vitrine::confine_this_process(vitrine::ConfinedRole::opener);
  vitrine::serve_opening(channel, confinement);
}
