// Xlib, XTest and RandR behind the display tests' helpers, plus the child-process handling
// that runs the program and the server script.
#include "x_support.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

// Gives display tests a way to look at an X screen, send it input and run programs against it. An
// XConnection must exist first: it checks for XTEST and installs the process-wide handler that
// records errors in g_x_error, which ErrorTrap then clears and reads. Window searches go through
// window_info, screenshots through grab into an Image, and input calls end with a sync so the
// server has taken them before the test goes on. ProbeWindow borrows a connection and polls its
// event queue with wait_until, as ProgramRun does for its child's exit. set_layout changes
// monitors by running the server script as a ProgramRun.
extern char** environ;

namespace vitrine::display_test {

// The code below hands these types straight to Xlib without casts, so they must be exactly Xlib's
// own; a mismatch stops the build here.
static_assert(std::is_same_v<WindowId, Window>);
static_assert(std::is_same_v<KeySymbol, KeySym>);
static_assert(std::is_same_v<_XDisplay, Display>);

namespace {

// ---------------------------------------------------------------------------------------
// X errors

// The last X error code the handler saw; 0 when none since it was cleared.
int g_x_error = 0;

// Xlib calls this while it reads from the server, possibly long after the failing request was
// issued. A later error overwrites an earlier one, and Xlib ignores the return value.
int record_x_error(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

// Catches the X errors of a few requests: windows of another client may vanish at any time,
// and Xlib's default handler would end the test program.
class ErrorTrap {
 public:
  // Requests are buffered and their errors arrive late. The first sync flushes out errors of
  // earlier requests, and only then is the code cleared, so they are not blamed on this trap.
  // Traps share g_x_error, so they must not overlap: an inner one would erase what an outer one
  // had caught.
  explicit ErrorTrap(Display* display) : m_display(display) {
    XSync(m_display, False);
    g_x_error = 0;
  }
  // Syncing before clearing makes errors of requests still under way arrive now, not in the next
  // piece of code that looks at the code.
  ~ErrorTrap() {
    XSync(m_display, False);
    g_x_error = 0;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether any request since construction failed; waits for the server to answer.
  bool failed() const {
    XSync(m_display, False);
    return g_x_error != 0;
  }

 private:
  Display* m_display;  // outlives the trap
};

// ---------------------------------------------------------------------------------------
// Window properties

template <typename T>
struct XFreeDeleter {
  void operator()(T* p) const {
    if (p) XFree(p);
  }
};
// Memory handed out by Xlib has to go back through XFree, not delete.
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter<T>>;

// The raw value of `property` on `window`, or nullopt when unset or of another type.
std::optional<std::string> read_property(Display* display, Window window, Atom property,
                                         Atom type) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  // The length counts 32-bit units, so at most 65536 * 4 = 262144 bytes are read.
  const int status = XGetWindowProperty(display, window, property, 0, 1 << 16, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &raw);
  // Takes ownership before the checks, so that the early return frees the buffer too.
  XPtr<unsigned char> data(raw);
  // For an unset property the actual type comes back as None; for one of another type, the real
  // type comes back without data. Both differ from the type asked for.
  if (status != Success || actual_type != type || !data) return std::nullopt;
  // Format 32 values come as longs in memory, whatever their size on the wire.
  const std::size_t unit = actual_format == 32 ? sizeof(long) : actual_format / 8;
  // With 8-byte longs, one format 32 value gives 8 bytes, while a format 8 string of 5 characters
  // gives 5.
  return std::string(reinterpret_cast<const char*>(data.get()), count * unit);
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME. WM_NAME is read twice because
// read_property accepts just one type per call and clients store it as STRING or as UTF8_STRING. A
// window with none of these has an empty title.
std::string window_title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto name =
          read_property(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8)) {
    return *name;
  }
  if (auto name = read_property(display, window, XA_WM_NAME, XA_STRING)) return *name;
  if (auto name = read_property(display, window, XA_WM_NAME, utf8)) return *name;
  return {};
}

// Relies on the client having set _NET_WM_PID itself; 0 means that it did not, or that the value
// is too short.
pid_t window_pid(Display* display, Window window) {
  const auto value =
      read_property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
  if (!value || value->size() < sizeof(long)) return 0;
  long pid = 0;
  // The string's bytes need not be aligned for a long, so they are copied instead of read through
  // a cast pointer.
  std::memcpy(&pid, value->data(), sizeof pid);
  return static_cast<pid_t>(pid);
}

// ---------------------------------------------------------------------------------------
// Screenshots

int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A channel of `value` under `mask`, scaled to 8 bits.
std::uint8_t channel(unsigned long value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = mask_shift(mask);
  const unsigned long max = mask >> shift;
  // With mask 0xf800 the shift is 11 and max is 31, so the value 0x8000 becomes 16 * 255 / 31 =
  // 131 and a full channel becomes 255. Eight-bit channels come out unchanged. The zero mask has
  // to be turned away above, since max would be 0 here.
  return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / max);
}

// The CRC-32 that PNG chunks carry, one table lookup per byte. The inversion on entry undoes the
// one on exit, so passing an earlier result as `crc` continues it over more bytes.
std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (const unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 2560 becomes 00 00 0a 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND chunk thus
// has length 0 but still a CRC over its four letters. `type` must hold at least four characters.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, crc32(body));
}

// A zlib stream of `raw` in stored (uncompressed) deflate blocks: a debugging picture needs
// no compression, and this needs no library.
std::string zlib_stored(const std::string& raw) {
  // The zlib header. Read as one big-endian number it must be a multiple of 31: 0x7801 = 30721 =
  // 31 * 991.
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // Runs at least once, so that empty input still yields the final block a deflate stream must end
  // with. 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1.
  do {
    // A stored block has a 16-bit length field, hence the limit.
    const std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + size == raw.size();
    out.push_back(last ? 1 : 0);
    // The length goes low byte first, followed by its complement as a check: 4465 = 0x1171 is
    // written as 71 11 8e ee.
    out.push_back(static_cast<char>(size & 0xff));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(~size & 0xff));
    out.push_back(static_cast<char>((~size >> 8) & 0xff));
    out.append(raw, at, size);
    at += size;
  } while (at < raw.size());
  // Adler-32 over the uncompressed bytes. Reducing at each step keeps both sums below 65521, so
  // they fit in 16 bits each. A single byte 97 gives a = 98 and b = 98, stored as 0x00620062, high
  // byte first unlike the block lengths.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, (b << 16) | a);
  return out;
}

