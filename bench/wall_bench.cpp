// How a wall scales with its machines: one leader and N followers in this process, each a
// show on one 1920×1080 window side by side, over a private Mosquitto broker on the
// loopback interface. Each step is a batch step on the leader, which puts a picture on every
// monitor of the wall.
//
// - BM_WallStep: the time from the leader's step to the last follower's window handed its
//   picture (the follower having read its orders, checked the file and decoded it), which
//   the leader's lead must cover for the wall to change at one moment; median, 99th
//   percentile and most; the median time to the first follower's window, and the time the
//   leader's show takes to place the step (part of both); and what the broker carries per
//   step on the wall's topics: messages, the orders among them, and bytes; and how many
//   pictures each follower's window is handed per step (it decodes each). The lead is a
//   millisecond, so a window is handed its picture as soon as its machine is ready. Every
//   machine runs on this one thread, so the followers' work adds up here where a real wall
//   does it side by side. 63 followers make the largest wall, 64 machines.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "broker_process.hpp"
#include "fakes.hpp"
#include "placement/show.hpp"
#include "support/loop_call.hpp"
#include "step_timing.hpp"
#include "temp_folder.hpp"
#include "wall/wall.hpp"

namespace vitrine {
namespace {

using namespace bench;
using namespace std::chrono_literals;

constexpr Size monitor{1920, 1080};
// How long the wall may take to form, and one step to reach every follower.
constexpr auto form_limit = 30s;
constexpr auto step_limit = 10s;

// Runs the event loop until `done` holds; false when `limit` passes first.
template <typename Done>
bool run_until(Done done, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  const guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(wake);
  return held;
}

void run_for(Clock::duration time) {
  const Clock::time_point deadline = Clock::now() + time;
  run_until([&] { return Clock::now() >= deadline; }, time + 1s);
}

// Every picture is a fake one of the monitor's size, decoded on the event loop, later, as
// the program's loading service delivers.
LoadResult decode_fake(const std::string& path, const ShownSizes&) {
  return LoadResult::of(std::make_shared<testing::FakePicture>(path, monitor));
}

class LaterSource final : public PictureSource {
 public:
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override {
    PendingFetch::Tracked tracked = PendingFetch::track(std::move(deliver));
    post_to_loop(thread_default_context(), [path, shown_sizes = std::move(shown_sizes),
                                            deliver = std::move(tracked.deliver)] {
      deliver(decode_fake(path, shown_sizes));
    });
    return std::move(tracked.handle);
  }
  bool reads_as_picture(const std::string&, FormatSet) override { return true; }
};

// The clock never moves by itself: the benchmark steps the show.
class StillScheduler final : public Scheduler {
 public:
  unsigned add_repeating(std::chrono::milliseconds, std::function<bool()>) override { return 1; }
  void remove(unsigned) override {}
};

// One machine of the wall: a show on one window at `x`, and its wall.
struct Machine {
  Machine(const std::string& name, int x, int port, const std::string& wall_name,
          const std::string& root, const std::vector<std::string>& list)
      : show(decode_fake, scheduler) {
    auto made = std::make_unique<StampingSurface>(monitor);
    window = made.get();
    show.add_monitor(std::make_unique<wall::TimedSurface>(std::move(made), clock), monitor,
                     nullptr, MonitorPlace{x, 0, 1});
    show.set_mode(PlacementMode::MODE_BATCH);
    if (show.settings().slideshow_on) show.toggle_slideshow();
    show.set_list(list);
    wall::WallSettings settings;
    settings.address = {false, testing::BrokerProcess::user, "127.0.0.1", port, wall_name};
    settings.password = testing::BrokerProcess::password;
    settings.root = root;
    settings.machine = name;
    settings.lead = 1ms;
    settings.settle = 100ms;
    wall::WallHooks hooks;
    hooks.say = [this](const std::string& line) { said.push_back(line); };
    wall = std::make_unique<wall::Wall>(std::move(settings), show, source, clock, std::move(hooks));
  }

  StillScheduler scheduler;
  wall::WallClock clock;
  LaterSource source;
  Show show;
  StampingSurface* window = nullptr;
  // What the wall said, for a wall that does not form.
  std::vector<std::string> said;
  std::unique_ptr<wall::Wall> wall;
};

// Counts what the broker carries on the wall's topics.
class Listener {
 public:
  Listener(int port, const std::string& wall_name) {
    wall::LinkSettings settings;
    settings.address = {false, testing::BrokerProcess::user, "127.0.0.1", port, wall_name};
    settings.password = testing::BrokerProcess::password;
    settings.client_id = "listener";
    const std::string orders = wall_name + "/orders/";
    m_link = std::make_unique<wall::BrokerLink>(
        std::move(settings),
        wall::LinkEvents{[this, wall_name] {
                           m_link->subscribe(wall_name + "/#");
                           subscribed = true;
                         },
                         {},
                         [this, orders](const std::string& topic, const std::string& payload) {
                           ++messages;
                           bytes += static_cast<long>(payload.size());
                           if (topic.starts_with(orders)) ++order_messages;
                         }});
  }
  bool subscribed = false;
  long messages = 0;
  long bytes = 0;
  long order_messages = 0;

