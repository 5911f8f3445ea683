/*
 * Wraps a plain decoding function as a Decode that works on the calling thread, consulting the
 * check before any decoding.
 */
#include "picture/picture_decoder.hpp"

#include "picture/decoding.hpp"

namespace vitrine {

Decode decode_here(DecodeHere decode) {
  return [decode = std::move(decode)](const std::string& path, const ShownSizes& shown, FormatSet,
                                      const IdentityCheck& check) {
    DecodeAttempt attempt;
    attempt.identity = file_identity(path);
    // Without an identity, neither the check nor the decoder is called.
    if (!attempt.identity) {
      attempt.result = LoadResult::failed(LoadFailure::missing);
      return attempt;
    }
    if (std::optional<LoadResult> answered = check(*attempt.identity)) {
      attempt.result = std::move(*answered);
      return attempt;
    }
    attempt.result = decode(path, shown);
    // A failed decode leaves this false, just as an answer from the check does.
    attempt.decoded = static_cast<bool>(attempt.result);
    return attempt;
  };
}

#ifndef VITRINE_HAVE_HELPERS
Decode program_decode(FormatSet) {
  return decode_here(decode_file);
}
#endif

}  // namespace vitrine
