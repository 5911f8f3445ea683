/*
 * Runs the real program against an X server and tells what it shows by sampling pixels.
 * PictureFolder writes pictures of known colours and keeps a map from name to colour; RunningShow
 * starts the program, samples the centre of a monitor afresh on each look and turns the colour
 * back into a name through that map. The waiting methods repeat such looks through wait_until and
 * return an assertion result that describes what was seen. SessionBus runs a D-Bus daemon of its
 * own, and its address has to be in the options before RunningShow starts the program. The
 * remaining helpers read facts about processes and mounts from /proc.
 */
#include "show_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "picture_maker.hpp"

namespace vitrine::display_test {

namespace {

// Colours far apart from each other, from the window background and from the red
// corner marker of the generated pictures.
const Rgb palette[] = {
    {30, 90, 200},   {40, 170, 60},   {230, 200, 40},  {130, 50, 160},
    {20, 170, 170},  {240, 130, 30},  {90, 60, 30},    {150, 200, 250},
    {200, 230, 120}, {200, 110, 160}, {110, 110, 110}, {60, 250, 150},
    {10, 40, 90},    {180, 180, 0},   {250, 60, 200},  {40, 90, 40},
};

}  // namespace

PictureFolder::PictureFolder() {
  static std::atomic<int> counter{0};
  // The process id keeps test processes running at the same time apart, and the counter keeps the
  // folders within one process apart.
  m_path =
      test_workdir() / ("pictures-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(m_path);
}

// The delegated constructor makes the folder and leaves m_first_colour at 0; the body then moves
// the start, which has to happen before the first add.
PictureFolder::PictureFolder(std::size_t first_colour) : PictureFolder() {
  m_first_colour = first_colour;
}

PictureFolder::~PictureFolder() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

// Takes the next palette colour, writes the picture and remembers the colour under its name for
// name_of and colour_of.
std::string PictureFolder::add(const std::string& name, int width, int height, int orientation) {
  // The number of names so far picks the colour: with m_first_colour 4 and two pictures present,
  // (4 + 2) % 16 gives entry 6. The palette has 16 entries, so a seventeenth name gets the first
  // one's colour again and name_of can no longer tell the two apart.
  const std::size_t index = (m_first_colour + m_colours.size()) % std::size(palette);
  const Rgb colour = palette[index];
  const bool png = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".PNG"));
  maker::PictureSpec spec =
      maker::plain_spec(width, height, png ? maker::Format::png : maker::Format::jpeg);
  spec.background = {static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                     static_cast<std::uint8_t>(colour.b)};
  spec.exif_orientation = orientation;
  if (!maker::write_picture(file(name), spec))
    throw std::runtime_error("cannot write test picture " + file(name));
  // Recorded only after the write succeeded, so the map holds no picture that could not be
  // written.
  m_colours[name] = colour;
  return file(name);
}

std::string PictureFolder::add_text(const std::string& name, const std::string& text) {
  std::ofstream(file(name)) << text;
  return file(name);
}

std::vector<std::string> PictureFolder::listing() const {
  // directory_iterator reads the folder with readdir, as the program does.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path))
    names.push_back(entry.path().filename().string());
  return names;
}

// The background is tested first, so a near-black pixel gives "" before the map is searched. Each
// palette colour has a channel of at least 20 and so is not taken for background. Where two
// colours match, the name that sorts first wins.
std::string PictureFolder::name_of(Rgb colour) const {
  if (is_window_background(colour)) return "";
  for (const auto& [name, known] : m_colours)
    if (near(colour, known, 12)) return name;
  return "?";
}

std::vector<std::string> PictureFolder::listing_order() const {
  std::vector<std::string> names = listing();
  // Files from add_text have no entry in m_colours and drop out here; listing still returns them.
  std::erase_if(names, [this](const std::string& name) { return !m_colours.contains(name); });
  return names;
}

// Counts pixels until one is not red or the position leaves the image. A start outside the image
// gives 0, and a run from x = 97 with dx = 1 in a red row 100 wide gives 3. At least one of dx and
// dy must be non-zero, or the position never moves on from a red pixel.
int marker_run(const Image& image, int x, int y, int dx, int dy) {
  int length = 0;
  while (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
         near(image.pixel(x, y), {255, 0, 0}, 40)) {
    ++length;
    x += dx;
    y += dy;
  }
  return length;
}

// A band 500 wide, centred, that ends 20 pixels above the bottom edge: on a 1920x1080 monitor at
// (0, 0) it is x 710, y 880, 500x180.
Rect notice_band(const MonitorRect& monitor) {
  return {monitor.x + monitor.width / 2 - 250, monitor.y + monitor.height - 200, 500, 180};
}

bool is_window_background(Rgb colour) {
  // The program shows pictures on black.
  return colour.r < 20 && colour.g < 20 && colour.b < 20;
}