 private:
  std::unique_ptr<wall::BrokerLink> m_link;
};

void BM_WallStep(benchmark::State& state) {
  const int followers = static_cast<int>(state.range(0));
  if (!testing::BrokerProcess::available()) {
    state.SkipWithError("mosquitto was not found");
    return;
  }
  testing::BrokerProcess broker;
  if (!broker.running()) {
    state.SkipWithError(broker.error().c_str());
    return;
  }
  const std::string wall_name = "bench-" + std::to_string(followers);
  // Two steps' worth of files: each step shows other files than the one before.
  testing::TempFolder folder;
  std::vector<std::string> list;
  for (int index = 0; index < 2 * (followers + 1); ++index)
    list.push_back(folder.touch("picture" + std::to_string(index) + ".jpg",
                                "picture " + std::to_string(index)));

  Machine leader("leader", 0, broker.port(), wall_name, folder.path(), list);
  if (!run_until([&] { return leader.wall->role() == wall::WallRole::leading; }, form_limit)) {
    state.SkipWithError("the leader did not lead");
    return;
  }
  std::vector<std::unique_ptr<Machine>> machines;
  for (int index = 1; index <= followers; ++index)
    machines.push_back(std::make_unique<Machine>("follower-" + std::to_string(index),
                                                 index * monitor.width, broker.port(), wall_name,
                                                 folder.path(), list));
  const bool formed = run_until(
      [&] {
        return leader.show.slots().slot_count() == followers + 1 &&
               std::all_of(machines.begin(), machines.end(), [](const auto& machine) {
                 return machine->wall->role() == wall::WallRole::following;
               });
      },
      form_limit);
  if (!formed) {
    std::map<wall::WallRole, int> roles;
    ++roles[leader.wall->role()];
    for (const auto& machine : machines) ++roles[machine->wall->role()];
    const std::string why = "the wall did not form: " +
                            std::to_string(roles[wall::WallRole::leading]) + " leading, " +
                            std::to_string(roles[wall::WallRole::following]) + " following, " +
                            std::to_string(roles[wall::WallRole::alone]) + " alone, the leader " +
                            (leader.wall->role() == wall::WallRole::leading ? "still" : "no longer") +
                            " leading with " + std::to_string(leader.show.slots().slot_count()) +
                            " monitors" +
                            (leader.said.empty() ? std::string() : "; it said: " + leader.said.back());
    state.SkipWithError(why.c_str());
    return;
  }
  Listener listener(broker.port(), wall_name);
  if (!run_until([&] { return listener.subscribed; }, form_limit)) {
    state.SkipWithError("the listener did not connect");
    return;
  }
  // The first step, untimed, also lets the retained messages reach the listener.
  leader.show.step(Direction::forward);
  run_for(500ms);

  std::vector<double> to_first, to_last, step_times;
  long presents = 0;
  const long messages_before = listener.messages;
  const long orders_before = listener.order_messages;
  const long bytes_before = listener.bytes;
  for (auto _ : state) {
    std::vector<int> before;
    for (const auto& machine : machines) before.push_back(machine->window->presents);
    const Clock::time_point tick = Clock::now();
    leader.show.step(Direction::forward);
    step_times.push_back(milliseconds(Clock::now() - tick));
    const bool reached = run_until(
        [&] {
          for (std::size_t index = 0; index < machines.size(); ++index)
            if (machines[index]->window->presents == before[index]) return false;
          return true;
        },
        step_limit);
    if (!reached) {
      state.SkipWithError("a follower was not handed a picture");
      return;
    }
    Clock::time_point first = Clock::time_point::max();
    Clock::time_point last = tick;
    for (const auto& machine : machines) {
      first = std::min(first, machine->window->last_present);
      last = std::max(last, machine->window->last_present);
    }
    for (std::size_t index = 0; index < machines.size(); ++index)
      presents += machines[index]->window->presents - before[index];
    to_first.push_back(milliseconds(first - tick));
    to_last.push_back(milliseconds(last - tick));
    state.SetIterationTime(std::chrono::duration<double>(last - tick).count());
  }
  // What the last steps sent reaches the listener too.
  run_for(300ms);
  const double steps = static_cast<double>(std::max<std::size_t>(to_last.size(), 1));
  state.counters["median_ms"] = percentile(to_last, 0.5);
  state.counters["p99_ms"] = percentile(to_last, 0.99);
  state.counters["max_ms"] = percentile(to_last, 1.0);
  state.counters["first_median_ms"] = percentile(to_first, 0.5);
  state.counters["leader_step_ms"] = percentile(step_times, 0.5);
  state.counters["messages"] = static_cast<double>(listener.messages - messages_before) / steps;
  state.counters["bytes"] = static_cast<double>(listener.bytes - bytes_before) / steps;
  state.counters["presents"] = static_cast<double>(presents) / steps / followers;
  state.counters["orders"] = static_cast<double>(listener.order_messages - orders_before) / steps;
}
BENCHMARK(BM_WallStep)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Arg(63)
    ->ArgName("followers")
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vitrine
