// What loading one picture file gives: the picture, or the reason there is none.
#pragma once

#include <string_view>

#include "picture/picture.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {

// Why a file gave no picture.
enum class LoadFailure {
  missing,          // no file by that name
  unreadable,       // there, but it cannot be opened or read (permission, not a plain file, I/O)
  not_a_picture,    // its first bytes are neither JPEG nor PNG
  too_large,        // beyond the program's limits for files, sides or decoded pixels
  timed_out,        // its decoding took longer than the program waits
  decoder_error,    // a JPEG or PNG too damaged to decode
  decoder_crashed,  // the process decoding it died, or answered nonsense
  no_safe_decoder,  // no confined helper can decode it now, and the program will not
};

// What the show says on every monitor while pictures fail for no_safe_decoder.
inline constexpr std::string_view no_safe_decoder_notice =
    "Pictures cannot be decoded safely: no decoding helper can be started";

// The reason's name as the debug messages write it: "missing", "timed_out", ...
std::string_view failure_name(LoadFailure failure);

// Why a load failed, for a file that gave no bytes.
LoadFailure load_failure_of(FileError error);

// A picture, or the reason there is none. Cheap to copy and move.
struct LoadResult {
  PictureRef picture;                                // null exactly when the load failed
  LoadFailure failure = LoadFailure::decoder_error;  // only meaningful without a picture

  static LoadResult of(PictureRef picture) {
    return {std::move(picture), LoadFailure::decoder_error};
  }
  static LoadResult failed(LoadFailure why) { return {nullptr, why}; }
  explicit operator bool() const { return picture != nullptr; }
};

}  // namespace vitrine