namespace {

// The X server `options` run a program on: its own DISPLAY, else "" for the test's.
std::string display_of(const ProgramOptions& options) {
  // An entry for DISPLAY that holds no value counts the same as no entry.
  const auto display = options.env.find("DISPLAY");
  return display != options.env.end() && display->second ? *display->second : std::string();
}

}  // namespace

// The members are initialised in the order the class declares them: the X connection opens and the
// monitors are read before the program starts. The layout is not read again, so monitors() keeps
// describing the one found here.
RunningShow::RunningShow(const std::vector<std::string>& args, const ProgramOptions& options)
    : m_x(display_of(options)),
      m_monitors(m_x.monitors()),
      m_program(std::make_unique<ProgramRun>(program_path(), args, options)) {
  const bool all_open = wait_until([this] {
    // Equal counts together with a window of exactly each monitor's geometry mean one window per
    // monitor; a window still on its way to its final size keeps the wait going.
    const auto windows = monitor_windows();
    if (windows.size() != m_monitors.size()) return false;
    for (const MonitorRect& monitor : m_monitors) {
      const bool covered = std::any_of(windows.begin(), windows.end(),
                                       [&](const WindowInfo& w) { return w.geometry == monitor; });
      if (!covered) return false;
    }
    return true;
  });
  if (!all_open) {
    std::ostringstream message;
    message << "the program did not open a window on every monitor; it wrote: "
            << m_program->stderr_text();
    throw std::runtime_error(message.str());
  }
}

// The size check demands a name before the suffix, so a title made of the suffix alone is refused.
bool is_monitor_window_title(const std::string& title) {
  static const std::string suffix = " \u2013 Vitrine";
  return title == "Vitrine" || (title.size() > suffix.size() && title.ends_with(suffix));
}

std::vector<WindowInfo> RunningShow::monitor_windows(bool include_unmapped) {
  std::vector<WindowInfo> found;
  for (const WindowInfo& window : m_x.windows_of(m_program->pid(), include_unmapped))
    if (is_monitor_window_title(window.title)) found.push_back(window);
  return found;
}

std::vector<WindowInfo> RunningShow::windows_titled(const std::string& title,
                                                    bool include_unmapped) {
  std::vector<WindowInfo> found;
  for (const WindowInfo& window : m_x.windows_of(m_program->pid(), include_unmapped))
    if (window.title == title) found.push_back(window);
  return found;
}

// Picks the window that covers the monitor's centre, so it need not fill the monitor exactly, as
// the constructor demands. An index without a monitor throws std::out_of_range from at().
std::optional<WindowInfo> RunningShow::window_on(int index) {
  const MonitorRect& monitor = m_monitors.at(index);
  for (const WindowInfo& window : monitor_windows())
    if (window.geometry.contains(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2))
      return window;
  return std::nullopt;
}

Rgb RunningShow::centre_colour(int index) {
  const MonitorRect& monitor = m_monitors.at(index);
  return m_x.pixel(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2);
}

std::string RunningShow::shown_on(int index, const PictureFolder& folder) {
  return folder.name_of(centre_colour(index));
}

std::vector<std::string> RunningShow::shown(const PictureFolder& folder) {
  std::vector<std::string> names;
  for (std::size_t index = 0; index < m_monitors.size(); ++index)
    names.push_back(shown_on(static_cast<int>(index), folder));
  return names;
}

::testing::AssertionResult RunningShow::wait_for_shown(const PictureFolder& folder,
                                                       const std::vector<std::string>& expected,
                                                       std::chrono::milliseconds timeout) {
  std::vector<std::string> last;
  // The look is stored in `last` inside the condition, so the failure message shows the screen
  // that was compared last, not a newer one.
  if (wait_until([&] { return (last = shown(folder)) == expected; }, timeout))
    return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure() << "monitors show [";
  for (const std::string& name : last) result << " '" << name << "'";
  result << " ], expected [";
  for (const std::string& name : expected) result << " '" << name << "'";
  return result << " ]";
}

::testing::AssertionResult RunningShow::wait_for_change(const PictureFolder& folder,
                                                        const std::vector<std::string>& before,
                                                        const std::vector<std::string>& expected,
                                                        std::chrono::milliseconds timeout) {
  // The qualification is needed: the member of the same name hides the free function, which does
  // the work here.
  return display_test::wait_for_change([&] { return shown(folder); }, before, expected, timeout);
}

namespace {

std::string list_of_names(const std::vector<std::string>& names) {
  std::string text = "[";
  for (const std::string& name : names) text += " '" + name + "'";
  return text + " ]";
}

}  // namespace

