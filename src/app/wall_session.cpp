/*
 * Ties the show to a wall of several machines. The options of the command line are checked and
 * gathered first, the session is built from them, and start then makes the wall connection object
 * from them, with hooks back into the program. Until start has run, the forward calls return false
 * and the caller acts on its own show. Surfaces and monitor places are adapted here too, on the
 * clock and in the coordinates the wall shares.
 */
#include "app/wall_session.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/program_name.hpp"
#include "controls/remote_actions.hpp"

namespace vitrine {

namespace {

WallSession* the_session = nullptr;

// The "&s" format lends the dictionary's own text, so it is copied into a string. An option that
// is absent or of another type gives none.
std::optional<std::string> text_option(GVariantDict* options, const char* name) {
  const char* text = nullptr;
  if (!g_variant_dict_lookup(options, name, "&s", &text)) return std::nullopt;
  return std::string(text);
}

// This machine's name on the wall: its host name and the program's process, in the
// characters a topic level may hold.
std::string machine_name() {
  std::string host = g_get_host_name();
  std::string name;
  for (char c : host)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
                ? c
                : '_';
  if (name.empty()) name = "machine";
  // The process number keeps two programs on one host apart, and the cut at 48 bounds the length
  // without touching that number: "my host" in process 4242 becomes "my_host-4242".
  name = name.substr(0, 48) + "-" + std::to_string(::getpid());
  return name;
}

// The action a command stands for on the wall, with its argument; none for what each
// machine does for itself (its windows' fullscreen, scrolling, closing).
std::optional<std::pair<std::string, std::optional<std::string>>> wall_action(Command command) {
  // The three modes share one action and differ in its argument, so they are written out; the
  // search below passes over actions that take one.
  switch (command) {
    case Command::mode_cascade:
      return std::pair<std::string, std::optional<std::string>>{"mode", "1"};
    case Command::mode_all_best:
      return std::pair<std::string, std::optional<std::string>>{"mode", "2"};
    case Command::mode_batch:
      return std::pair<std::string, std::optional<std::string>>{"mode", "3"};
    case Command::none:
    case Command::quit:
    case Command::toggle_fullscreen:
      return std::nullopt;
    default:
      break;
  }
  for (const RemoteAction& action : remote_actions)
    if (action.command == command && action.argument == ActionArgument::none &&
        !action.each_machine)
      return std::pair<std::string, std::optional<std::string>>{std::string(action.name),
                                                                std::nullopt};
  return std::nullopt;
}

}  // namespace

WallSession* wall_session() { return the_session; }
void set_wall_session(WallSession* session) { the_session = session; }

// True without --wall leaves `wall` as it was, and so does a refusal, since the options are
// gathered in `read` and moved over only when all have passed. On false, `error` holds a full line
// for the user.
bool read_wall_options(GVariantDict* options, std::optional<WallOptions>& wall, std::string& error) {
  const std::optional<std::string> address = text_option(options, "wall");
  const std::optional<std::string> origin = text_option(options, "wall-origin");
  const std::optional<std::string> password_file = text_option(options, "wall-password-file");
  const std::optional<std::string> ca_file = text_option(options, "wall-ca");
  // Returns false so that a check can refuse and leave in one statement.
  auto refuse = [&](const std::string& option, const std::string& value, const std::string& why) {
    error = std::string(command_name) + ": --" + option + "=" + value + ": " + why + "\n";
    return false;
  };
  if (!address) {
    // The other options only refine a wall, so alone they are refused, not silently ignored.
    for (const char* name : {"wall-origin", "wall-password-file", "wall-ca"})
      if (g_variant_dict_contains(options, name)) {
        error = std::string(command_name) + ": --" + name + " needs --wall\n";
        return false;
      }
    return true;
  }
  std::string why;
  WallOptions read;
  const std::optional<wall::WallAddress> parsed = wall::parse_wall_address(*address, why);
  if (!parsed) return refuse("wall", *address, why);
  read.address = *parsed;
  if (origin) {
    const std::optional<wall::WallOrigin> place = wall::parse_wall_origin(*origin, why);
    if (!place) return refuse("wall-origin", *origin, why);
    read.origin = *place;
  }
  if (password_file) {
    const std::optional<std::string> password = wall::read_password_file(*password_file, why);
    if (!password) return refuse("wall-password-file", *password_file, why);
    read.password = *password;
  }
  if (ca_file) {
    if (!read.address.tls) return refuse("wall-ca", *ca_file, "is for mqtts:// addresses");
    if (::access(ca_file->c_str(), R_OK) != 0) return refuse("wall-ca", *ca_file, "cannot be read");
    read.ca_file = *ca_file;
  }
  wall = std::move(read);
  return true;
}

WallSession::WallSession(WallOptions options, Show& show, PictureSource& source,
                         wall::PreloadTap* tap, wall::WallClock& clock)
    : m_options(std::move(options)), m_show(show), m_source(source), m_tap(tap), m_clock(clock) {}

// The tap's listener holds a bare pointer to the wall, so it is taken off before the wall goes.
WallSession::~WallSession() {
  if (m_tap) m_tap->listen(nullptr);
  m_wall.reset();
}

void WallSession::start(
    const std::string& root,
    std::function<void(const std::string&, const std::optional<std::string>&, const MonitorSlot*)>
        act,
    std::function<void(bool)> following) {
  // A second call changes nothing, and its callbacks are dropped.
  if (m_wall) return;
  wall::WallSettings settings;
  settings.address = m_options.address;
  settings.password = m_options.password;
  settings.ca_file = m_options.ca_file;
  settings.root = root;
  settings.machine = machine_name();
  wall::WallHooks hooks;
  hooks.act = std::move(act);
  hooks.role_changed = [following = std::move(following)](wall::WallRole role) {
    if (following) following(role == wall::WallRole::following);
  };
  hooks.say = [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", command_name, line.c_str()); };
  const wall::WallAddress& address = m_options.address;
  const bool loopback = address.host == "localhost" || address.host == "::1" ||
                        address.host.starts_with("127.");
  // Only a warning: the session starts all the same. It must come before the hooks are moved into
  // the wall below, and is left out for a broker on this machine, where the password crosses no
  // network.
  if (!m_options.password.empty() && !address.tls && !loopback)
    hooks.say("the password for the wall's broker goes to " + address.host +
              " unencrypted: an mqtts:// address keeps it from others on the network");
  m_wall = std::make_unique<wall::Wall>(std::move(settings), m_show, m_source, m_clock,
                                        std::move(hooks));
  if (m_tap) m_tap->listen([wall = m_wall.get()](const std::string& path) { wall->preload_hint(path); });
}

std::unique_ptr<Surface> WallSession::wrap(std::unique_ptr<Surface> surface) {
  return std::make_unique<wall::TimedSurface>(std::move(surface), m_clock);
}

// Turns a monitor's place into device pixels on the wall, hence the scale of 1 in the result. With
// an origin x of 1920, a monitor at x 100 with scale 2 lands at 1920 + 200 = 2120. A scale below 1
// counts as 1.
MonitorPlace WallSession::place(MonitorPlace place) const {
  const int scale = std::max(1, place.scale);
  return {m_options.origin.x + place.x * scale, m_options.origin.y + place.y * scale, 1};
}

// True means the wall took the command and the caller must not carry it out as well; false leaves
// it to this machine, as for fullscreen or before start.
bool WallSession::forward(Command command, const MonitorSlot* receiving) {
  if (!m_wall) return false;
  const auto action = wall_action(command);
  if (!action) return false;
  return m_wall->forward(action->first, action->second, receiving);
}

// No monitor is named, as a path to show concerns no single one.
bool WallSession::forward_show(const std::string& path) {
  return m_wall && m_wall->forward("show", path, nullptr);
}

void WallSession::monitors_changed() {
  if (m_wall) m_wall->monitors_changed();
}

}  // namespace vitrine
