// The opening helper's side of its conversation with the program (decoder_protocol.hpp): it
// opens the files the program names, to read only, and hands them back unread, so that
// opening a file on storage that hangs holds up only this process, and the decoding
// helpers need no file system at all. It parses nothing of what it opens.
#pragma once

#include "picture/confined/channel.hpp"
#include "picture/confined/confinement.hpp"

namespace vitrine {

// Announces `confinement` and serves the program on `channel` until it goes; then ends the
// process. Call once, in the opening helper only.
[[noreturn]] void serve_opening(Channel& channel, const Confinement& confinement);

}  // namespace vitrine
