// A libFuzzer target over what a wall's machines read from the broker: the bytes go to the
// reader of every document type and to the plain-text commands. Whatever a reader takes
// must come back the same when written and read again; a difference aborts the run like a
// crash. A written document may be longer than the one read (escapes, a double's digits),
// and one past the size limit must then be refused as too large.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wall/messages.hpp"
#include "wall/text_command.hpp"

namespace {

using namespace vitrine::wall;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "wall message fuzzer: %s\n  %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

template <typename Read>
void check_round_trip(std::string_view input, Read read) {
  auto message = read(input);
  if (!message) return;
  std::string written = write_message(*message);
  auto read_back = read(written);
  if (written.size() > max_message_bytes) {
    if (read_back || read_back.error() != MessageError::too_large)
      fail("a document over the limit was not refused as too large", written);
    return;
  }
  if (!read_back) fail("a written document does not read back", written);
  if (!(*read_back == *message)) fail("a written document reads back changed", written);
  if (write_message(*read_back) != written) fail("a document is written two ways", written);
}

void check_text_command(std::string_view input) {
  std::optional<TextCommand> command = read_text_command(input);
  if (!command) return;
  std::string text = command->action;
  if (command->argument) text += " " + *command->argument;
  std::optional<TextCommand> again = read_text_command(text);
  if (!again || !(*again == *command)) fail("a text command does not read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_round_trip(input, read_machine);
  check_round_trip(input, read_leader);
  check_round_trip(input, read_orders);
  check_round_trip(input, read_missing);
  check_round_trip(input, read_action);
  check_round_trip(input, read_state);
  check_text_command(input);
  return 0;
}
