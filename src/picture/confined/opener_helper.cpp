/*
 * Announces itself once, then answers each open request in turn with the file's descriptor and
 * identity or the reason it failed, keeping nothing between requests.
 */
#include "picture/confined/opener_helper.hpp"

#include <unistd.h>

#include "picture/codecs/decode_limits.hpp"
#include "picture/confined/decoder_protocol.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {

namespace {

void send_or_end(Channel& program, ReplyKind kind, const std::vector<std::uint8_t>& body,
                 std::span<const int> fds = {}) {
  // Straight out once the program has gone: nothing here is worth tidying.
  if (!program.send(static_cast<std::uint8_t>(kind), body, fds)) ::_exit(0);
}

}  // namespace

void serve_opening(Channel& program, const Confinement& confinement) {
  send_or_end(program, ReplyKind::ready, encode_confinement(confinement));
  for (;;) {
    Expected<ChannelMessage, ChannelError> request = program.receive(max_message_bytes);
    if (!request) ::_exit(0);
    const std::optional<std::string> path =
        request->kind == static_cast<std::uint8_t>(RequestKind::open) && request->fds.empty()
            ? decode_open(request->body)
            : std::nullopt;
    // Another kind, an attached descriptor or an unreadable path breaks the protocol: status 1,
    // where a lost channel gives 0.
    if (!path) ::_exit(1);
    const Expected<FileReader, FileError> file = FileReader::open(*path, max_file_bytes);
    // A failed open costs only this request: the helper keeps serving.
    if (!file) {
      send_or_end(program, ReplyKind::failed, encode_failure(load_failure_of(file.error())));
      continue;
    }
    // Borrowed from `file`, which stays in scope until the send below has returned.
    const int descriptor = file->descriptor();
    send_or_end(program, ReplyKind::opened, encode_identity(file->identity()),
                std::span<const int>(&descriptor, 1));
  }
}

}  // namespace vitrine
