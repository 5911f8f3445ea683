// How the loading service has a file decoded: by a function given the path, the sizes it
// will be shown at, and a check that may answer as soon as the file's identity is known
// (a picture kept for that very file, or a file known to hang), so that nothing but the
// decoding side ever touches the file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/file_identity.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Given the identity of the file just opened: a result to give without decoding it, or
// none to decode. Safe to call on several threads at once.
using IdentityCheck = std::function<std::optional<LoadResult>(const FileIdentity& identity)>;

struct DecodeAttempt {
  LoadResult result;
  std::optional<FileIdentity> identity;  // of the file read, once it was opened
  bool decoded = false;  // the result is a picture decoded now, not the check's answer
  bool overran = false;  // decoding was stopped for taking longer than allowed
};

// Decodes `path` for the sizes `shown` gives: JPEG and PNG, and the other formats in
// `formats` where they can be read (in the decoding helpers).
using Decode = std::function<DecodeAttempt(const std::string& path, const ShownSizes& shown,
                                           FormatSet formats, const IdentityCheck& check)>;

// Decodes the file at `path` on the calling thread for the sizes `shown` gives, such as
// decode_file (codecs/decoding.hpp).
using DecodeFile = std::function<LoadResult(const std::string& path, const ShownSizes& shown)>;

// Whether the file at `path` is, by its header, a picture of `formats` (codecs/header_check.hpp).
// Safe to call on several threads at once.
using HeaderTest = std::function<bool(const std::string& path, FormatSet formats)>;

// How the program reads picture files: decoding them, and telling a picture by its header.
struct Decoding {
  Decode decode;
  HeaderTest reads_as_picture;
};

}  // namespace vitrine
