// The decoding helper's side of its conversation with the program (decoder_protocol.hpp):
// it decodes the open files the program hands it and writes their pixels into memory the
// program gives it, so that a file that crashes or hangs a decoder takes only the helper.
// It opens nothing itself (opener_helper.hpp).
#pragma once

#include "picture/codecs/codec_set.hpp"
#include "picture/confined/channel.hpp"
#include "picture/confined/confinement.hpp"

namespace vitrine {

// Announces `confinement` and serves the program on `channel` until it goes, decoding with
// `codecs` the formats each request allows; then ends the process. Call once, in the
// helper process only.
[[noreturn]] void serve_decoding(Channel& channel, const Confinement& confinement,
                                 const CodecSet& codecs);

}  // namespace vitrine
