// Two pieces of one job done at once: one on the calling thread, the other on a thread of
// its own beside it, for the decoders' large pictures.
#pragma once

#include <functional>

namespace vitrine {

// Whether the machine has a second core for work done beside the calling thread.
// Told once per process, on its first call.
bool has_two_cores();

// Runs `here` on this thread while `beside` runs on a thread of its own, and returns once
// both are over. Where no thread can be had, `beside` runs after `here`, unless `here`
// threw. An exception thrown by either is thrown again once both are over, `here`'s first.
void run_at_once(const std::function<void()>& here, const std::function<void()>& beside);

}  // namespace vitrine
