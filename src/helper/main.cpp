// vitrine-decoder: decodes picture files for Vitrine in a process of its own, confined
// before it reads anything, so that a file that crashes or hangs a decoder costs only
// this process. Started by the program with its channel as descriptor 3.
#include <unistd.h>

#include "picture/decoder_helper.hpp"
#include "support/channel.hpp"
#include "support/confinement.hpp"

int main() {
  // Nothing but the channel and the standard streams is kept from the program.
  ::close_range(4, ~0U, 0);
  const vitrine::Confinement confinement = vitrine::confine_this_process();
  vitrine::Channel channel{vitrine::UniqueFd(3)};
  vitrine::serve_decoding(channel, confinement);
}