// ---------------------------------------------------------------------------------------
// Processes and paths

std::filesystem::path from_environment_or(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}

std::string display_name() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) throw std::runtime_error("DISPLAY is not set");
  return display;
}

// A file that cannot be opened reads as empty text, with no error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `program` itself when it names a path, else its first match on $PATH.
std::filesystem::path resolve_program(const std::filesystem::path& program) {
  if (program.native().find('/') != std::string::npos) return program;
  // This is the test's own PATH, even when the child is given another one. The search happens in
  // the parent because execve does none, and so that a missing program is an ordinary exception
  // before any fork.
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(path, folder, ':')) {
    // An empty PATH entry stands for the current directory, as in a shell.
    const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("no program " + program.string() + " on PATH");
}

// The child's environment: the test's, the defaults for a program under test, then `changes`.
std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  // nullopt marks a variable to leave out. Keying by name makes later assignments replace earlier
  // ones, so the child sees each name at most once.
  std::map<std::string, std::optional<std::string>> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // There is no bus at this path, which keeps the program from talking to the session bus of
  // whoever runs the tests.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent-vitrine-bus";
  env["GDK_BACKEND"] = "x11";
  // Together with GDK_BACKEND this keeps a GTK program on the X server under test, even when the
  // tests are started from a Wayland session.
  env["WAYLAND_DISPLAY"] = std::nullopt;
  // Keeps GTK's sizes equal to screen pixels, whatever scale the tester's desktop uses.
  env["GDK_SCALE"] = "1";
  env["NO_AT_BRIDGE"] = "1";
  // Adds to inherited options instead of replacing them: "abort_on_error=1" becomes
  // "abort_on_error=1:detect_leaks=0". An explicit detect_leaks setting is left as it is.
  auto& asan = env["ASAN_OPTIONS"];
  if (!asan || asan->empty()) {
    asan = "detect_leaks=0";
  } else if (asan->find("detect_leaks") == std::string::npos) {
    *asan += ":detect_leaks=0";
  }
  // Applied last, so a test can override or remove even the defaults above.
  for (const auto& [name, value] : changes) env[name] = value;

  std::vector<std::string> result;
  for (const auto& [name, value] : env) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// Builds the null-terminated array that execve takes. The pointers lead into the strings' own
