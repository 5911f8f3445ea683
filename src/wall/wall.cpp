/*
 * Joins this machine to a wall through a message broker and plays one of three roles there: alone,
 * following or leading. Announcements and claims arrive through on_message() and settle who leads;
 * set_role() then switches the clock's lead, the muting of the own windows and the slide timer
 * together. A leader adds the other machines' monitors to its own show as remote slots, gathers
 * their changes in post() and sends them in flush(). A follower takes such orders through
 * on_orders(), resolved() and apply_ready_batches() to its timed surfaces. File work runs on the
 * worker and comes back through on_loop(), so the batches, slots and role are changed on the event
 * loop alone.
 */
#include "wall/wall.hpp"

#include <glib.h>

#include <algorithm>
#include <functional>

#include "picture/fitting.hpp"
#include "placement/presenting.hpp"
#include "support/loop_call.hpp"
#include "support/printable.hpp"
#include "controls/remote_actions.hpp"
#include "wall/text_command.hpp"

namespace vitrine::wall {

// Orders received from the leader for one moment, with what their files gave.
struct Wall::Batch {
  // Work under way elsewhere keeps this id and not a pointer, since the batch may be dropped
  // meanwhile; find_batch() turns it back into the batch or null.
  std::uint64_t id = 0;
  Orders orders;
  // False until the worker has looked up the files. Without it a batch whose fetches have not been
  // asked for yet would look finished, as its waiting count is 0 too.
  bool resolved = false;
  // Fetches still under way, plus one that resolved() holds while it is asking for them.
  std::size_t waiting = 0;
  // By order index: the picture for a present order, null when its file did not give one.
  std::vector<PictureRef> pictures;
  // By order index as well, and kept here so that the fetches last as long as the batch does.
  std::vector<PendingFetch> fetches;
};

namespace {

// How far ahead an order's moment may be.
constexpr std::int64_t latest_moment_us = 10'000'000;
// The orders waiting for their pictures, beyond which the oldest make way.
constexpr std::size_t most_batches_waiting = 16;
// The most lines said about what other machines send.
constexpr std::size_t most_lines_said = 64;
// The largest monitor side taken on, and the most machines on one wall.
constexpr int largest_monitor_side = 16384;
constexpr std::size_t most_machines = 64;
// The jobs for what other machines send that may wait for the worker; more are dropped.
constexpr std::size_t most_jobs_waiting = 64;

// Whether a picture shown in `area` takes off everything a picture shown in `earlier` covers
// (none standing for the whole window).
bool covers(const std::optional<Area>& area, const std::optional<Area>& earlier) {
  // Compares edges: an area at x 0 with width 800 covers one at x 100 with width 200, because 0 <=
  // 100 and 800 >= 300, provided the vertical edges agree too. A part never counts as covering the
  // whole window, even if it spans it, because the window's size is not known here.
  if (!area) return true;
  if (!earlier) return false;
  return area->x <= earlier->x && area->y <= earlier->y &&
         area->x + area->width >= earlier->x + earlier->width &&
         area->y + area->height >= earlier->y + earlier->height;
}

// Empty for a missing profile as well as for sRGB, so both compare as equal. The hash is cut to 32
// bits, which keeps the number to at most ten digits.
std::string profile_name(const ProfileRef& profile) {
  if (!profile || profile->is_srgb()) return "";
  // Machines only compare names; the key tells profiles apart.
  return "icc-" + std::to_string(std::hash<std::string>{}(profile->key()) & 0xffffffffu);
}

}  // namespace

// The broker link is made last: its events use the worker and the client id set up before it. The
// loop remembered here is that of the constructing thread, and work posted by on_loop() runs
// there.
Wall::Wall(WallSettings settings, Show& show, PictureSource& source, WallClock& clock,
           WallHooks hooks)
    : m_settings(std::move(settings)),
      m_show(show),
      m_source(source),
      m_clock(clock),
      m_hooks(std::move(hooks)),
      m_folder(m_settings.root),
      m_alive(std::make_shared<Wall*>(this)),
      m_loop(thread_default_context()) {
  // A client id no other broker user can guess and take over (which would end this
  // machine's session and publish its will).
  m_client_id = m_settings.machine + "-" + std::to_string(g_random_int());
  // flush() follows any dispatch in which the moment was asked for, so it may well find no orders
  // to send.
  m_clock.on_flush([this] { flush(); });
  m_worker = std::make_unique<SerialWorker>();
  LinkSettings link;
  link.address = m_settings.address;
  link.password = m_settings.password;
  link.ca_file = m_settings.ca_file;
  link.client_id = m_client_id;
  // The will lies on the topic that carries this machine's announcement: if the link dies, the
  // others see the announcement emptied, which on_machine() reads as the machine having left.
  link.will_topic = topic("machines/" + m_settings.machine);
  m_link = std::make_unique<BrokerLink>(
      std::move(link),
      LinkEvents{[this] { on_connected(); },
                 [this](LinkTrouble trouble, const std::string& reason) { on_down(trouble, reason); },
                 [this](const std::string& topic, const std::string& payload) {
                   on_message(topic, payload);
                 }});
}

// The order matters. The clock is only borrowed and must not call back into a Wall that is gone,
// and the timers carry a bare pointer to this object. The worker goes before the links, because
// its jobs publish through them. The remote slots leave the show while the Wall their surfaces
// were given still exists.
Wall::~Wall() {
  m_clock.on_flush(nullptr);
  m_clock.set_lead({});
  if (m_settle_timer != 0) g_source_remove(m_settle_timer);
  if (m_claim_timer != 0) g_source_remove(m_claim_timer);
  m_worker.reset();
  m_batches.clear();
  for (auto& [machine, slots] : m_remote_slots)
    for (auto& [monitor, id] : slots)
      if (const MonitorSlot* slot = m_show.slots().find(id)) m_show.on_window_destroy(*slot);
  // The program ends: this machine leaves the wall, and the others know it at once.
  constexpr std::chrono::milliseconds farewell{500};
  // The claim is given up over the leadership's own link first, then the announcement over the
  // main one. Each close is given its own half second.
  if (m_leadership) m_leadership->close({topic("leader")}, farewell);
  m_link->close({topic("machines/" + m_settings.machine)}, farewell);
  m_leadership.reset();
  m_link.reset();
}

// With the wall named "hall", the leaf "leader" becomes "hall/leader"; on_message() takes the same
// prefix off again.
std::string Wall::topic(const std::string& leaf) const { return m_settings.address.name + "/" + leaf; }

// Brings work from the worker's thread back to the loop. The weak pointer fails to lock once the
// Wall is destroyed, and the work is then dropped. The lock keeps only the shared pointer's cell
// alive and not the Wall itself, so the Wall has to be destroyed on the loop's thread.
void Wall::on_loop(std::function<void(Wall&)> work) {
  post_to_loop(m_loop,
               [alive = std::weak_ptr<Wall*>(m_alive), work = std::move(work)] {
                 if (const std::shared_ptr<Wall*> wall = alive.lock()) work(**wall);
               });
}

// A line is told the first time only, and after 64 different lines no new one is told at all. Text
// that varies with what others send therefore uses up this allowance.
void Wall::say_once(const std::string& line) {
  if (m_said.count(line) != 0) return;
  // What others send is said a limited number of times, as the program's messages write
  // names.
  if (m_said.size() >= most_lines_said) return;
  m_said.insert(line);
  if (m_hooks.say) m_hooks.say(printable_name(line));
}

// ---- The link --------------------------------------------------------------------------

void Wall::on_connected() {
  // Forgetting the last trouble lets the same trouble be told again after a working connection.
  // Forgetting the published state makes publish_state() send it anew even if nothing in it
  // changed.
  m_last_trouble.reset();
  m_published_state.clear();
  for (const char* leaf : {"machines/+", "leader", "state", "actions", "reports", "command",
                           "preload"})
    m_link->subscribe(topic(leaf));
  // Subscribing comes before announce() so that this machine's own announcement comes back too and
  // m_machines holds this machine like the others.
  m_link->subscribe(topic("orders/" + m_settings.machine));
  announce();
  // Until the settle time has passed, consider_claim() does nothing. This gives the claim and the
  // announcements already on the broker time to arrive; otherwise a machine joining a running wall
  // would claim the lead at once.
  m_settled = false;
  if (m_settle_timer != 0) g_source_remove(m_settle_timer);
  m_settle_timer = g_timeout_add(
      static_cast<guint>(m_settings.settle.count()),
      [](gpointer data) {
        auto* self = static_cast<Wall*>(data);
        // The source ends with this call, so its id is cleared first: a later g_source_remove()
        // with the old id would name a source that no longer exists.
        self->m_settle_timer = 0;
        self->m_settled = true;
        self->consider_claim();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Wall::on_down(LinkTrouble trouble, const std::string& reason) {
  const std::string broker = broker_name(m_settings.address);
  std::string line;
  switch (trouble) {
    case LinkTrouble::refused:
      line = "the wall's broker at " + broker + " refused the login (" + reason +
             "): this computer shows on its own and tries again";
      break;
    case LinkTrouble::unreachable:
      line = "the wall's broker at " + broker + " cannot be reached (" + reason +
             "): this computer shows on its own and tries again";
      break;
    case LinkTrouble::tls:
      line = "the wall's broker at " + broker + " failed the TLS handshake (" + reason +
             "): this computer shows on its own and tries again";
      break;
    case LinkTrouble::lost:
      line = "the wall's broker at " + broker +
             " was lost: this computer shows on its own until it is back";
      break;
  }
  // Once for each trouble in a row, not at every try.
  if (m_last_trouble != trouble && m_hooks.say) m_hooks.say(line);
  m_last_trouble = trouble;
  // From here on, what was learnt through the broker is dropped, because it may be stale by the
  // time the link is back; on_connected() starts the gathering again. m_last_state is kept, so a
  // later lead() can still go on from it.
  m_settled = false;
  if (m_settle_timer != 0) g_source_remove(m_settle_timer);
  m_settle_timer = 0;
  if (m_claim_timer != 0) g_source_remove(m_claim_timer);
  m_claim_timer = 0;
  m_leader.reset();
  stand_down();
  m_machines.clear();
  m_batches.clear();
  // stand_down() takes only a leader back to alone; this line does it for a follower, whose own
  // slideshow then takes over again.
  set_role(WallRole::alone);
}

// Topics outside this wall's name and leaves not listed here are ignored. "hall/machines/left" on
// the wall "hall" becomes the leaf "machines/left", and the 9 characters of "machines/" are cut to
// leave the name "left".
void Wall::on_message(const std::string& full_topic, const std::string& payload) {
  const std::string prefix = m_settings.address.name + "/";
  if (full_topic.compare(0, prefix.size(), prefix) != 0) return;
  const std::string leaf = full_topic.substr(prefix.size());
  if (leaf.starts_with("machines/")) return on_machine(leaf.substr(9), payload);
  if (leaf == "leader") return on_leader(payload);
  if (leaf == "orders/" + m_settings.machine) return on_orders(payload);
  if (leaf == "preload") return on_preload(payload);
  if (leaf == "actions") return on_action(payload);
  if (leaf == "command") return on_command(payload);
  if (leaf == "reports") return on_report(payload);
  // Whatever its role, a machine keeps the last state it could read, in case it has to lead later.
  // An empty or unreadable state leaves the earlier one in place.
  if (leaf == "state") {
    if (payload.empty()) return;
    if (auto state = read_state(payload)) m_last_state = std::move(*state);
  }
}

// ---- Machines and the leader -----------------------------------------------------------

MachineAnnouncement Wall::local_announcement() const {
  MachineAnnouncement announcement;
  announcement.machine = m_settings.machine;
  for (const MonitorSlot& slot : m_show.slots()) {
    // While leading, the show also holds the monitors of other machines; they are left out, or
    // this machine would announce them as its own. Monitors beyond max_monitors are left out too.
    if (is_remote(slot) || announcement.monitors.size() >= max_monitors) continue;
    MonitorAnnouncement monitor;
    monitor.id = slot.id;
    // Clamping keeps the numbers in the range of the message: a monitor whose width is still 0 is
    // announced with width 1.
    monitor.width = std::clamp(slot.monitor_width, 1, max_pixels);
    monitor.height = std::clamp(slot.monitor_height, 1, max_pixels);
    monitor.scale = std::clamp(slot.place.scale, 1, 8);
    monitor.profile = profile_name(slot.profile);
    monitor.x = slot.place.x;
    monitor.y = slot.place.y;
    announcement.monitors.push_back(std::move(monitor));
  }
  return announcement;
}

void Wall::announce() {
  // Nothing is lost when there is no connection: on_connected() announces again.
  if (!m_link || !m_link->connected()) return;
  m_link->publish(topic("machines/" + m_settings.machine), write_message(local_announcement()),
                  true);
}

void Wall::monitors_changed() {
  // A new window's surface starts out unmuted, so on a following machine it has to be muted before
  // this machine's own show can draw on it.
  mute_own_windows();
  announce();
}

// Has to run after m_role or the set of windows changes. Slots whose surface is not a TimedSurface
// are passed over.
void Wall::mute_own_windows() {
  for (const MonitorSlot& slot : m_show.slots())
    if (auto* surface = dynamic_cast<TimedSurface*>(slot.surface.get()))
      surface->set_muted(m_role == WallRole::following);
}

void Wall::on_machine(const std::string& name, const std::string& payload) {
  if (!valid_machine_name(name)) return;
  // An empty payload means that the machine has left, by its own farewell or by its will. If it
  // was the leader, the wall needs a new one.
  if (payload.empty()) {
    m_machines.erase(name);
    if (m_role == WallRole::leading) remove_slots(name);
    if (m_leader == name) {
      m_leader.reset();
      consider_claim();
    }
    return;
  }
  auto announcement = read_machine(payload);
  // The name inside the message must match the topic, so that one machine's topic cannot describe
  // another machine.
  if (!announcement || announcement->machine != name) return;
  // Monitors no display has, and more machines than a wall has, are not taken on: the
  // leader fits pictures for every monitor.
  for (const MonitorAnnouncement& monitor : announcement->monitors)
    if (monitor.width > largest_monitor_side || monitor.height > largest_monitor_side) return;
  if (m_machines.count(name) == 0 && m_machines.size() >= most_machines) {
    say_once("the wall has more machines than this computer takes on: some are left out");
    return;
  }
  const auto known = m_machines.find(name);
  // A repeated announcement, as after a reconnect, must not pass: for a leader it would tear down
  // and rebuild slots that are in use.
  if (known != m_machines.end() && known->second == *announcement) return;
  m_machines[name] = *announcement;
  // A changed announcement replaces the machine's slots as a whole, so they get new slot ids. This
  // machine's own monitors are in the show already and need no remote slots.
  if (m_role == WallRole::leading && name != m_settings.machine) {
    remove_slots(name);
    add_slots(*announcement);
  }
  consider_claim();
}

// A claim counts only once the broker hands it out, this machine's own included: lead() is called
// when the own claim comes back here and not when it is sent. An empty payload means that nobody
// holds the claim.
void Wall::on_leader(const std::string& payload) {
  if (payload.empty()) {
    m_leader.reset();
    if (m_role == WallRole::leading && m_leadership) {
      // A will cleared the claim of a machine that led before this one: claimed again.
      m_claim_echoed = false;
      m_leadership->publish(topic("leader"),
                            write_message(LeaderClaim{m_settings.machine, g_get_real_time()}),
                            true);
      return;
    }
    consider_claim();
    return;
  }
  auto claim = read_leader(payload);
  if (!claim) return;
  m_leader = claim->machine;
  if (claim->machine == m_settings.machine) {
    m_claim_echoed = true;
    if (m_leadership) {
      lead();
    } else {
      // A claim of this machine's that it gave up, or one left from before: cleared, so
      // that a machine that leads can claim.
      m_leader.reset();
      m_link->publish(topic("leader"), "", true);
    }
    return;
  }
  // The broker hands every machine the claims in one order, and the last one leads. A claim
  // of this machine's sent but not yet come back comes after this one.
  if (m_leadership && m_claim_sent && !m_claim_echoed) return;
  // Say A and B claim together and the broker passes on B's claim, then A's. A sees B's while its
  // own is still out, ignores it and leads when its own arrives. B sees its own, leads, then sees
  // A's and gets here. A claim whose link has not connected yet is given up here too. A former
  // leader passes through alone before it follows, so the timer that set_role() may restart on the
  // way is stopped again.
  stand_down();
  set_role(WallRole::following);
  // A claim naming no machine on the wall leads nothing: another is made.
  consider_claim();
}

// May be called whenever the leader or the machines change: it does nothing while a claim is under
// way or held, while the leader is known to be on the wall, or while the timer already runs.
void Wall::consider_claim() {
  if (!m_settled || !m_link || !m_link->connected() || m_leadership) return;
  if (m_leader && m_machines.count(*m_leader) != 0) return;
  if (m_claim_timer != 0) return;
  // Machines that find the wall without a leader at once do not all claim at once, and a
  // claim that failed is tried again later each time.
  const guint jitter = static_cast<guint>(std::hash<std::string>{}(m_settings.machine) % 200);
  // The jitter is 0 to 199 ms and stays the same for a given machine name. With a jitter of 150
  // and a backoff of 500, the claim is made after 650 ms.
  m_claim_timer = g_timeout_add(
      jitter + m_claim_backoff_ms,
      [](gpointer data) {
        auto* self = static_cast<Wall*>(data);
        self->m_claim_timer = 0;
        self->claim();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Wall::claim() {
  // Checked again, since another machine may have taken the lead while the timer ran.
  if (m_leadership || !m_link || !m_link->connected()) return;
  if (m_leader && m_machines.count(*m_leader) != 0) return;
  // The claim gets a connection of its own because a connection carries one will, and the main one
  // is taken by the announcement. The client id must differ as well: a broker ends the older
  // session when a second one comes with the same id.
  LinkSettings link;
  link.address = m_settings.address;
  link.password = m_settings.password;
  link.ca_file = m_settings.ca_file;
  link.client_id = m_client_id + "-lead";
  link.will_topic = topic("leader");
  // Cleared before the link exists, so that what its events set is not overwritten.
  m_claim_sent = false;
  m_claim_echoed = false;
  m_leadership = std::make_unique<BrokerLink>(
      std::move(link),
      LinkEvents{[this] {
                   m_claim_backoff_ms = 0;
                   m_claim_sent = true;
                   // Sending the claim does not make this machine the leader yet; on_leader() does
                   // that when the claim comes back.
                   m_leadership->publish(
                       topic("leader"),
                       write_message(LeaderClaim{m_settings.machine, g_get_real_time()}), true);
                 },
                 [this](LinkTrouble, const std::string&) {
                   // Without its own link the claim would outlive the leader: given up,
                   // and cleared at once rather than when the broker notices.
                   const bool claimed = m_claim_sent;
                   if (m_role == WallRole::leading) {
                     stand_down();
                     set_role(WallRole::alone);
                   }
                   if (claimed && m_leader == m_settings.machine && m_link)
                     m_link->publish(topic("leader"), "", true);
                   // Successive failures wait 500, 1000, 2000, 4000 and then 8000 ms, where it
                   // stays until a claim link connects and sets it back to 0.
                   m_claim_backoff_ms = std::min(std::max(2 * m_claim_backoff_ms, 500u), 8000u);
                   on_loop([](Wall& wall) {
                     wall.m_leadership.reset();
                     wall.consider_claim();
                   });
                 },
                 {}});
}

// The role changes nowhere else. A call with the present role has no effect, so callers need not
// check.
void Wall::set_role(WallRole role) {
  if (role == m_role) return;
  m_role = role;
  // A copy of the role for the worker's jobs, which look at it again just before they send.
  m_leading_now = role == WallRole::leading;
  // Only a leader looks ahead. With a lead of 0 the clock gives the moment 0, which post() takes
  // as a sign to gather nothing; a follower's moments come with its orders.
  m_clock.set_lead(role == WallRole::leading ? m_settings.lead : std::chrono::milliseconds{0});
  mute_own_windows();
  // A follower's pictures are chosen by the leader, so its own slide timer must not run. A new
  // leader's timer is left to lead(), which knows whether the wall was playing.
  if (role == WallRole::following) {
    m_show.stop_timer();
  } else if (role == WallRole::alone) {
    if (m_show.settings().slideshow_on) m_show.restart_timer();
  }
  if (m_hooks.role_changed) m_hooks.role_changed(role);
}

void Wall::lead() {
  if (m_role == WallRole::leading) return;
  // The role comes first, so that the clock has its lead before the remote slots are added and the
  // changes that follow are given a moment. Orders still waiting from the former leader are then
  // dropped.
  set_role(WallRole::leading);
  m_batches.clear();
  for (const auto& [name, announcement] : m_machines)
    if (name != m_settings.machine) add_slots(announcement);
  // The show goes on from where the last leader left it.
  bool playing = m_show.settings().slideshow_on;
  if (m_last_state) {
    // Paths in the state are relative to the shared folder and are put below this machine's own
    // root, which may lie elsewhere. An empty one means that there was no current picture to
    // share.
    if (!m_last_state->current.empty())
      m_show.go_to(m_folder.root() + "/" + m_last_state->current);
    const PlacementMode modes[] = {PlacementMode::MODE_CASCADE, PlacementMode::MODE_ALL_BEST,
                                   PlacementMode::MODE_BATCH};
    // The numbers are those publish_state() writes: 2 takes index 1, MODE_ALL_BEST. One out of
    // range is clamped, so 7 counts as 3 and gives MODE_BATCH.
    m_show.set_mode(modes[std::clamp(m_last_state->mode, 1, 3) - 1]);
    playing = m_last_state->playing;
    // The cascade goes on with what the monitors show.
    for (const ShownPicture& shown : m_last_state->shown) {
      const MonitorSlot* slot = shown.machine == m_settings.machine
                                    ? m_show.slots().find(shown.monitor)
                                    : remote_slot(shown.machine, shown.monitor);
      // This machine's monitors are looked up directly by slot id. An id from an older state may
      // by now belong to a remote slot, and that must not be taken for a monitor here.
      if (slot && (shown.machine != m_settings.machine || !is_remote(*slot)))
        m_show.take_shown(*slot, m_folder.root() + "/" + shown.path);
    }
  }
  if (playing) {
    m_show.restart_timer();
    m_show.advance(Direction::forward);
  }
}

void Wall::stand_down() {
  // The names are copied first, because remove_slots() erases from the map this loop walks.
  std::vector<std::string> machines;
  for (const auto& [name, slots] : m_remote_slots) machines.push_back(name);
  for (const std::string& name : machines) remove_slots(name);
  m_outgoing.clear();
  m_leadership.reset();
  if (m_claim_timer != 0) g_source_remove(m_claim_timer);
  m_claim_timer = 0;
  // A follower keeps its role here; the caller decides what it becomes. The remote slots are
  // already gone when the role changes.
  if (m_role == WallRole::leading) set_role(WallRole::alone);
}

void Wall::add_slots(const MachineAnnouncement& machine) {
  // Expects no slots for this machine yet: callers run remove_slots() first, or the ids of the
  // older slots would be overwritten and those slots could no longer be found for removal.
  auto& slots = m_remote_slots[machine.machine];
  for (const MonitorAnnouncement& monitor : machine.monitors) {
    const Size size{monitor.width, monitor.height};
    // The slot has no profile and scale 1: the leader fits pictures to the announced size, and the
    // following machine converts them to its monitor's profile itself.
    const MonitorSlot& slot = m_show.add_monitor(
        std::make_unique<RemoteSurface>(*this, machine.machine, monitor.id, size), size, nullptr,
        MonitorPlace{monitor.x, monitor.y, 1});
    // Two kinds of id meet here: the monitor's id on its own machine, used in orders, and the
    // slot's id in this show.
    slots[monitor.id] = slot.id;
  }
}

void Wall::remove_slots(const std::string& machine) {
  const auto found = m_remote_slots.find(machine);
  if (found == m_remote_slots.end()) return;
  // The ids are moved out and the entry erased before a window is destroyed, so the loop walks a
  // copy of its own, whatever on_window_destroy() sets off. Orders not yet sent to the machine go
  // as well.
  const std::map<unsigned, unsigned> slots = std::move(found->second);
  m_remote_slots.erase(found);
  m_outgoing.erase(machine);
  for (const auto& [monitor, id] : slots)
    if (const MonitorSlot* slot = m_show.slots().find(id)) m_show.on_window_destroy(*slot);
}

// Null when the machine, the monitor or its slot is not there, which callers have to expect:
// requests and stored states may name monitors that have gone.
const MonitorSlot* Wall::remote_slot(const std::string& machine, unsigned monitor) const {
  const auto found = m_remote_slots.find(machine);
  if (found == m_remote_slots.end()) return nullptr;
  const auto slot = found->second.find(monitor);
  return slot == found->second.end() ? nullptr : m_show.slots().find(slot->second);
}

bool Wall::is_remote(const MonitorSlot& slot) const {
  return slot.surface && slot.surface->remote();
}

// ---- Leading ---------------------------------------------------------------------------

void Wall::post(const std::string& machine, Order order, const std::string& file) {
  // Asking for the moment also makes the clock call flush() after this dispatch, which sends what
  // is gathered here.
  const std::int64_t at = m_clock.moment();
  if (at == 0) return;  // not leading
  // Orders sent together share one moment, so leftovers of another moment are dropped rather than
  // sent with the wrong one.
  if (m_outgoing_at != at) {
    m_outgoing.clear();
    m_outgoing_at = at;
  }
  Outgoing& outgoing = m_outgoing[machine];
  if (order.kind == OrderKind::present) {
    // A picture put over an earlier one of the same moment, covering it, leaves it on screen
    // for no time at all: the machine is spared decoding it. (A step of the cascade or a
    // batch hands a window several pictures before the one it keeps.)
    for (std::size_t index = outgoing.orders.size(); index-- > 0;) {
      const Order& earlier = outgoing.orders[index];
      if (earlier.monitor != order.monitor || earlier.kind != OrderKind::present) continue;
      if (!covers(order.area, earlier.area)) continue;
      outgoing.orders.erase(outgoing.orders.begin() + static_cast<std::ptrdiff_t>(index));
      outgoing.files.erase(outgoing.files.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  // Checked after the covered pictures are taken out, so a full list still accepts a picture that
  // replaces one.
  if (outgoing.orders.size() >= max_orders) return;
  outgoing.orders.push_back(std::move(order));
  outgoing.files.push_back(file);
}

void Wall::flush() {
  // What was gathered is taken out even when this machine does not lead, so that nothing is left
  // over for a later moment.
  std::map<std::string, Outgoing> outgoing = std::move(m_outgoing);
  m_outgoing.clear();
  const std::int64_t at = m_outgoing_at;
  m_outgoing_at = 0;
  if (m_role != WallRole::leading) return;
  for (auto& [machine, batch] : outgoing) {
    if (batch.orders.empty()) continue;
    // The files' sizes and times are read, and the document written and sent, off the loop.
    m_worker->post([this, machine, at, batch = std::move(batch)]() mutable {
      // The moment was copied into the job, because m_outgoing_at is already 0 and may be set for
      // the next step by the time this runs.
      Orders orders{at, {}};
      for (std::size_t index = 0; index < batch.orders.size(); ++index) {
        Order& order = batch.orders[index];
        if (order.kind == OrderKind::present) {
          std::optional<FileMention> mention = m_folder.mention(batch.files[index]);
          if (!mention) continue;  // not in the shared folder: no other machine can show it
          order.file = std::move(*mention);
        }
        orders.orders.push_back(std::move(order));
      }
      // The lead may have been lost while the job waited; orders from a machine that no longer
      // leads must not go out.
      if (orders.orders.empty() || !m_leading_now) return;
      m_link->publish(topic("orders/" + machine), write_message(orders));
    });
  }
  publish_state();
}

// Writes down where the show stands, so that the machine that leads next can go on from it in
// lead().
void Wall::publish_state() {
  WallState state;
  const Catalogue& catalogue = m_show.catalogue();
  // The cursor may be unset or lie past the end of the list; the current picture then stays empty,
  // as it does for a path outside the shared folder.
  if (catalogue.cursor && *catalogue.cursor < catalogue.image_list.positions())
    state.current = m_folder.relative(catalogue.image_list.path(*catalogue.cursor)).value_or("");
  switch (m_show.settings().mode) {
    case PlacementMode::MODE_CASCADE:
      state.mode = 1;
      break;
    case PlacementMode::MODE_ALL_BEST:
      state.mode = 2;
      break;
    case PlacementMode::MODE_BATCH:
      state.mode = 3;
      break;
  }
  state.playing = m_show.timer_running();
  for (const auto& region : m_show.regions()) {
    // Only a region that is whole can be named by a single monitor, which is how the next leader
    // looks it up.
    if (!region->picture || !region->path || !region->is_whole()) continue;
    const MonitorSlot& slot = *region->slots.front();
    std::optional<std::string> path = m_folder.relative(*region->path);
    if (!path) continue;
    ShownPicture shown;
    // A remote slot is written with its monitor's id on its own machine, since this show's slot id
    // would mean nothing to another leader. For a local monitor the slot id is the announced id.
    if (const auto* remote = dynamic_cast<const RemoteSurface*>(slot.surface.get())) {
      shown.machine = remote->machine();
      shown.monitor = remote->monitor();
    } else {
      shown.machine = m_settings.machine;
      shown.monitor = slot.id;
    }
    shown.path = std::move(*path);
    state.shown.push_back(std::move(shown));
  }
  std::string text = write_message(state);
  // flush() comes here after each step, so a state equal to the last one sent is not sent again.
  if (text == m_published_state) return;
  m_published_state = text;
  m_link->publish(topic("state"), text, true);
}

void Wall::preload_hint(const std::string& path) {
  // Only a hint: if 64 jobs wait already it is dropped, and the followers load the picture when
  // the order comes.
  if (!m_leading_now) return;
  m_worker->post(
      [this, path] {
        if (std::optional<FileMention> mention = m_folder.mention(path))
          m_link->publish(topic("preload"), write_message(PreloadHint{std::move(*mention)}));
      },
      most_jobs_waiting);
}

void Wall::on_report(const std::string& payload) {
  if (m_role != WallRole::leading) return;
  auto report = read_missing(payload);
  if (!report) return;
  // The same file missing on the same machine gives the same line, which say_once() tells once.
  say_once(report->path + " could not be shown on " + report->machine +
           ": the file is missing there, or differs from this computer's copy");
}

// The common way for requests from followers and from the command topic. Quitting is refused for
// both. Actions without a path go straight to the hook; a path is first looked up on the worker
// and then handed on as "show", with no receiving window.
void Wall::act_checked(const std::string& action, const std::optional<std::string>& argument,
                       const MonitorSlot* receiving) {
  const RemoteAction* remote = find_remote_action(action);
  if (!remote || remote->command == Command::quit) return;
  if (remote->argument != ActionArgument::path) {
    if (m_hooks.act) m_hooks.act(action, argument, receiving);
    return;
  }
  // Whatever is named is looked for below the root, off the loop.
  const std::string relative = argument.value_or(".");
  m_worker->post([this, relative] {
    std::optional<std::string> found = m_folder.inside(relative);
    on_loop([relative, found = std::move(found)](Wall& wall) {
      if (!found) {
        wall.say_once("the wall was asked to show " + relative +
                      ", which is not in the folder it shows: nothing changes");
        return;
      }
      if (wall.m_hooks.act) wall.m_hooks.act("show", found, nullptr);
    });
  }, most_jobs_waiting);
}

void Wall::on_action(const std::string& payload) {
  if (m_role != WallRole::leading) return;
  auto request = read_action(payload);
  if (!request) return;
  const RemoteAction* action = find_remote_action(request->action);
  if (!action || action->command == Command::quit) return;
  // The argument has to fit the action: a mode must be "1", "2" or "3", and an action that takes
  // nothing must come with nothing. Paths are left to act_checked().
  if (action->argument == ActionArgument::mode) {
    if (!request->argument || (*request->argument != "1" && *request->argument != "2" &&
                               *request->argument != "3"))
      return;
  } else if (action->argument == ActionArgument::none) {
    if (request->argument) return;
  }
  // The receiving slot is null when the request names monitor 0, as forward() does when no window
  // of its own received the action.
  act_checked(request->action, request->argument,
              remote_slot(request->machine, request->monitor));
}

void Wall::on_command(const std::string& payload) {
  const std::optional<TextCommand> command = read_text_command(payload);
  // Every machine turns its own screens off and on; the leader carries out the rest.
  if (command && !command->argument) {
    const RemoteAction* remote = find_remote_action(command->action);
    if (remote && remote->each_machine) {
      if (m_hooks.act) m_hooks.act(command->action, std::nullopt, nullptr);
      return;
    }
  }
  // Only the leader goes on, so that a command is carried out once for the wall and an unreadable
  // one is complained about by one machine.
  if (m_role != WallRole::leading) return;
  if (!command) {
    say_once("the wall's command topic had something that is not a command: ignored");
    return;
  }
  act_checked(command->action, command->argument, nullptr);
}

// True means that the wall has dealt with the action and the caller must not carry it out here;
// this includes a path the wall cannot show. False means that this machine acts for itself.
bool Wall::forward(const std::string& action, const std::optional<std::string>& argument,
                   const MonitorSlot* receiving) {
  if (m_role != WallRole::following || !m_leader) return false;
  ActionRequest request;
  request.machine = m_settings.machine;
  request.monitor = receiving && !is_remote(*receiving) ? receiving->id : 0;
  request.action = action;
  request.argument = argument;
  if (action == "show" && argument) {
    // The root itself is sent as ".". With the root /srv/pictures, the path /srv/pictures/a/b.jpg
    // goes out as a/b.jpg, so it does not matter where another machine keeps the folder.
    const std::optional<std::string> relative = argument == m_folder.root()
                                                    ? std::optional<std::string>(".")
                                                    : m_folder.relative(*argument);
    if (!relative) {
      say_once("the wall shows " + m_folder.root() + ": " + *argument +
               " is not in it, so the wall cannot show it");
      return true;
    }
    request.argument = relative;
  }
  m_link->publish(topic("actions"), write_message(request));
  return true;
}

// ---- Following -------------------------------------------------------------------------

void Wall::on_orders(const std::string& payload) {
  if (m_role != WallRole::following) return;
  auto orders = read_orders(payload);
  if (!orders) {
    say_once(std::string("an order from the wall's leader was refused: ") +
             std::string(message_error_text(orders.error())));
    return;
  }
  // A moment far off, by a clock gone wrong or a forged order, would hold up every change
  // after it.
  const std::int64_t now = g_get_real_time();
  // A moment already past becomes now, and one 25 seconds ahead becomes 10 seconds ahead.
  orders->at_us = std::clamp<std::int64_t>(orders->at_us, now, now + latest_moment_us);
  // Orders that cannot be shown in time (their files hang, say) make way for newer ones.
  while (m_batches.size() >= most_batches_waiting) m_batches.erase(m_batches.begin());
  auto batch = std::make_unique<Batch>();
  batch->id = m_next_batch++;
  batch->orders = std::move(*orders);
  // Sized before anything is loaded, so that pictures arriving in a different order can be stored
  // by order index.
  batch->pictures.resize(batch->orders.orders.size());
  batch->fetches.resize(batch->orders.orders.size());
  std::vector<FileMention> mentions;
  // Orders without a picture get an empty mention, which keeps the mentions, and later the paths,
  // in step with the orders.
  for (const Order& order : batch->orders.orders)
    mentions.push_back(order.kind == OrderKind::present ? order.file : FileMention{});
  const std::uint64_t id = batch->id;
  m_batches.push_back(std::move(batch));
  m_worker->post([this, id, mentions = std::move(mentions)] {
    std::vector<std::optional<std::string>> paths;
    for (const FileMention& mention : mentions)
      paths.push_back(mention.path.empty() ? std::nullopt : m_folder.resolve(mention));
    on_loop([id, paths = std::move(paths)](Wall& wall) mutable { wall.resolved(id, std::move(paths)); });
  }, most_jobs_waiting);
}

Wall::Batch* Wall::find_batch(std::uint64_t id) {
  const auto found = std::find_if(m_batches.begin(), m_batches.end(),
                                  [id](const auto& batch) { return batch->id == id; });
  return found == m_batches.end() ? nullptr : found->get();
}

void Wall::resolved(std::uint64_t id, std::vector<std::optional<std::string>> paths) {
  // The batch may have made way for newer ones, or the role may have changed, while the worker
  // looked for the files.
  Batch* batch = find_batch(id);
  if (!batch) return;
  // Held while the fetches are asked for: a picture may come before fetch returns.
  batch->resolved = true;
  ++batch->waiting;
  const std::size_t count = batch->orders.orders.size();
  for (std::size_t index = 0; index < count; ++index) {
    // Looked up anew in each turn, and the order copied, because a call made during the loop could
    // change the list of batches and leave a kept pointer or reference dangling.
    batch = find_batch(id);
    if (!batch) return;
    const Order order = batch->orders.orders[index];
    if (order.kind != OrderKind::present) continue;
    const MonitorSlot* slot = m_show.slots().find(order.monitor);
    // Such an order keeps its null picture, so the batch does not wait for it and the monitor
    // keeps what it shows.
    if (!slot || is_remote(*slot) || !paths[index]) {
      report_missing(order);
      continue;
    }
    const ShownSize shown(order.fitted, slot->profile);
    // With one picture the count goes 1 for the hold, then 2. If the picture comes before fetch()
    // returns, the count falls to 1 and the batch stays; releasing the hold below brings it to 0
    // and lets it go.
    ++batch->waiting;
    PendingFetch fetch = m_source.fetch(
        *paths[index], [shown](Size) { return std::vector<ShownSize>{shown}; },
        [this, id, index](LoadResult loaded) {
          Batch* batch = find_batch(id);
          if (!batch) return;
          const Order& order = batch->orders.orders[index];
          // Never larger than the picture itself: a picture is fitted by shrinking it.
          if (loaded.picture && (order.fitted.width > loaded.picture->size().width ||
                                 order.fitted.height > loaded.picture->size().height))
            loaded.picture = nullptr;
          batch->pictures[index] = loaded.picture;
          --batch->waiting;
          if (!loaded.picture) report_missing(order);
          apply_ready_batches();
        });
    // If the batch has gone, the fetch is not kept and ends with this turn of the loop.
    if (Batch* still = find_batch(id)) still->fetches[index] = std::move(fetch);
  }
  if (Batch* still = find_batch(id)) --still->waiting;
  apply_ready_batches();
}

void Wall::report_missing(const Order& order) {
  m_link->publish(topic("reports"),
                  write_message(MissingReport{m_settings.machine, std::max(order.monitor, 1u),
                                              order.file.path}));
}

void Wall::apply_ready_batches() {
  // Strictly first in, first out: a batch that is ready still waits behind an older one that is
  // loading, or changes would reach the windows in another order than the leader gave.
  while (!m_batches.empty() && m_batches.front()->resolved && m_batches.front()->waiting == 0) {
    // Taken off the list before its orders are carried out, so a nested call cannot apply it
    // twice. The local pointer keeps the orders and pictures alive until the loop below ends.
    std::unique_ptr<Batch> batch = std::move(m_batches.front());
    m_batches.erase(m_batches.begin());
    const std::int64_t at = batch->orders.at_us;
    for (std::size_t index = 0; index < batch->orders.orders.size(); ++index) {
      const Order& order = batch->orders.orders[index];
      const MonitorSlot* slot = m_show.slots().find(order.monitor);
      if (!slot || is_remote(*slot)) continue;
      auto* surface = dynamic_cast<TimedSurface*>(slot->surface.get());
      if (!surface) continue;
      switch (order.kind) {
        case OrderKind::present: {
          const PictureRef& loaded = batch->pictures[index];
          if (!loaded) break;  // the monitor keeps what it shows
          // The loaded picture is used as it is only if its size, pixel size and profile all fit
          // this monitor; otherwise a version is made for it, and if that fails the order is
          // passed over.
          PictureRef fitted = loaded->size() == order.fitted &&
                                      same_profile(loaded->profile(), slot->profile) &&
                                      loaded->pixel_size() == order.fitted
                                  ? loaded
                                  : loaded->shown_as(ShownSize(order.fitted, slot->profile));
          if (!fitted) break;
          Presentation presentation;
          presentation.caption = order.caption;
          presentation.name = order.name;
          presentation.fade = std::chrono::milliseconds(order.fade_ms);
          presentation.area = order.area;
          if (order.colour) presentation.backdrop.colour = colour_in(slot->profile, *order.colour);
          // Has to come before the next line, which moves the fitted picture away.
          if (order.blurred) presentation.backdrop.blurred = fitted->backdrop();
          surface->present_at(at, std::move(fitted), std::move(presentation));
          break;
        }
        case OrderKind::clear:
          if (order.area) surface->clear_at(at, *order.area, std::chrono::milliseconds(order.fade_ms));
          break;
        case OrderKind::captions:
          // The flag is copied into the change, because the batch is gone by the time the change
          // runs.
          surface->at(at, [on = order.on](Surface& inner) { inner.show_captions(on); });
          break;
        case OrderKind::finish_fade:
          surface->at(at, [](Surface& inner) { inner.finish_fade(); });
          break;
        case OrderKind::scroll:
          // Scrolling follows a hand, so it is given 0 instead of the batch's moment.
          surface->at(0, [dx = order.dx, dy = order.dy](Surface& inner) { inner.scroll_by(dx, dy); });
          break;
        case OrderKind::options:
          surface->set_options_visible(order.on);
          break;
        case OrderKind::notice:
          surface->show_notice(order.text);
          break;
        case OrderKind::standing_notice:
          surface->show_standing_notice(order.text);
          break;
      }
    }
  }
}

void Wall::on_preload(const std::string& payload) {
  if (m_role != WallRole::following) return;
  auto hint = read_preload(payload);
  if (!hint) return;
  std::vector<ShownSize> monitors;
  // The monitors' sizes and profiles are copied here on the loop, because the job must not walk
  // the show's slots from the worker's thread.
  for (const MonitorSlot& slot : m_show.slots())
    if (!is_remote(slot)) monitors.emplace_back(slot.monitor_size(), slot.profile);
  const bool shrink = m_show.settings().shrink_to_fit;
  m_worker->post([this, mention = std::move(hint->file), monitors = std::move(monitors), shrink] {
    const std::optional<std::string> path = m_folder.resolve(mention);
    if (!path) return;
    // Asked once the picture's own size is known, and gives one size per local monitor: monitors
    // of 1920x1080 and 1280x1024 give two sizes for the same picture, each with its monitor's
    // profile.
    m_source.preload(*path, [monitors, shrink](Size upright) {
      std::vector<ShownSize> sizes;
      for (const ShownSize& monitor : monitors)
        sizes.emplace_back(fitted_size(upright, monitor.size, shrink), monitor.profile);
      return sizes;
    });
  }, most_jobs_waiting);
}

}  // namespace vitrine::wall