::testing::AssertionResult wait_for_change(const std::function<std::vector<std::string>()>& look,
                                           const std::vector<std::string>& before,
                                           const std::vector<std::string>& expected,
                                           std::chrono::milliseconds timeout) {
  // Consecutive equal screens are stored once, so the failure message reads as the path the
  // monitors took.
  std::vector<std::vector<std::string>> seen;  // each screen that differed from the one before
  bool strayed = false;
  wait_until(
      [&] {
        std::vector<std::string> now = look();
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        // Each monitor is judged alone, so they may change at different moments. From [a, b] to
        // [b, c], the screen [b, b] is a valid step, but [c, b] strays because c was neither
        // before nor expected on the first monitor.
        for (std::size_t index = 0; index < now.size(); ++index) {
          const bool from = index < before.size() && now[index] == before[index];
          const bool to = index < expected.size() && now[index] == expected[index];
          if (!from && !to) strayed = true;
        }
        // A stray ends the wait at once, so a later arrival at the expected screen cannot hide it.
        return strayed || now == expected;
      },
      timeout);
  // The wait also ends on a stray or a timeout, so its own result would not tell success; the flag
  // and the last screen do.
  if (!strayed && seen.back() == expected) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << "on the way from " << list_of_names(before) << " to " << list_of_names(expected)
         << " the monitors showed";
  for (const auto& screen : seen) result << " " << list_of_names(screen);
  if (!strayed) result << " and no more";
  return result;
}

// Grabs only the middle row and the middle column, each one pixel thick, and measures the run of
// `colour` through the centre in both.
std::pair<int, int> RunningShow::size_at_centre(int index, Rgb colour) {
  const MonitorRect& monitor = m_monitors.at(index);
  const Image row = m_x.grab({monitor.x, monitor.y + monitor.height / 2, monitor.width, 1});
  const Image column = m_x.grab({monitor.x + monitor.width / 2, monitor.y, 1, monitor.height});
  const auto run = [&](int length, const std::function<Rgb(int)>& at) {
    // Both ends start at the centre and move outwards while the colour holds. For a picture 300
    // wide in a row of 800, first goes from 400 to 250 and last to 549, so the run is 549 - 250 +
    // 1 = 300.
    int first = length / 2;
    int last = length / 2;
    if (!near(at(first), colour, 12)) return 0;
    while (first > 0 && near(at(first - 1), colour, 12)) --first;
    while (last + 1 < length && near(at(last + 1), colour, 12)) ++last;
    return last - first + 1;
  };
  return {run(row.width(), [&](int i) { return row.pixel(i, 0); }),
          run(column.height(), [&](int i) { return column.pixel(0, i); })};
}

::testing::AssertionResult RunningShow::wait_for_size(int index, Rgb colour, int width, int height,
                                                      std::chrono::milliseconds timeout) {
  std::pair<int, int> last;
  const bool sized = wait_until(
      [&] {
        last = size_at_centre(index, colour);
        return std::abs(last.first - width) <= 1 && std::abs(last.second - height) <= 1;
      },
      timeout);
  if (sized) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "monitor " << index << " shows " << colour << " at " << last.first << "x" << last.second
         << ", expected " << width << "x" << height;
}

::testing::AssertionResult RunningShow::wait_for_rest(const PictureFolder& folder,
                                                      std::vector<std::string>& rest,
                                                      std::chrono::milliseconds hold,
                                                      std::chrono::milliseconds timeout) {
  rest = shown(folder);
  auto since = std::chrono::steady_clock::now();
  int changes = 0;
  const bool rested = wait_until(
      [&] {
        std::vector<std::string> now = shown(folder);
        if (now != rest) {
          rest = std::move(now);
          // Each change starts the hold afresh: with a hold of 4 s, a change seen after 1 s puts
          // the earliest success at 5 s. The timeout must therefore be longer than the hold.
          // `rest` keeps the latest screen even when the wait fails.
          since = std::chrono::steady_clock::now();
          ++changes;
        }
        return std::chrono::steady_clock::now() - since >= hold;
      },
      timeout);
  if (rested) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure()
                << "the monitors changed " << changes << " times and never kept a screen for "
                << hold.count() << " ms; last [";
  for (const std::string& name : rest) result << " '" << name << "'";
  return result << " ]";
}

double RunningShow::notice_light(int index) {
  return m_x.grab(notice_band(m_monitors.at(index))).fraction_near({255, 255, 255}, 60);
}

void RunningShow::focus_on(int index) {
  const auto window = window_on(index);
  if (!window) throw std::runtime_error("no window on monitor " + std::to_string(index));
  m_x.focus(window->id);
  // Waits for the server to report the new focus, so that the key key_on sends next goes to this
  // window.
  wait_until([&] { return m_x.focused_window() == window->id; }, std::chrono::seconds(2));
}

void RunningShow::key_on(int index, const std::string& keysym_name, unsigned modifiers) {
  focus_on(index);
  m_x.key(keysym_name, modifiers);
  m_x.sync();
}