// buffers, so `strings` must outlive the result and stay unmodified.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Hands errno to the parent through its report pipe and ends the child; only
// async-signal-safe calls, since it runs between fork and exec.
[[noreturn]] void child_fail(int report_fd) {
  // Saved first, because write may change errno.
  const int error = errno;
  [[maybe_unused]] const auto written = write(report_fd, &error, sizeof error);
  // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers, both of which the child
  // inherited from the test program.
  _exit(127);
}

}  // namespace

// -----------------------------------------------------------------------------------------
// Layouts and paths

std::string to_string(const Rect& rect) {
  // X geometry notation, as in "2560x1440+0+0"; set_layout passes the same text to the server
  // script.
  return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
         std::to_string(rect.x) + "+" + std::to_string(rect.y);
}

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << to_string(rect);
}

// A landscape monitor at the origin and a portrait one to its right, together spanning 3640x1920.
// The portrait one is taller, so the area below the first belongs to no monitor.
std::vector<MonitorRect> default_layout() {
  return {{0, 0, 2560, 1440}, {2560, 0, 1080, 1920}};
}

// Three monitors of 1920x1080 start at x = 0, 1920 and 3840. A count of zero or less gives an
// empty row, which set_layout rejects.
std::vector<MonitorRect> row_of_monitors(int count, int width, int height) {
  std::vector<MonitorRect> row;
  for (int i = 0; i < count; ++i) row.push_back({i * width, 0, width, height});
  return row;
}

// Checks the whole layout before starting the script, so a bad entry leaves the monitors as they
// were.
void set_layout(const std::vector<MonitorRect>& monitors) {
  // Emptiness must be ruled out first: min_element would return end(), which is dereferenced
  // below.
  if (monitors.empty() || monitors.size() > 16) {
    throw std::invalid_argument("a layout has 1 to 16 monitors");
  }
  const auto left = std::min_element(monitors.begin(), monitors.end(),
                                     [](const Rect& a, const Rect& b) { return a.x < b.x; });
  const auto top = std::min_element(monitors.begin(), monitors.end(),
                                    [](const Rect& a, const Rect& b) { return a.y < b.y; });
  // The leftmost and the topmost monitor may be different ones; the layout as a whole has to touch
  // both axes.
  if (left->x != 0 || top->y != 0) {
    throw std::invalid_argument("a layout must reach x = 0 and y = 0; xrandr would shift it");
  }
  std::vector<std::string> args = {"layout", display_name()};
  for (const auto& monitor : monitors) {
    if (monitor.width <= 0 || monitor.height <= 0 || monitor.x < 0 || monitor.y < 0) {
      throw std::invalid_argument("not a monitor: " + to_string(monitor));
    }
    args.push_back(to_string(monitor));
  }
  ProgramRun script(xserver_script(), args);
  const auto status = script.wait_exit(std::chrono::seconds(60));
  // After a timeout the status is nullopt, which also differs from 0, so a script that hangs
  // counts as failed. The destructor of `script` then kills it.
  if (status != 0) {
    throw std::runtime_error("xserver.sh layout failed: " + script.stderr_text() +
                             script.stdout_text());
  }
}

LayoutRestorer::~LayoutRestorer() {
  try {
    set_layout(default_layout());
  } catch (const std::exception&) {
    // A destructor must not throw; the next test's layout check will notice.
  }
}

std::filesystem::path program_path() {
  return from_environment_or("VITRINE_PROGRAM", VITRINE_PROGRAM_PATH);
}

std::filesystem::path test_workdir() {
  const auto folder = from_environment_or("VITRINE_TEST_WORKDIR", VITRINE_TEST_WORKDIR_PATH);
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path xserver_script() {
  return from_environment_or("VITRINE_XSERVER_SCRIPT", VITRINE_XSERVER_SCRIPT_PATH);
}

// -----------------------------------------------------------------------------------------
// Colours and images

std::string to_string(Rgb colour) {
  // Seven characters such as "#ff8000" and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

std::ostream& operator<<(std::ostream& out, Rgb colour) {
  return out << to_string(colour);
}

// Compares channel by channel, not by overall distance: (10, 20, 30) and (12, 20, 33) are not near
// with tolerance 2, because blue differs by 3.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

Image::Image(int width, int height, std::vector<Rgb> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)) {
  // Checks the member, since the parameter has been moved from by now. Both sizes are widened
  // before multiplying, so that a large image cannot overflow int.
  if (width < 0 || height < 0 ||
      m_pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("image size does not match its pixels");
  }
}

Rgb Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
    throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside a " + std::to_string(m_width) + "x" +
                            std::to_string(m_height) + " image");
  }
  // Pixels are stored row by row from the top left.
  return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

