#include "wall/broker_link.hpp"

#include <mosquitto.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/gref.hpp"
#include "support/loop_call.hpp"
#include "wall/messages.hpp"

namespace vitrine::wall {

namespace {

// The shortest keepalive the library takes: a broker notices a machine gone silent after
// one and a half of them.
constexpr int keepalive_seconds = 5;
constexpr unsigned first_retry_seconds = 1;
constexpr unsigned last_retry_seconds = 8;

}  // namespace

void initialise_broker_library() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

struct BrokerLink::State {
  LinkSettings settings;
  LinkEvents events;
  SharedContext loop = thread_default_context();
  mosquitto* client = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stopping{false};
  std::atomic<bool> up{false};
  // The broker answered this try with a refusal, which was reported then.
  std::atomic<bool> refused{false};
  // This try ended before the link was up, and that was reported when it did.
  std::atomic<bool> ended_early{false};
  // Set on the loop when the link is destroyed: nothing is handed to it any more.
  bool closed = false;
  // Set, under mutex, when the thread has ended.
  bool finished = false;
  // On the loop: the thread was left to end by itself, and owns the client.
  bool released = false;

  // What the thread hands to the loop, taken there by `inbox_source`: one source made and
  // ended on the loop, and a queue under a lock both threads (and the sanitizers) see.
  std::mutex inbox_mutex;
  std::deque<std::function<void(State&)>> inbox;  // under inbox_mutex
  std::atomic<bool> inbox_waiting{false};
  GSource* inbox_source = nullptr;  // on the loop only

  // Runs `work` on the loop unless the link has gone by then.
  void post(std::function<void(State&)> work) {
    {
      std::lock_guard lock(inbox_mutex);
      inbox.push_back(std::move(work));
    }
    inbox_waiting = true;
    g_main_context_wakeup(loop.get());
  }
  // On the loop: runs what the thread handed over.
  void take_inbox() {
    std::deque<std::function<void(State&)>> taken;
    {
      std::lock_guard lock(inbox_mutex);
      taken.swap(inbox);
      inbox_waiting = false;
    }
    for (auto& work : taken) {
      if (closed) return;
      work(*this);
    }
  }
  std::weak_ptr<State> self;

  void report(LinkTrouble trouble, std::string reason) {
    post([trouble, reason = std::move(reason)](State& state) {
      if (state.events.down) state.events.down(trouble, reason);
    });
  }

  void run();
};

namespace {

LinkTrouble trouble_of_connect_error(int error) {
  if (error == MOSQ_ERR_TLS || error == MOSQ_ERR_TLS_HANDSHAKE) return LinkTrouble::tls;
  if (error == MOSQ_ERR_AUTH || error == MOSQ_ERR_CONN_REFUSED) return LinkTrouble::refused;
  return LinkTrouble::unreachable;
}

// The loop's side of the inbox: ready whenever the thread has handed something over.
struct InboxSource {
  GSource source;
  BrokerLink::State* state;
};

std::string words_of(int error, int saved_errno) {
  if (error == MOSQ_ERR_ERRNO) return std::strerror(saved_errno);
  return mosquitto_strerror(error);
}

}  // namespace

namespace {

gboolean inbox_ready(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<InboxSource*>(source)->state->inbox_waiting.load();
}

gboolean inbox_check(GSource* source) {
  return reinterpret_cast<InboxSource*>(source)->state->inbox_waiting.load();
}

gboolean inbox_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<InboxSource*>(source)->state->take_inbox();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs inbox_funcs = {inbox_ready, inbox_check, inbox_dispatch, nullptr, nullptr, nullptr};

}  // namespace

namespace {

// The threads of links that are gone. None is left to end detached (a thread that ends
// detached frees its own memory as it goes, which the sanitizers' hooks cannot follow);
// each is joined once it has ended, without waiting for one still connecting.
class Reaper {
 public:
  ~Reaper() {
    // The program ends: a thread still trying a host that does not answer is left to the
    // end of the process.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (Ended& ended : m_ended) {
      std::unique_lock lock(ended.state->mutex);
      const bool finished =
          ended.state->wake.wait_until(lock, until, [&ended] { return ended.state->finished; });
      lock.unlock();
      if (finished) {
        ended.thread.join();
      } else {
        ended.thread.detach();
      }
    }
  }
  // Takes `thread`, which runs `state`, and joins every thread that has ended.
  void take(std::shared_ptr<BrokerLink::State> state, std::thread thread) {
    std::lock_guard lock(m_mutex);
    m_ended.push_back({std::move(state), std::move(thread)});
    std::erase_if(m_ended, [](Ended& ended) {
      {
        std::lock_guard state_lock(ended.state->mutex);
        if (!ended.state->finished) return false;
      }
      ended.thread.join();
      return true;
    });
  }

