// A cheap look at a file's header, to tell a picture from anything else without decoding it.
#pragma once

#include <string>

#include "support/file_bytes.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Whether the file `file` reads, from its start, begins like a picture: a JPEG or a PNG
// whose header reads with both sides non-zero, or a file that begins with the signature
// of another of `formats` (whose decoders run only in the decoding helpers). Reads only
// as far as the header; safe on any thread. A file still being written may pass once its
// header is there: this says nothing about the rest of the file.
bool reads_as_picture(FileReader& file, FormatSet formats = FormatSet::standard());

// reads_as_picture on the file at `path`; false when it cannot be opened. Parses the file
// on the calling thread: the program asks its decoding helpers instead, where it has them.
bool reads_as_picture(const std::string& path, FormatSet formats = FormatSet::standard());

}  // namespace vitrine
