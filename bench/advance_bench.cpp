// How the show feels with the program's own loading: a real Show fetching from a real
// LoadingService (decode_file on worker threads, prepared_for, delivery on the event loop)
// over three 1920×1080 windows, on 24-megapixel photo-like JPEGs.
//
// - BM_WarmAdvance: a tick with the next pictures already preloaded, timed from the tick
//   to the last picture handed to a window, by placement mode; median and 99th percentile.
// - BM_ColdBatchStall: a batch step of three photos nobody has decoded yet, timed by how
//   long the event loop goes without polling while they load (it must stay free for keys),
//   and by the latest a 1 ms timeout fires.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture/codecs/plain_decoding.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/loading/loading_service.hpp"
#include "picture_maker.hpp"
#include "placement/show.hpp"
#include "placement/surface.hpp"
#include "placement/timer.hpp"
#include "step_timing.hpp"
#include "temp_folder.hpp"

namespace vitrine {
namespace {

using namespace bench;

constexpr Size monitor{1920, 1080};
constexpr int window_count = 3;
constexpr int photo_count = 8;

// Eight 6000×4000 photo-like JPEGs, alternately upright and stored turned (orientation 6),
// written once per run.
class Photos {
 public:
  Photos() {
    for (int index = 0; index < photo_count; ++index) {
      maker::PictureSpec spec = maker::plain_spec(6000, 4000);
      spec.style = maker::Style::photo;
      spec.background = {110, 130, static_cast<std::uint8_t>(120 + 10 * index)};
      spec.exif_orientation = index % 2 == 0 ? 1 : 6;
      const std::string path = m_folder.file("photo" + std::to_string(index) + ".jpg");
      if (maker::write_picture(path, spec)) m_paths.push_back(path);
    }
  }
  const std::vector<std::string>& paths() const { return m_paths; }
  bool complete() const { return m_paths.size() == photo_count; }

 private:
  testing::TempFolder m_folder;
  std::vector<std::string> m_paths;
};

const Photos& photos() {
  static const Photos instance;
  return instance;
}

// The program's loading service, noting which files the show announced it will fetch
// next, so that the benchmark can wait for them to be decoded.
class WatchedSource final : public PictureSource {
 public:
  WatchedSource() : m_service(decode_here(decode_file), prepared_for, LoadingService::Settings{}) {}
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override {
    return m_service.fetch(path, std::move(shown_sizes), std::move(deliver));
  }
  void preload(const std::string& path, ShownSizes shown_sizes) override {
    announced.push_back(path);
    m_service.preload(path, std::move(shown_sizes));
  }
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return m_service.reads_as_picture(path, formats);
  }
  bool holds_announced() const {
    return std::all_of(announced.begin(), announced.end(),
                       [this](const std::string& path) { return m_service.holds(path); });
  }

  std::vector<std::string> announced;

 private:
  LoadingService m_service;
};

// A show over three windows in `mode`, its list the photos, fetching from its own service.
struct BenchShow {
  explicit BenchShow(PlacementMode mode, std::size_t photos_used = photo_count)
      : show(make_source(), scheduler) {
    for (int index = 0; index < window_count; ++index) {
      auto made = std::make_unique<StampingSurface>(monitor);
      surfaces.push_back(made.get());
      show.add_monitor(std::move(made), monitor);
    }
    show.set_mode(mode);
    show.set_list(std::vector<std::string>(
        photos().paths().begin(),
        photos().paths().begin() + static_cast<std::ptrdiff_t>(photos_used)));
  }

