#include "support/loop_call.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>

#include "support/thread_handoff.hpp"

namespace vitrine {

namespace {

struct Call {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

gboolean run_call(gpointer data) {
  take_over(data);
  (*static_cast<std::shared_ptr<Call>*>(data))->work();
  return G_SOURCE_REMOVE;
}

// Runs when the source goes, whether it ran or not.
void finish_call(gpointer data) {
  take_over(data);
  auto* call = static_cast<std::shared_ptr<Call>*>(data);
  {
    std::lock_guard lock((*call)->mutex);
    (*call)->done = true;
  }
  (*call)->finished.notify_all();
  delete call;
}

// `data`, marked as handed over to the loop's thread.
template <typename T>
T* handed_over(T* data) {
  hand_over(data);
  return data;
}

}  // namespace

// What post_to_loop hands to the loop: the work, and the source that carries it.
struct Posted {
  std::function<void()> work;
  GSource* source = nullptr;
};

void post_to_loop(GMainContext* context, std::function<void()> work) {
  const GRef<GSource> source = GRef<GSource>::adopt(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        take_over(data);
        static_cast<Posted*>(data)->work();
        return G_SOURCE_REMOVE;
      },
      handed_over(new Posted{std::move(work), source.get()}),
      // Runs where the source's last reference goes, just before the source is freed.
      [](gpointer data) {
        take_over(data);
        auto* posted = static_cast<Posted*>(data);
        take_over(posted->source);
        delete posted;
      });
  g_source_attach(source.get(), context);
  // The source's memory, written on this thread until now, is the loop's to free.
  hand_over(source.get());
}

SharedContext thread_default_context() {
  return SharedContext::adopt(g_main_context_ref_thread_default());
}

void run_on_loop_and_wait(const SharedContext& context, std::function<void()> work) {
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  // An idle source of its own rather than g_main_context_invoke, which would run the work
  // on this thread whenever the loop's thread does not hold the context at that moment.
  const GRef<GSource> source = GRef<GSource>::adopt(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run_call, handed_over(new std::shared_ptr<Call>(call)),
                        finish_call);
  g_source_attach(source.get(), context.get());
  std::unique_lock lock(call->mutex);
  call->finished.wait(lock, [&call] { return call->done; });
}

}  // namespace vitrine
