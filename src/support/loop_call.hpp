// Handing work from a worker thread to an event loop and waiting for it, for the few
// places where a worker must not go on before the loop has done something.
#pragma once

#include <functional>
#include <memory>

#include "support/gref.hpp"

namespace vitrine {

// A GLib main context, shared: its last holder lets go of it.
using SharedContext = GRef<GMainContext>;
// The calling thread's default main context (the global default when it has none).
SharedContext thread_default_context();

// Has `work` run on the event loop of `context`, later, never on the calling thread (as
// g_main_context_invoke would whenever the loop's thread does not hold the context at
// that moment). `work` is dropped unrun when the context goes first.
void post_to_loop(GMainContext* context, std::function<void()> work);
inline void post_to_loop(const SharedContext& context, std::function<void()> work) {
  post_to_loop(context.get(), std::move(work));
}

// Runs `work` on the event loop of `context` and returns once it has run there, or once
// the loop has dropped it without running it (the context is going away). Never call it
// on the thread that runs that loop: it would wait for itself.
void run_on_loop_and_wait(const SharedContext& context, std::function<void()> work);

}  // namespace vitrine
