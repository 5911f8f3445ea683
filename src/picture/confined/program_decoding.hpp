// How the program reads picture files.
#pragma once

#include "picture/decode.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// The program's Decoding: in confined helper processes (the pool in decoder_pool.hpp), never
// in the program, wherever the build has helpers; elsewhere plain_decoding()
// (codecs/plain_decoding.hpp). The helpers started first read `formats`; others are started
// when a request asks for more.
Decoding program_decoding(FormatSet formats = FormatSet::standard());

}  // namespace vitrine
