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

void post_to_loop(GMainContext* context, std::function<void()> work) {
  const GRef<GSource> source = GRef<GSource>::adopt(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        take_over(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      handed_over(new std::function<void()>(std::move(work))),
      [](gpointer data) {
        take_over(data);
        delete static_cast<std::function<void()>*>(data);
      });
  g_source_attach(source.get(), context);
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
