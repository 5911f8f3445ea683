// Decoding in the program itself, on the calling thread: for a build without decoding
// helpers, tests and tools.
#pragma once

#include "picture/decode.hpp"

namespace vitrine {

// A Decode that decodes on the calling thread with `decode`, telling the file's identity
// from its metadata first. Such a decode cannot be stopped, and reads JPEG and PNG only,
// whatever formats it is given.
Decode decode_here(DecodeFile decode);

// decode_here(decode_file) and the header check, both on the calling thread.
Decoding plain_decoding();

}  // namespace vitrine