 private:
  struct Ended {
    std::shared_ptr<BrokerLink::State> state;
    std::thread thread;
  };
  std::mutex m_mutex;
  std::vector<Ended> m_ended;
};

Reaper& reaper() {
  static Reaper the_reaper;
  return the_reaper;
}

}  // namespace

void BrokerLink::State::run() {
  unsigned retry = first_retry_seconds;
  while (!stopping) {
    errno = 0;
    refused = false;
    ended_early = false;
    const int error = mosquitto_connect(client, settings.address.host.c_str(),
                                        settings.address.port, keepalive_seconds);
    const int saved_errno = errno;
    if (error == MOSQ_ERR_SUCCESS) {
      retry = first_retry_seconds;
      // Stopped while connecting: the disconnect may have found no connection yet.
      if (stopping) mosquitto_disconnect(client);
      // Reconnects by itself until the link is stopped.
      errno = 0;
      const int ended = mosquitto_loop_forever(client, -1, 1);
      const int ended_errno = errno;
      if (up.exchange(false)) {
        report(LinkTrouble::lost, "the connection was lost");
      } else if (ended != MOSQ_ERR_SUCCESS && !stopping && !refused && !ended_early) {
        // Refused or failed before it was ever up, such as a TLS handshake.
        report(trouble_of_connect_error(ended), words_of(ended, ended_errno));
      }
    } else {
      report(trouble_of_connect_error(error), words_of(error, saved_errno));
    }
    std::unique_lock lock(mutex);
    if (wake.wait_for(lock, std::chrono::seconds(retry), [this] { return stopping.load(); }))
      break;
    retry = std::min(retry * 2, last_retry_seconds);
  }
  std::lock_guard lock(mutex);
  mosquitto_destroy(client);
  client = nullptr;
  finished = true;
  wake.notify_all();
}

