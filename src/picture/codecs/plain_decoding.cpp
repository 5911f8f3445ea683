/*
 * Wraps a decoding function so that each call first identifies the file, then offers that identity
 * to the caller's check, and decodes only when neither step has settled the result.
 */
#include "picture/codecs/plain_decoding.hpp"

#include "picture/codecs/decoding.hpp"
#include "picture/codecs/header_check.hpp"

namespace vitrine {

Decode decode_here(DecodeFile decode) {
  return [decode = std::move(decode)](const std::string& path, const ShownSizes& shown, FormatSet,
                                      const IdentityCheck& check) {
    DecodeAttempt attempt;
    attempt.identity = file_identity(path);
    if (!attempt.identity) {
      attempt.result = LoadResult::failed(LoadFailure::missing);
      return attempt;
    }
    // An answer from the check, even a failure, becomes the result and the file is not decoded.
    if (std::optional<LoadResult> answered = check(*attempt.identity)) {
      attempt.result = std::move(*answered);
      return attempt;
    }
    attempt.result = decode(path, shown);
    // Set on this path alone, so an answer taken from the check is not marked here as decoded.
    attempt.decoded = static_cast<bool>(attempt.result);
    return attempt;
  };
}

Decoding plain_decoding() {
  return {decode_here(decode_file), [](const std::string& path, FormatSet formats) {
            return reads_as_picture(path, formats);
          }};
}


}  // namespace vitrine
