// One show over the monitors of several machines, through an MQTT broker. Every machine
// announces its monitors; the first to claim the leader topic leads and runs its show over
// all of them, the others' monitors standing in its slot table as remote surfaces; the
// others carry out the orders it sends, each at the moment it names. Without the broker,
// each machine shows its own monitors as a show of its own.
//
// Topics, under the wall's name: machines/<machine> (retained announcements, cleared by
// each machine's will), leader (the retained claim, cleared by the leader's will), state
// (retained by the leader), orders/<machine>, preload, actions, reports, command.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "picture/picture_source.hpp"
#include "placement/show.hpp"
#include "support/loop_call.hpp"
#include "wall/broker_link.hpp"
#include "wall/remote_surface.hpp"
#include "wall/serial_worker.hpp"
#include "wall/shared_folder.hpp"
#include "wall/timed_surface.hpp"

namespace vitrine::wall {

struct WallSettings {
  WallAddress address;
  std::string password;
  std::string ca_file;
  // The folder every machine shows; files are named relative to it.
  std::string root;
  // This machine's name on the wall (valid_machine_name).
  std::string machine;
  // How far ahead of time the leader schedules each change.
  std::chrono::milliseconds lead{250};
  // How long a machine waits after connecting for the retained messages before it claims.
  std::chrono::milliseconds settle{600};
};

enum class WallRole { alone, following, leading };

struct WallHooks {
  // Carries out a remote action here, as the session bus would: `argument` is the mode's
  // number as text, or for "show" an absolute path checked to be below the root.
  std::function<void(const std::string& action, const std::optional<std::string>& argument,
                     const MonitorSlot* receiving)>
      act;
  // This machine now shows alone, follows or leads.
  std::function<void(WallRole role)> role_changed;
  // One line for the standard error stream, without the program's name.
  std::function<void(const std::string& line)> say;
};

class Wall : public OrderPost {
 public:
  // `show` must have its local monitors' slots, TimedSurfaces on `clock`, with places in
  // the wall's device pixels. Starts connecting at once.
  Wall(WallSettings settings, Show& show, PictureSource& source, WallClock& clock, WallHooks hooks);
  ~Wall() override;
  Wall(const Wall&) = delete;
  Wall& operator=(const Wall&) = delete;

  WallRole role() const { return m_role; }
  const std::string& machine() const { return m_settings.machine; }
  // The machines on the wall now, this one included once it is connected.
  std::size_t machine_count() const { return m_machines.size(); }

  // This machine's monitors changed: they are announced again.
  void monitors_changed();
  // For a key or an action here: when another machine leads, sends it there and returns
  // true. For "show", `argument` is an absolute path, sent relative to the root; a path
  // outside it is refused with a line and nothing is sent (true all the same).
  bool forward(const std::string& action, const std::optional<std::string>& argument,
               const MonitorSlot* receiving);
  // The show will soon fetch `path`: while leading, the other machines are told, so they
  // decode it ahead of time. Safe on any thread.
  void preload_hint(const std::string& path);

 private:
  struct Batch;

  // OrderPost
  void post(const std::string& machine, Order order, const std::string& file) override;

  std::string topic(const std::string& leaf) const;
  void on_connected();
  void on_down(LinkTrouble trouble, const std::string& reason);
  void on_message(const std::string& topic, const std::string& payload);
  void on_machine(const std::string& name, const std::string& payload);
  void on_leader(const std::string& payload);
  void on_orders(const std::string& payload);
  void on_preload(const std::string& payload);
  void on_action(const std::string& payload);
  void on_command(const std::string& payload);
  void on_report(const std::string& payload);

  void announce();
  // This machine's own show reaches its windows unless another machine leads.
  void mute_own_windows();
  MachineAnnouncement local_announcement() const;
  void consider_claim();
  void claim();
  void set_role(WallRole role);
  void lead();
  void stand_down();
  void add_slots(const MachineAnnouncement& machine);
  void remove_slots(const std::string& machine);
  const MonitorSlot* remote_slot(const std::string& machine, unsigned monitor) const;
  bool is_remote(const MonitorSlot& slot) const;
  void act_checked(const std::string& action, const std::optional<std::string>& argument,
                   const MonitorSlot* receiving);
  void flush();
  void publish_state();
  void apply_ready_batches();
  void resolved(std::uint64_t id, std::vector<std::optional<std::string>> paths);
  Batch* find_batch(std::uint64_t id);
  // Tells the leader this machine could not show what `order` names.
  void report_missing(const Order& order);
  void say_once(const std::string& line);
  // Runs `work` on the loop, later, unless the wall has gone by then.
  void on_loop(std::function<void(Wall&)> work);

  WallSettings m_settings;
  Show& m_show;
  PictureSource& m_source;
  WallClock& m_clock;
  WallHooks m_hooks;
  SharedFolder m_folder;
  std::shared_ptr<Wall*> m_alive;
  SharedContext m_loop;
  std::string m_client_id;

  WallRole m_role = WallRole::alone;
  bool m_settled = false;
  unsigned m_settle_timer = 0;
  unsigned m_claim_timer = 0;
  // This machine's claim went out, and came back from the broker.
  bool m_claim_sent = false;
  bool m_claim_echoed = false;
  unsigned m_claim_backoff_ms = 0;
  std::map<std::string, MachineAnnouncement> m_machines;
  std::optional<std::string> m_leader;
  std::optional<WallState> m_last_state;
  std::string m_published_state;
  // The slots added for each other machine's monitors while leading, by monitor id.
  std::map<std::string, std::map<unsigned, unsigned>> m_remote_slots;
  // Orders gathered for the moment of the current dispatch, by machine, with the files of
  // their present orders.
  struct Outgoing {
    std::vector<Order> orders;
    std::vector<std::string> files;
  };
  std::map<std::string, Outgoing> m_outgoing;
  std::int64_t m_outgoing_at = 0;
  // Orders received, in the order they came, waiting for their pictures.
  std::vector<std::unique_ptr<Batch>> m_batches;
  std::uint64_t m_next_batch = 1;
  // What kept the link down last, said once until it is up again.
  std::optional<LinkTrouble> m_last_trouble;
  std::set<std::string> m_said;
  std::atomic<bool> m_leading_now{false};

  std::unique_ptr<BrokerLink> m_link;
  std::unique_ptr<BrokerLink> m_leadership;
  // Destroyed first: its jobs use the links and the folder.
  std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace vitrine::wall
