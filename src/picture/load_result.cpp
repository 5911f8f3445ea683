/*
 * Turns load failures into fixed names and file errors into load failures, by switches without a
 * default, so that a compiler can warn of an enumerator left out.
 */
#include "picture/load_result.hpp"

namespace vitrine {

std::string_view failure_name(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::missing:
      return "missing";
    case LoadFailure::unreadable:
      return "unreadable";
    case LoadFailure::not_a_picture:
      return "not_a_picture";
    case LoadFailure::too_large:
      return "too_large";
    case LoadFailure::timed_out:
      return "timed_out";
    case LoadFailure::decoder_error:
      return "decoder_error";
    case LoadFailure::decoder_crashed:
      return "decoder_crashed";
    case LoadFailure::no_safe_decoder:
      return "no_safe_decoder";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "decoder_error";
}

LoadFailure load_failure_of(FileError error) {
  switch (error) {
    case FileError::missing:
      return LoadFailure::missing;
    case FileError::unreadable:
      return LoadFailure::unreadable;
    case FileError::too_large:
      return LoadFailure::too_large;
  }
  return LoadFailure::unreadable;
}

}  // namespace vitrine
