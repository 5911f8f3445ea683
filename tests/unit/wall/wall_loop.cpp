#include "wall_loop.hpp"

#include <glib.h>

#include "support/loop_call.hpp"

namespace vitrine::testing {

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the loop now and then, so that the deadline is seen while nothing else happens.
  const guint wake =
      g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(wake);
  return held;
}

void run_for(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  run_until([&] { return std::chrono::steady_clock::now() >= deadline; },
            time + std::chrono::seconds(1));
}

PendingFetch FakeSource::fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) {
  if (m_delivering == Delivering::at_once) {
    deliver(m_decode(path, shown_sizes));
    return {};
  }
  PendingFetch::Tracked tracked = PendingFetch::track(std::move(deliver));
  post_to_loop(thread_default_context(),
               [decode = m_decode, path, shown_sizes = std::move(shown_sizes),
                deliver = std::move(tracked.deliver)] { deliver(decode(path, shown_sizes)); });
  return std::move(tracked.handle);
}

}  // namespace vitrine::testing
