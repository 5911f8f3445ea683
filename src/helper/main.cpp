// vitrine-decoder: decodes picture files for Vitrine in a process of its own, confined
// before it reads anything, so that a file that crashes or hangs a decoder costs only
// this process. Started by the program with its channel as descriptor 3.
//
// Built twice: vitrine-decoder reads JPEG and PNG, vitrine-decoder-all (VITRINE_ALL_FORMATS)
// the other formats too. Their decoding libraries take some ten milliseconds to load, so
// only a show that asks for those formats starts helpers that load them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "picture/decoder_helper.hpp"
#ifdef VITRINE_ALL_FORMATS
#include "picture/format_codecs.hpp"
#endif
#include "support/channel.hpp"
#include "support/confinement.hpp"
#include "support/thread_priority.hpp"

int main() {
  // Nothing but the channel and the standard streams is kept from the program.
  ::close_range(4, ~0U, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Some decoding libraries write their own complaints about damaged files; the program
  // reports each failed picture once, itself. Kept for whoever debugs the program.
  if (!std::getenv("G_MESSAGES_DEBUG")) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
#endif
#ifdef VITRINE_ALL_FORMATS
  // The formats beyond JPEG and PNG are read here and nowhere else, when a request allows.
  vitrine::install_format_codecs(vitrine::make_format_codec);
#endif
  const vitrine::Confinement confinement = vitrine::confine_this_process();
  // Decoding waits behind the program's event loop and the display server, as the
  // program's own decoding threads do.
  vitrine::lower_this_thread_priority();
  vitrine::Channel channel{vitrine::UniqueFd(3)};
  vitrine::serve_decoding(channel, confinement);
}