double Image::fraction_near(Rgb colour, int tolerance) const {
  // Avoids dividing by zero; an image without pixels has no share of any colour.
  if (m_pixels.empty()) return 0;
  const auto count = std::count_if(m_pixels.begin(), m_pixels.end(),
                                   [&](Rgb p) { return near(p, colour, tolerance); });
  return static_cast<double>(count) / static_cast<double>(m_pixels.size());
}

Rgb Image::mean() const {
  if (m_pixels.empty()) return {};
  std::uint64_t r = 0, g = 0, b = 0;
  for (const Rgb p : m_pixels) {
    r += p.r;
    g += p.g;
    b += p.b;
  }
  const std::uint64_t n = m_pixels.size();
  // Adding half of n rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
  // The result cannot exceed 255, as for 3 white pixels (765 + 1) / 3 = 255.
  return {static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
          static_cast<std::uint8_t>((b + n / 2) / n)};
}

void Image::save_png(const std::filesystem::path& path) const {
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(m_width));
  put_u32(header, static_cast<std::uint32_t>(m_height));
  // The length is given because the text contains zero bytes, at the first of which the string
  // would otherwise end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace

  std::string raw;
  // One filter byte and three colour bytes per pixel in each row: 2x3 pixels take 3 * (1 + 6) = 21
  // bytes.
  raw.reserve(static_cast<std::size_t>(m_height) * (1 + 3 * static_cast<std::size_t>(m_width)));
  for (int y = 0; y < m_height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < m_width; ++x) {
      const Rgb p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
      raw.push_back(static_cast<char>(p.r));
      raw.push_back(static_cast<char>(p.g));
      raw.push_back(static_cast<char>(p.b));
    }
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib_stored(raw));
  put_chunk(png, "IEND", "");

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes what is still buffered, so a failure such as a full disk shows up in the check
  // that follows.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// -----------------------------------------------------------------------------------------
// The X connection

XConnection::XConnection(const std::string& name) {
  const std::string display = name.empty() ? display_name() : name;
  m_display = XOpenDisplay(display.c_str());
  if (!m_display) throw std::runtime_error("cannot open X display " + display);
  // Applies to the whole process, not just this connection. From here on an X error outside an
  // ErrorTrap is recorded without ending the program.
  XSetErrorHandler(record_x_error);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor)) {
    // The destructor does not run when the constructor throws, so the display is closed by hand.
    XCloseDisplay(m_display);
    throw std::runtime_error("the X server on " + display + " lacks the XTEST extension");
  }
}

XConnection::~XConnection() {
  XCloseDisplay(m_display);
}

WindowId XConnection::root() const {
  return DefaultRootWindow(m_display);
}

// Asks the server afresh on each call, so the size follows a change of layout.
Rect XConnection::root_rect() const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(m_display, root(), &attributes);
  return {0, 0, attributes.width, attributes.height};
}

std::vector<MonitorRect> XConnection::monitors() const {
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo* info = XRRGetMonitors(m_display, root(), True, &count);
  std::vector<MonitorRect> result;
  for (int i = 0; i < count; ++i) {
    result.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  }
  if (info) XRRFreeMonitors(info);
  return result;
}

// Lists the direct children of the root, in the server's stacking order from bottom to top, which
// find_window relies on. Windows that vanish between the listing and their own query are left out.
std::vector<WindowInfo> XConnection::top_level_windows() const {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<WindowInfo> result;
  if (!XQueryTree(m_display, root(), &root_return, &parent, &children, &count)) return result;
  XPtr<Window> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    if (auto info = window_info(children[i])) result.push_back(std::move(*info));
  }
  return result;
}

// Matches on the pid that windows claim for themselves, so a window without _NET_WM_PID is found
// only under pid 0.
std::vector<WindowInfo> XConnection::windows_of(pid_t pid, bool include_unmapped) const {
  std::vector<WindowInfo> result;
  for (auto& info : top_level_windows()) {
    if (info.pid == pid && (include_unmapped || info.viewable)) result.push_back(std::move(info));
  }
  return result;
}

