// The helpers' side of their conversations with the program (decoder_protocol.hpp). A
// decoding helper decodes the open files the program hands it and writes their pixels into
// memory the program gives it, so that a file that crashes or hangs a decoder takes only
// the helper; it opens nothing itself. An opening helper opens files by path for the
// program and parses nothing, so that a file system that hangs holds up only it.
#pragma once

#include "support/channel.hpp"
#include "support/confinement.hpp"

namespace vitrine {

// Announces `confinement` and serves the program on `channel` until it goes; then ends the
// process. Call once, in the helper process only.
[[noreturn]] void serve_decoding(Channel& channel, const Confinement& confinement);

// The same for an opening helper.
[[noreturn]] void serve_opening(Channel& channel, const Confinement& confinement);

}  // namespace vitrine