BrokerLink::BrokerLink(LinkSettings settings, LinkEvents events)
    : m_state(std::make_shared<State>()) {
  initialise_broker_library();
  State& state = *m_state;
  state.self = m_state;
  state.settings = std::move(settings);
  state.events = std::move(events);
  state.inbox_source = g_source_new(&inbox_funcs, sizeof(InboxSource));
  reinterpret_cast<InboxSource*>(state.inbox_source)->state = &state;
  g_source_attach(state.inbox_source, state.loop.get());
  state.client = mosquitto_new(state.settings.client_id.c_str(), true, &state);
  if (!state.client) {
    state.report(LinkTrouble::unreachable, "the broker's client library could not start");
    return;
  }
  mosquitto_threaded_set(state.client, true);
  mosquitto_int_option(state.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_reconnect_delay_set(state.client, first_retry_seconds, last_retry_seconds, true);
  const WallAddress& address = state.settings.address;
  if (!address.user.empty())
    mosquitto_username_pw_set(state.client, address.user.c_str(),
                              state.settings.password.empty() ? nullptr
                                                              : state.settings.password.c_str());
  if (address.tls) {
    const char* ca_file = state.settings.ca_file.empty() ? nullptr : state.settings.ca_file.c_str();
    const char* ca_path = ca_file ? nullptr : "/etc/ssl/certs";
    // Never on without TLS, which would send the password in the clear.
    if (mosquitto_tls_set(state.client, ca_file, ca_path, nullptr, nullptr, nullptr) !=
        MOSQ_ERR_SUCCESS) {
      mosquitto_destroy(state.client);
      state.client = nullptr;
      state.report(LinkTrouble::tls, "the certificate authority cannot be used");
      return;
    }
  }
  if (!state.settings.will_topic.empty())
    mosquitto_will_set(state.client, state.settings.will_topic.c_str(), 0, nullptr, 1, true);

  mosquitto_connect_callback_set(state.client, [](mosquitto*, void* data, int result) {
    auto& state = *static_cast<State*>(data);
    if (result == 0) {
      state.up = true;
      state.post([](State& state) {
        if (state.events.connected) state.events.connected();
      });
      return;
    }
    state.refused = true;
    state.report(LinkTrouble::refused, mosquitto_connack_string(result));
  });
  mosquitto_disconnect_callback_set(state.client, [](mosquitto*, void* data, int result) {
    auto& state = *static_cast<State*>(data);
    const int saved_errno = errno;
    const bool was_up = state.up.exchange(false);
    if (result == 0) return;
    if (was_up) {
      state.report(LinkTrouble::lost, "the connection was lost");
      return;
    }
    // Ended before the broker answered, as a port that speaks TLS ends a client in the
    // clear. The library may try again by itself, without a word: this is the only one. A
    // refusal was reported when it came.
    if (result == MOSQ_ERR_CONN_REFUSED || state.refused) return;
    state.ended_early = true;
    state.report(trouble_of_connect_error(result),
                 result == MOSQ_ERR_CONN_LOST
                     ? "it closed the connection without an answer, as a port that speaks TLS does"
                     : words_of(result, saved_errno));
  });
  mosquitto_message_callback_set(
      state.client, [](mosquitto*, void* data, const mosquitto_message* message) {
        auto& state = *static_cast<State*>(data);
        if (!message->topic || message->payloadlen < 0 ||
            static_cast<std::size_t>(message->payloadlen) > max_message_bytes)
          return;
        std::string topic = message->topic;
        std::string payload(static_cast<const char*>(message->payload),
                            static_cast<std::size_t>(message->payloadlen));
        state.post([topic = std::move(topic), payload = std::move(payload)](State& state) {
          if (state.events.message) state.events.message(topic, payload);
        });
      });
  // The thread keeps the state for as long as it runs, which may be longer than the link:
  // a connection being made to a host that does not answer is not waited for (see Reaper).
  state.thread = std::thread([held = m_state] { held->run(); });
}

void BrokerLink::close(const std::vector<std::string>& topics, std::chrono::milliseconds wait) {
  State& state = *m_state;
  if (!state.thread.joinable()) return;
  if (state.up)
    for (const std::string& topic : topics)
      mosquitto_publish(state.client, nullptr, topic.c_str(), 0, nullptr, 1, true);
  state.closed = true;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    // Sent after the messages queued before it.
    if (state.client) mosquitto_disconnect(state.client);
  }
  state.wake.notify_all();
  std::unique_lock lock(state.mutex);
  state.wake.wait_for(lock, wait, [&state] { return state.finished; });
  lock.unlock();
  reaper().take(m_state, std::move(state.thread));
  state.released = true;
}

BrokerLink::~BrokerLink() {
  State& state = *m_state;
  state.closed = true;
  // The thread may go on handing things over; nothing takes them any more.
  g_source_destroy(state.inbox_source);
  GRef<GSource>::adopt(state.inbox_source);
  state.inbox_source = nullptr;
  if (state.released) return;
  if (!state.thread.joinable()) {
    if (state.client) mosquitto_destroy(state.client);
    return;
  }
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    // A clean disconnect: the broker drops the will.
    if (state.client) mosquitto_disconnect(state.client);
  }
  state.wake.notify_all();
  reaper().take(m_state, std::move(state.thread));
}

void BrokerLink::publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!m_state->up) return;
  mosquitto_publish(m_state->client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), 1, retain);
}

void BrokerLink::subscribe(const std::string& pattern) {
  if (!m_state->up) return;
  mosquitto_subscribe(m_state->client, nullptr, pattern.c_str(), 1);
}

bool BrokerLink::connected() const { return m_state->up; }

}  // namespace vitrine::wall