std::optional<WindowInfo> XConnection::find_window(const std::string& title,
                                                   bool include_unmapped) const {
  auto windows = top_level_windows();
  // Walks from the top of the stack down, so of several windows with the same title the topmost
  // one wins.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (it->title == title && (include_unmapped || it->viewable)) return std::move(*it);
  }
  return std::nullopt;
}

std::optional<WindowInfo> XConnection::window_info(WindowId window) const {
  ErrorTrap trap(m_display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(m_display, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent; translating the window's own corner (0,
  // 0) gives it in root coordinates.
  XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
  WindowInfo info;
  info.id = window;
  info.title = window_title(m_display, window);
  info.pid = window_pid(m_display, window);
  info.viewable = attributes.map_state == IsViewable;
  info.override_redirect = attributes.override_redirect;
  info.geometry = {x, y, attributes.width, attributes.height};
  // Checked after the last request, so a window destroyed halfway yields nothing instead of a
  // half-filled record.
  if (trap.failed()) return std::nullopt;
  return info;
}

Image XConnection::grab(const Rect& area) const {
  const Rect screen = root_rect();
  // The server refuses to read beyond the screen, so such an area is reported here with its
  // numbers.
  if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
      area.x + area.width > screen.width || area.y + area.height > screen.height) {
    throw std::invalid_argument("cannot grab " + to_string(area) + " of a " +
                                std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                                " screen");
  }
  // Reading from the root includes the windows lying on top of it, so this is the picture as seen
  // on the screen.
  XImage* image =
      XGetImage(m_display, root(), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed for " + to_string(area));
  // XDestroyImage is a macro, so it needs a wrapper to serve as a deleter.
  const auto destroy = [](XImage* p) { XDestroyImage(p); };
  std::unique_ptr<XImage, decltype(destroy)> owned(image, destroy);

  std::vector<Rgb> pixels(static_cast<std::size_t>(area.width) * area.height);
  // The usual 32-bit layout is read directly from memory, sparing a function call per pixel; other
  // depths go through XGetPixel.
  const bool packed = image->bits_per_pixel == 32;
  for (int y = 0; y < area.height; ++y) {
    // Rows may be padded, so they are stepped by bytes_per_line, not by width.
    const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                      std::size_t(y) * image->bytes_per_line;
    for (int x = 0; x < area.width; ++x) {
      unsigned long value = 0;
      if (packed) {
        const unsigned char* p = row + 4 * x;
        // With LSBFirst the bytes 33 22 11 00 make 0x00112233. The top byte is widened before its
        // shift, because 128 or more shifted by 24 would not fit in an int.
        value = image->byte_order == LSBFirst
                    ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24
                    : p[3] | p[2] << 8 | p[1] << 16 | static_cast<unsigned long>(p[0]) << 24;
      } else {
        value = XGetPixel(image, x, y);
      }
      pixels[std::size_t(y) * area.width + x] = {channel(value, image->red_mask),
                                                 channel(value, image->green_mask),
                                                 channel(value, image->blue_mask)};
    }
  }
  return Image(area.width, area.height, std::move(pixels));
}

Image XConnection::grab() const {
  return grab(root_rect());
}

Rgb XConnection::pixel(int x, int y) const {
  return grab({x, y, 1, 1}).pixel(0, 0);
}

bool XConnection::focus(WindowId window) const {
  const auto info = window_info(window);
  // Focusing a window that is not viewable is an X error, so that case is sorted out first. The
  // trap below covers a window that goes away in between.
  if (!info || !info->viewable) return false;
  ErrorTrap trap(m_display);
  XRaiseWindow(m_display, window);
  XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
  return !trap.failed();
}

// May also be None or PointerRoot, which are special values and not windows.
WindowId XConnection::focused_window() const {
  Window window = 0;
  int revert = 0;
  XGetInputFocus(m_display, &window, &revert);
  return window;
}

void XConnection::key(KeySymbol keysym, unsigned modifiers) const {
  const KeyCode code = XKeysymToKeycode(m_display, keysym);
  if (code == 0) {
    const char* name = XKeysymToString(keysym);
    throw std::invalid_argument(std::string("no key produces the keysym ") +
                                (name ? name : std::to_string(keysym)));
  }
  // If the keysym sits only on the shifted level of its key, Shift is added: on a US layout "A"
  // shares a key with "a" and needs it, while "a" leaves the modifiers alone.
  if (XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym &&
      XkbKeycodeToKeysym(m_display, code, 0, 1) == keysym) {
    modifiers |= shift;
  }
  std::vector<KeyCode> held;
  if (modifiers & control) held.push_back(XKeysymToKeycode(m_display, XK_Control_L));
  if (modifiers & shift) held.push_back(XKeysymToKeycode(m_display, XK_Shift_L));
  if (modifiers & alt) held.push_back(XKeysymToKeycode(m_display, XK_Alt_L));
  // Modifiers go down before the key and come up after it in reverse order, as with real typing.
  // Left down, they would affect later input on the whole server.
  for (const KeyCode modifier : held) XTestFakeKeyEvent(m_display, modifier, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
  }
  // Means that the server has processed the events, not that the receiving program has reacted;
  // tests still have to wait for that.
  sync();
}

void XConnection::key(const std::string& keysym_name, unsigned modifiers) const {
  const KeySym keysym = XStringToKeysym(keysym_name.c_str());
  if (keysym == NoSymbol) throw std::invalid_argument("no keysym is called " + keysym_name);
  key(keysym, modifiers);
}

void XConnection::move_pointer(int x, int y) const {
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
  sync();
}

bool XConnection::pointer_cursor_blank() const {
  // The extension answers only a client that has told it which version it speaks.
  int event_base = 0, error_base = 0, major = 4, minor = 0;
  if (!XFixesQueryExtension(m_display, &event_base, &error_base) ||
      !XFixesQueryVersion(m_display, &major, &minor))
    throw std::runtime_error("the X server has no XFIXES extension");
  // Right after the monitors change, the server may have no cursor to show for a moment.
  XFixesCursorImage* image = XFixesGetCursorImage(m_display);
  // Tries up to 40 more times, 50 ms apart, so about 2 seconds in all.
  for (int tries = 0; !image && tries < 40; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    image = XFixesGetCursorImage(m_display);
  }
  if (!image) throw std::runtime_error("the X server gives no cursor image");
  bool blank = true;
  // The cursor is blank when the alpha byte, bits 24 to 31, is 0 in each pixel; the first visible
  // pixel ends the search.
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  // Each pixel is ARGB in an unsigned long.
  for (std::size_t index = 0; index < count && blank; ++index)
    if ((image->pixels[index] >> 24) & 0xff) blank = false;
  XFree(image);
  return blank;
}

std::pair<int, int> XConnection::pointer_position() const {
  Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(m_display, root(), &root_return, &child, &root_x, &root_y, &x, &y, &mask);
  return {root_x, root_y};
}

// The server keeps the button down until release_button is called, so pointer moves in between act
// as a drag.
void XConnection::press_button(unsigned button) const {
  XTestFakeButtonEvent(m_display, button, True, CurrentTime);
  sync();
}

void XConnection::release_button(unsigned button) const {
  XTestFakeButtonEvent(m_display, button, False, CurrentTime);
  sync();
}

void XConnection::click(unsigned button) const {
  press_button(button);
  release_button(button);
}

void XConnection::click_at(int x, int y, unsigned button) const {
  move_pointer(x, y);
  click(button);
}

void XConnection::scroll(int steps) const {
  // X reports the wheel as buttons, 4 for up and 5 for down, with one click per notch. scroll(-3)
  // clicks button 4 three times, and 0 does nothing.
  const unsigned button = steps < 0 ? 4 : 5;
  for (int i = 0; i < std::abs(steps); ++i) click(button);
}

// Asks the window to close in the way a window manager does; the program decides what happens, and
// may stay open.
void XConnection::close_window(WindowId window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Absorbs the error if the window has just gone. Its destructor also syncs, so the message has
  // reached the server on return.
  ErrorTrap trap(m_display);
  // An empty event mask sends the message to the client that created the window.
  XSendEvent(m_display, window, False, NoEventMask, &event);
}

void XConnection::sync() const {
  XSync(m_display, False);
}

// -----------------------------------------------------------------------------------------
// Probe windows

ProbeWindow::ProbeWindow(XConnection& connection, const Rect& area, Rgb colour,
                         const std::string& title)
    : m_connection(connection) {
  if (area.width <= 0 || area.height <= 0) {
    throw std::invalid_argument("empty probe window " + to_string(area));
  }
  Display* display = m_connection.get();
  // The server's only visual is 24-bit TrueColor, 0xRRGGBB.
  const unsigned long pixel = static_cast<unsigned long>(colour.r) << 16 |
                              static_cast<unsigned long>(colour.g) << 8 | colour.b;
  m_window = XCreateSimpleWindow(display, m_connection.root(), area.x, area.y,
                                 static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(area.height), 0, 0, pixel);
  XStoreName(display, m_window, title.c_str());
  // A long, because Xlib takes format 32 data as longs. With this property set, windows_of can
  // find the probe by the test's own pid.
  const long pid = getpid();
  XChangeProperty(display, m_window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, m_window, &delete_window, 1);
  // Without this selection no key or button press would reach the queue that next_key_press and
  // next_button_press read. Client messages come without being selected.
  XSelectInput(display, m_window, KeyPressMask | ButtonPressMask);
  XMapRaised(display, m_window);
  // On return the server has handled the map request, so a test can focus or grab the window next.
  m_connection.sync();
}

ProbeWindow::~ProbeWindow() {
  XDestroyWindow(m_connection.get(), m_window);
  m_connection.sync();
}

void ProbeWindow::unmap() {
  XUnmapWindow(m_connection.get(), m_window);
  m_connection.sync();
}

namespace {

// The next event of `type` for `window`, waiting up to `timeout`.
std::optional<XEvent> next_event(Display* display, Window window, int type,
                                 std::chrono::milliseconds timeout) {
  XEvent event{};
  // Polls instead of blocking in Xlib, which has no timeout. A matching event is taken off the
  // queue; others stay there for later calls.
  const bool got =
      wait_until([&] { return XCheckTypedWindowEvent(display, window, type, &event) == True; },
                 timeout, std::chrono::milliseconds(10));
  return got ? std::optional<XEvent>(event) : std::nullopt;
}

// Takes Mod1 as Alt, the usual mapping. Other state bits, such as Caps Lock or held buttons, are
// dropped.
unsigned modifier_flags(unsigned state) {
  return (state & ShiftMask ? shift : 0u) | (state & ControlMask ? control : 0u) |
         (state & Mod1Mask ? alt : 0u);
}

}  // namespace

std::optional<ProbeWindow::ReceivedKey> ProbeWindow::next_key_press(
    std::chrono::milliseconds timeout) {
  // One deadline for the whole call, so skipping modifier presses does not restart the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped to zero once time is up; next_event still looks at the queue then, so an event
    // already there is not missed.
    auto event = next_event(m_connection.get(), m_window, KeyPress,
                            std::max(left, std::chrono::milliseconds(0)));
    if (!event) return std::nullopt;
    char text[16] = {};
    KeySym keysym = NoSymbol;
    XLookupString(&event->xkey, text, sizeof text, &keysym, nullptr);
    // Sending Shift+A arrives as two presses. The one of Shift itself is skipped, and the next is
    // returned as XK_A with the shift flag.
    if (!IsModifierKey(keysym)) {
      return ProbeWindow::ReceivedKey{keysym, modifier_flags(event->xkey.state)};
    }
  }
}

std::optional<ProbeWindow::ReceivedClick> ProbeWindow::next_button_press(
    std::chrono::milliseconds timeout) {
  const auto event = next_event(m_connection.get(), m_window, ButtonPress, timeout);
  if (!event) return std::nullopt;
  // The position is relative to the probe window, not to the screen.
  return ProbeWindow::ReceivedClick{event->xbutton.button, event->xbutton.x, event->xbutton.y};
}

bool ProbeWindow::next_delete_request(std::chrono::milliseconds timeout) {
  Display* display = m_connection.get();
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  return wait_until(
      [&] {
        XEvent event{};
        // Drains the queue until a delete request turns up; other client messages met on the way
        // are discarded.
        while (XCheckTypedWindowEvent(display, m_window, ClientMessage, &event)) {
          if (event.xclient.message_type == protocols &&
              static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
            return true;
          }
        }
        return false;
      },
      timeout, std::chrono::milliseconds(10));
}

// -----------------------------------------------------------------------------------------
// Waiting

bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (predicate()) return true;
    // A last look, in case the condition came true since the check above. The predicate therefore
    // runs at least once even with a zero timeout, and must bear being called repeatedly.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(interval);
  }
}