  std::unique_ptr<PictureSource> make_source() {
    auto made = std::make_unique<WatchedSource>();
    source = made.get();
    return made;
  }
  int presents() const {
    int total = 0;
    for (const StampingSurface* surface : surfaces) total += surface->presents;
    return total;
  }
  Clock::time_point last_present() const {
    Clock::time_point last{};
    for (const StampingSurface* surface : surfaces) last = std::max(last, surface->last_present);
    return last;
  }
  // Runs the event loop until the step asked for is over.
  void finish_step() {
    while (show.step_pending()) g_main_context_iteration(nullptr, TRUE);
  }
  // Runs the event loop until every file announced for the next step is decoded and kept.
  void wait_for_preload() {
    while (!source->holds_announced()) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The clock never moves by itself: ticks are given by hand.
  class StillScheduler final : public Scheduler {
   public:
    unsigned add_repeating(std::chrono::milliseconds, std::function<bool()>) override { return 1; }
    void remove(unsigned) override {}
  } scheduler;
  WatchedSource* source = nullptr;
  std::vector<StampingSurface*> surfaces;
  Show show;
};

void BM_WarmAdvance(benchmark::State& state) {
  if (!photos().complete()) {
    state.SkipWithError("could not write the photos");
    return;
  }
  BenchShow bench(static_cast<PlacementMode>(state.range(0)));
  // The first step decodes what it shows; every timed one finds its files preloaded.
  bench.show.on_timer_tick();
  bench.finish_step();

  std::vector<double> to_present, to_done;
  double presents_per_step = 0;
  for (auto _ : state) {
    bench.wait_for_preload();
    bench.source->announced.clear();
    const int presents_before = bench.presents();
    const Clock::time_point tick = Clock::now();
    bench.show.on_timer_tick();
    bench.finish_step();
    const Clock::time_point done = Clock::now();
    if (bench.presents() == presents_before) {
      state.SkipWithError("a step placed nothing");
      return;
    }
    presents_per_step += bench.presents() - presents_before;
    to_present.push_back(milliseconds(bench.last_present() - tick));
    to_done.push_back(milliseconds(done - tick));
    state.SetIterationTime(std::chrono::duration<double>(bench.last_present() - tick).count());
  }
  state.counters["median_ms"] = percentile(to_present, 0.5);
  state.counters["p99_ms"] = percentile(to_present, 0.99);
  state.counters["max_ms"] = percentile(to_present, 1.0);
  state.counters["step_p99_ms"] = percentile(to_done, 0.99);
  state.counters["presents"] = presents_per_step / static_cast<double>(to_present.size());
}
BENCHMARK(BM_WarmAdvance)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("mode")
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The event loop's busy stretches: the time from one poll's return to the next poll is
// time in which it answers nothing.
struct LoopWatch {
  static inline GPollFunc original = nullptr;
  static inline Clock::time_point woke{};
  static inline Clock::duration longest_busy{};

  static gint poll(GPollFD* fds, guint count, gint timeout) {
    if (woke != Clock::time_point{}) longest_busy = std::max(longest_busy, Clock::now() - woke);
    const gint result = original(fds, count, timeout);
    woke = Clock::now();
    return result;
  }
};

// A 1 ms timeout that notes the longest wait between two of its calls.
struct TimeoutWatch {
  Clock::time_point previous = Clock::now();
  Clock::duration longest{};

  static gboolean tick(gpointer data) {
    auto* watch = static_cast<TimeoutWatch*>(data);
    const Clock::time_point now = Clock::now();
    watch->longest = std::max(watch->longest, now - watch->previous);
    watch->previous = now;
    return G_SOURCE_CONTINUE;
  }
};

void BM_ColdBatchStall(benchmark::State& state) {
  if (!photos().complete()) {
    state.SkipWithError("could not write the photos");
    return;
  }
  GMainContext* context = g_main_context_default();
  LoopWatch::original = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, LoopWatch::poll);

  std::vector<double> busy, timeout_gaps, to_present;
  for (auto _ : state) {
    // A new show with a new service each time: nothing is decoded or kept yet.
    BenchShow bench(PlacementMode::MODE_BATCH, window_count);
    TimeoutWatch timeouts;
    const guint timeout_id = g_timeout_add(1, TimeoutWatch::tick, &timeouts);
    LoopWatch::woke = {};
    LoopWatch::longest_busy = {};
    Clock::time_point tick{};
    auto on_tick = [&] {
      tick = Clock::now();
      timeouts.previous = tick;
      bench.show.on_timer_tick();
    };
    using OnTick = decltype(on_tick);
    // The tick comes from the event loop, as the slideshow timer's does.
    g_idle_add(
        [](gpointer data) -> gboolean {
          (*static_cast<OnTick*>(data))();
          return G_SOURCE_REMOVE;
        },
        &on_tick);
    while (tick == Clock::time_point{} || bench.show.step_pending())
      g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timeout_id);
    if (bench.presents() < window_count) {
      state.SkipWithError("the step placed fewer pictures than windows");
      break;
    }
    busy.push_back(milliseconds(LoopWatch::longest_busy));
    timeout_gaps.push_back(milliseconds(timeouts.longest));
    to_present.push_back(milliseconds(bench.last_present() - tick));
    state.SetIterationTime(std::chrono::duration<double>(bench.last_present() - tick).count());
  }
  g_main_context_set_poll_func(context, LoopWatch::original);
  state.counters["busy_median_ms"] = percentile(busy, 0.5);
  state.counters["busy_max_ms"] = percentile(busy, 1.0);
  state.counters["timeout_gap_median_ms"] = percentile(timeout_gaps, 0.5);
  state.counters["timeout_gap_max_ms"] = percentile(timeout_gaps, 1.0);
  state.counters["step_median_ms"] = percentile(to_present, 0.5);
}
BENCHMARK(BM_ColdBatchStall)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vitrine

BENCHMARK_MAIN();