// Writes a bus configuration into a fresh folder, starts dbus-daemon on it and returns once its
// socket exists, so that a program started afterwards finds something to connect to.
SessionBus::SessionBus() {
  static std::atomic<int> counter{0};
  // A Unix socket path may hold only about 108 bytes on Linux, so this folder's path has to stay
  // short.
  m_folder = std::filesystem::temp_directory_path() /
             ("vitrine-bus-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder left by an earlier process could hold an old socket, which
  // the wait below would take for the new bus.
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(m_folder);
  const auto config = m_folder / "bus.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path="
      << (m_folder / "socket").string()
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  // With --nofork the daemon stays the process that was started, so the destructor's signal and
  // wait reach it.
  m_daemon = std::make_unique<ProgramRun>(
      "dbus-daemon", std::vector<std::string>{"--config-file=" + config.string(), "--nofork"});
  if (!wait_until([&] { return std::filesystem::exists(m_folder / "socket"); }))
    throw std::runtime_error("the test session bus did not start: " + m_daemon->stderr_text());
}

// The daemon is stopped before its folder is removed, since its socket lies in there.
SessionBus::~SessionBus() {
  m_daemon->signal(SIGTERM);
  m_daemon->wait_exit(std::chrono::seconds(5));
  m_daemon.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

// Works on a copy, so the caller's options stay as they were; a bus address already in them is
// replaced.
ProgramOptions SessionBus::on_bus(ProgramOptions options) const {
  options.env["DBUS_SESSION_BUS_ADDRESS"] = address();
  return options;
}

// Compares the whole first word with its colon, so "VmRSS" matches "VmRSS: 1234 kB" and gives
// 1234. The field has to be numeric: one such as "State" gives 0, because a failed extraction
// stores 0.
long status_number(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    long value = -1;
    fields >> name >> value;
    if (name == field + ":") return value;
  }
  return -1;
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc made up of digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string text;
    std::getline(stat_file, text);
    // PID (COMMAND) STATE PARENT ...; the command may hold spaces and parentheses.
    const std::size_t command_end = text.rfind(')');
    // A process can end between the listing and the read; its line is then empty and it is passed
    // over.
    if (command_end == std::string::npos) continue;
    std::istringstream rest(text.substr(command_end + 1));
    char state = 0;
    pid_t process_parent = 0;
    if (rest >> state >> process_parent && process_parent == parent)
      children.push_back(std::stoi(name));
  }
  return children;
}

namespace {

// /proc/self/mountinfo writes a space, a tab, a newline and a backslash in a path as a
// backslash and three octal digits.
std::string unescape_mount_path(const std::string& text) {
  std::string path;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Decodes only when three characters follow the backslash: "\040" is octal for 32, a space.
    // The step of 3 together with the loop's own passes over all four characters.
    if (text[index] == '\\' && index + 3 < text.size()) {
      path += static_cast<char>(std::strtol(text.substr(index + 1, 3).c_str(), nullptr, 8));
      index += 3;
    } else {
      path += text[index];
    }
  }
  return path;
}

}  // namespace

std::vector<std::filesystem::path> mounts_of_type(const std::string& type_wanted) {
  std::vector<std::filesystem::path> mounts;
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, word;
    fields >> id >> parent >> device >> root >> mount_point;
    // The number of optional fields varies from line to line, so the type can only be found by
    // reading on to the lone "-".
    while (fields >> word && word != "-") {
    }
    std::string type;
    fields >> type;
    if (type == type_wanted) mounts.emplace_back(unescape_mount_path(mount_point));
  }
  return mounts;
}

// Adds the process's own user and system time; the time of its children is not in these two
// fields, so a caller has to ask for each child.
long cpu_ticks(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat_file, text)) return -1;
  // PID (COMMAND) STATE and ten more fields, then the user and the system time.
  const std::size_t command_end = text.rfind(')');
  if (command_end == std::string::npos) return -1;
  std::istringstream rest(text.substr(command_end + 1));
  std::string field;
  // Skips the state and the ten fields after it; counting from behind the last parenthesis keeps
  // this right for a command with spaces in its name.
  for (int skipped = 0; skipped < 11; ++skipped) rest >> field;
  long user = 0;
  long system = 0;
  if (!(rest >> user >> system)) return -1;
  return user + system;
}

// Throws std::filesystem::filesystem_error when the folder cannot be read, for instance because
// the process is gone, where cpu_ticks returns -1. Asked about the calling process, it also counts
// the descriptor that the listing itself holds open.
long open_files(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

// Demands exact black, stricter than is_window_background, which accepts channels up to 19. It
// samples one pixel per monitor and stops at the first that is lit.
bool all_black(RunningShow& show) {
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    if (show.centre_colour(index) != Rgb{0, 0, 0}) return false;
  return true;
}

}  // namespace vitrine::display_test