// -----------------------------------------------------------------------------------------
// Child programs

ProgramRun::ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
  // Everything the child needs is prepared before fork: after it, only system calls.
  std::vector<std::string> argv_strings = options.run_through;
  // A wrapper in run_through comes first and is what gets executed: {"wrap", "-q"} with program
  // "app" and argument "x" runs "wrap -q app x". Without one, the program itself is the first
  // word.
  argv_strings.push_back(program.string());
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  const std::filesystem::path executable = resolve_program(argv_strings.front());
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);
  const std::string working_dir = options.working_dir.string();

  std::string folder_template =
      (std::filesystem::temp_directory_path() / "vitrine-run-XXXXXX").string();
  // mkdtemp replaces the X's in place, so each run gets a folder of its own.
  if (!mkdtemp(folder_template.data())) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  m_output_dir = folder_template;
  const std::string stdout_path = (m_output_dir / "stdout.txt").string();
  const std::string stderr_path = (m_output_dir / "stderr.txt").string();
  const pid_t parent = getpid();

  int report[2];
  // Close-on-exec turns this pipe into a start signal: a successful execve closes the child's end
  // and the parent reads end of file, while a failure sends errno through it first.
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    std::filesystem::remove_all(m_output_dir);
    throw std::system_error(error, std::generic_category(), "pipe2");
  }
  m_pid = fork();
  if (m_pid < 0) {
    // Saved because the cleanup calls may change errno.
    const int error = errno;
    close(report[0]);
    close(report[1]);
    std::filesystem::remove_all(m_output_dir);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (m_pid == 0) {
    close(report[0]);
    // Die with the test program, so that a test killed on timeout leaves nothing behind.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) child_fail(report[1]);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) child_fail(report[1]);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_fail(report[1]);
    for (const int fd : {in, out, err}) {
      // A descriptor from 0 to 2 is itself a standard stream and has to stay open.
      if (fd > 2) close(fd);
    }
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) child_fail(report[1]);
    execve(executable.c_str(), argv.data(), envp.data());
    // Reached only if execve failed, since on success it does not return.
    child_fail(report[1]);
  }
  // The parent's own copy must go first, or the read below would never see end of file.
  close(report[1]);
  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    // The child is already on its way out, so this wait is short and leaves no zombie. The folder
    // is removed here because the destructor does not run for an object whose constructor throws.
    reap(true);
    std::filesystem::remove_all(m_output_dir);
    throw std::system_error(child_errno, std::generic_category(),
                            "cannot start " + executable.string());
  }
}

