// One connection to a wall's MQTT broker, kept up on a thread of its own: it connects,
// reconnects whenever the connection is lost, and hands what arrives to the event loop.
// The event loop never waits on the network: publishing queues the message, and every
// callback runs on the loop that made the link.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wall/wall_address.hpp"

namespace vitrine::wall {

// Why the link is not connected.
enum class LinkTrouble {
  refused,      // the broker refused the login (user name, password or access rules)
  unreachable,  // no broker answers at the address
  tls,          // the TLS handshake failed, or the broker's certificate was not trusted
  lost,         // the connection was lost after it was made
};

struct LinkSettings {
  WallAddress address;
  std::string password;  // empty: none
  std::string ca_file;   // for mqtts: the certificate authority; empty for the system's
  std::string client_id;
  // Published by the broker, retained and empty, when the connection ends without a clean
  // disconnect: it clears what this link keeps retained there. Empty for none.
  std::string will_topic;
};

struct LinkEvents {
  // The link is up, after a connection or a reconnection; subscribe and announce again.
  std::function<void()> connected;
  // The link went down, or a try failed: `trouble`, and the library's words for it.
  std::function<void(LinkTrouble trouble, const std::string& reason)> down;
  // A message arrived; documents larger than max_message_bytes are dropped unseen.
  std::function<void(const std::string& topic, const std::string& payload)> message;
};

class BrokerLink {
 public:
  // Starts connecting at once. `events` run on the calling thread's event loop, never
  // after the link is destroyed.
  BrokerLink(LinkSettings settings, LinkEvents events);
  // Disconnects cleanly (so the will is not published) and stops the thread.
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // Queues a message at QoS 1; dropped while the link is down. Safe on any thread.
  void publish(const std::string& topic, const std::string& payload, bool retain = false);
  // Subscribes to `pattern` at QoS 1, for as long as this connection lasts. Safe on any
  // thread.
  void subscribe(const std::string& pattern);
  // Whether the link is up now.
  bool connected() const;
  // For the program's end: clears what the link keeps retained on `topics` (as its will
  // would), disconnects cleanly, and waits up to `wait` for that to reach the broker. A
  // clean disconnect drops the will, so without this the broker would keep the retained
  // messages of a machine that has gone. The link does nothing more afterwards.
  void close(const std::vector<std::string>& topics, std::chrono::milliseconds wait);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

// The client library made ready once for the process.
void initialise_broker_library();

}  // namespace vitrine::wall
