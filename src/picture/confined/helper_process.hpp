// Child processes that work for the program over a Channel, and the shared memory they
// hand pixels back in. Where the platform offers neither, every call here fails and the
// program does the work itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "picture/confined/channel.hpp"
#include "support/unique_fd.hpp"

namespace vitrine {

// A started helper: its process and the program's end of its channel. The helper finds
// its end as descriptor 3.
struct HelperProcess {
  pid_t pid = -1;
  Channel channel;
};

// Whether helper processes and sealed shared memory are available at all.
bool helper_processes_available();

// How a helper is started. It gets nothing of the program's but its channel: its standard
// input and output are /dev/null, its standard error `error_output` (or /dev/null), it
// leads a session of its own without a controlling terminal, and its environment is
// empty (but for the sanitizers' options in a sanitizer build).
struct HelperStart {
  std::string path;
  std::vector<std::string> arguments;  // after the program's name
  int error_output = -1;               // a descriptor to write to; -1 for /dev/null
};

// Starts a helper; none when it cannot be started.
std::optional<HelperProcess> spawn_helper(const HelperStart& start);

// How a helper ended, once it has.
struct HelperEnd {
  bool signalled = false;
  int code = 0;  // the signal, or the exit status
};

// Kills `pid` at once (SIGKILL); never waits.
void kill_helper(pid_t pid);
// The end of `pid` when it has ended, without waiting; none while it still runs (or sits
// in a call that the kernel will not interrupt).
std::optional<HelperEnd> reap_helper(pid_t pid);
// What a helper that has not ended is doing, as far as the system tells.
enum class HelperState {
  running,     // running or waiting for something it may be woken from
  stopped,     // stopped (by SIGSTOP, say): it would not answer
  in_storage,  // in a file system call that has not returned (a share that stopped answering)
  unknown,
};
HelperState helper_state(pid_t pid);

// Makes the calling helper process end when the program that started it does, and ends
// it at once when that program has already gone. Call first thing in the helper.
void end_with_program();

// Shared memory of exactly `bytes` that can be neither grown nor shrunk by anyone, to be
// written by a helper: none when it cannot be had.
UniqueFd make_shared_pixels(std::size_t bytes);
// Seals `memory` against any further writing; false when it cannot be sealed (a writable
// mapping of it is still in place somewhere) or was not made by make_shared_pixels.
bool seal_shared_pixels(int memory);
// The size of `memory`, if it can be told.
std::optional<std::size_t> shared_size(int memory);

// The folder of the running program's executable, if it can be told.
std::optional<std::string> executable_folder();

}  // namespace vitrine