ProgramRun::~ProgramRun() {
  // The child has to be gone before its folder is removed, as it may still be writing there.
  kill();
  std::error_code ignored;
  std::filesystem::remove_all(m_output_dir, ignored);
}

void ProgramRun::reap(bool block) {
  // The pid may belong to another process once the child has been collected, so it must not be
  // waited for again.
  if (m_status) return;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(m_pid, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Without blocking, waitpid returns 0 while the child is still running; the status then stays
  // unset.
  if (done != m_pid) return;
  // Follows the shell's convention: exit code 3 stays 3, and death by SIGKILL, signal 9, becomes
  // 137.
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Also collects the exit status once the child has ended, so the other methods call it before they
// rely on m_status or the pid.
bool ProgramRun::running() {
  reap(false);
  return !m_status;
}

// Returns nullopt on timeout and leaves the child running; the caller may wait again or call kill.
std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { return !running(); }, timeout, std::chrono::milliseconds(10));
  return m_status;
}

void ProgramRun::signal(int signal) {
  // An ended but uncollected child still holds its pid, so checking first keeps the signal from
  // reaching an unrelated process that took over the number.
  if (running()) ::kill(m_pid, signal);
}

void ProgramRun::kill() {
  if (!running()) return;
  ::kill(m_pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so waiting without a timeout is acceptable here.
  reap(true);
}

// While the child runs, this gives what it has written so far. The file goes away with this
// object, so the text must be read before then.
std::string ProgramRun::stdout_text() const {
  return read_file(m_output_dir / "stdout.txt");
}

std::string ProgramRun::stderr_text() const {
  return read_file(m_output_dir / "stderr.txt");
}

}  // namespace vitrine::display_test
