// vitrine-decoder: decodes picture files for Vitrine in a process of its own, confined
// before it reads anything, so that a file that crashes or hangs a decoder costs only
// this process. Started by the program with its channel as descriptor 3. It reads only the
// open files the program hands it: no path at all can be opened once it is confined.
// vitrine-opener opens them (opener_main.cpp).
//
// Built twice: vitrine-decoder reads JPEG and PNG, vitrine-decoder-all (VITRINE_ALL_FORMATS)
// the other formats too. Their decoding libraries take some ten milliseconds to load, so
// only a show that asks for those formats starts helpers that load them.
#include <unistd.h>

#include "picture/codecs/codec_set.hpp"
#include "picture/confined/decoder_helper.hpp"
#ifdef VITRINE_ALL_FORMATS
#include "picture/codecs/extra/extra_codecs.hpp"
#endif
#include "picture/confined/channel.hpp"
#include "picture/confined/confinement.hpp"
#include "picture/confined/helper_process.hpp"
#include "support/thread_priority.hpp"
#include "support/two_threads.hpp"

int main() {
  vitrine::end_with_program();
  // Nothing but the channel and the standard streams is kept from the program.
  ::close_range(4, ~0U, 0);
  vitrine::Channel channel{vitrine::UniqueFd(3)};
#ifdef VITRINE_ALL_FORMATS
  // The formats beyond JPEG and PNG are read here and nowhere else, when a request allows.
  const vitrine::CodecSet codecs = vitrine::every_format_codecs();
#else
  const vitrine::CodecSet codecs = vitrine::CodecSet::standard();
#endif
  // What decoding asks of the system's files is asked before they are out of reach.
  vitrine::has_two_cores();
  const vitrine::Confinement confinement =
      vitrine::confine_this_process(vitrine::ConfinedRole::decoder);
  // Decoding waits behind the program's event loop and the display server, as the
  // program's own decoding threads do.
  vitrine::lower_this_thread_priority();
  vitrine::serve_decoding(channel, confinement, codecs);
}
