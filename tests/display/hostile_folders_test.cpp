// Folders a recursive show must not be led out of, and folders that fill all at once: the
// show shows only what lies inside the folder it was given, whatever its links point at,
// at the start and as the folder changes; and a hundred thousand pictures arriving never
// keep its event loop from answering.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

// After the test headers: Xlib's macros must not reach them.
#include <X11/Xlib.h>

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The names `folder` knows that the monitors showed while `done` did not hold, looked at
// every 50 ms, for at most `timeout`; "" (no picture) is left out.
std::set<std::string> names_shown(RunningShow& show, const PictureFolder& folder,
                                  const std::function<bool(const std::set<std::string>&)>& done,
                                  std::chrono::milliseconds timeout) {
  std::set<std::string> seen;
  const auto end = Clock::now() + timeout;
  while (!done(seen) && Clock::now() < end) {
    for (const std::string& name : show.shown(folder))
      if (!name.empty()) seen.insert(name);
    std::this_thread::sleep_for(50ms);
  }
  return seen;
}

// Whether any monitor shows `name` from `folder`.
bool showing(RunningShow& show, const PictureFolder& folder, const std::string& name) {
  for (const std::string& shown : show.shown(folder))
    if (shown == name) return true;
  return false;
}

std::set<std::string> names_shown_for(RunningShow& show, const PictureFolder& folder,
                                      std::chrono::milliseconds time) {
  return names_shown(
      show, folder, [](const std::set<std::string>&) { return false; }, time);
}

TEST(HostileFolders, ARecursiveShowNeverLeavesItsFolder) {
  // The folder shown stands beside pictures it must not reach.
  PictureFolder outer;
  fs::create_directories(outer.path() / "shown/sub");
  fs::create_directories(outer.path() / "elsewhere");
  outer.add("outside.jpg", 640, 480);
  outer.add("elsewhere/far.jpg", 640, 480);
  outer.add("shown/a.jpg", 640, 480);
  outer.add("shown/sub/b.png", 640, 480);
  const fs::path shown = outer.path() / "shown";
  // Links up, round and out, relative and absolute, to folders and to files; the last two
  // lead inside and count.
  fs::create_directory_symlink("..", shown / "up");
  fs::create_directory_symlink(".", shown / "loop");
  fs::create_directory_symlink("/usr/share", shown / "abs");
  fs::create_directory_symlink("../../elsewhere", shown / "sub/escape");
  fs::create_symlink("/etc/passwd", shown / "passwd.jpg");
  fs::create_symlink("../outside.jpg", shown / "outside-link.jpg");
  fs::create_symlink(outer.file("elsewhere/far.jpg"), shown / "far.jpg");
  fs::create_symlink("nowhere.jpg", shown / "dangling.jpg");
  fs::create_directory_symlink(shown / "sub", shown / "abs-in");
  fs::create_symlink("../a.jpg", shown / "sub/a-again.jpg");

  const std::set<std::string> inside = {"shown/a.jpg", "shown/sub/b.png"};
  RunningShow show({"--recursive", "--order=name", "--interval=0.2", shown.string()});
  // Three pictures a round (a.jpg twice), on two monitors; a few rounds more show nothing
  // else.
  std::set<std::string> first = names_shown(
      show, outer, [&](const std::set<std::string>& names) { return names == inside; }, 10s);
  first.merge(names_shown_for(show, outer, 2s));
  EXPECT_EQ(first, inside);

  // A folder moved in with links of its own, and links made where the show already reads.
  fs::create_directories(outer.path() / "staging/later");
  const std::string later = "staging/later/c.jpg";
  outer.add(later, 640, 480);
  fs::create_directory_symlink("../..", outer.path() / "staging/later/top");
  fs::create_directory_symlink("..", outer.path() / "staging/later/back");
  fs::create_symlink("../../outside.jpg", outer.path() / "staging/later/out.jpg");
  fs::rename(outer.path() / "staging/later", shown / "later");
  fs::create_directory_symlink("..", shown / "up-again");
  fs::create_directory_symlink("/usr/share", shown / "abs-again");
  fs::create_symlink("../../outside.jpg", shown / "sub/late-out.jpg");
  fs::create_symlink(outer.file("elsewhere/far.jpg"), shown / "late-far.jpg");
  fs::create_directory(shown / "new");
  fs::create_directory_symlink("../..", shown / "new/up-two");
  fs::create_symlink("/etc/passwd", shown / "new/passwd.png");

  std::set<std::string> seen = names_shown(
      show, outer, [&](const std::set<std::string>& names) { return names.contains(later); }, 10s);
  EXPECT_TRUE(seen.contains(later)) << "the picture moved in was never shown";
  seen.merge(names_shown_for(show, outer, 3s));
  EXPECT_EQ(seen, (std::set<std::string>{"shown/a.jpg", "shown/sub/b.png", later}));
  // A file outside that was read would have failed to load, and said so.
  EXPECT_EQ(show.program().stderr_text(), "");
}

// How long the program's event loop takes to answer, asked the way a window manager asks
// whether a program still runs: a _NET_WM_PING sent to one of its windows, which GTK's
// loop sends back to the root window as soon as it reads it.
class LoopProbe {
 public:
  explicit LoopProbe(WindowId window) : m_window(window) {
    Display* display = m_x.get();
    XSelectInput(display, m_x.root(), SubstructureNotifyMask);
    m_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_ping = XInternAtom(display, "_NET_WM_PING", False);
  }

  // Pings once; the time the answer took, none within `timeout`.
  std::optional<Clock::duration> ping(std::chrono::milliseconds timeout) {
    Display* display = m_x.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_ping);
    event.xclient.data.l[1] = ++m_number;
    event.xclient.data.l[2] = static_cast<long>(m_window);
    const Clock::time_point sent = Clock::now();
    XSendEvent(display, m_window, False, NoEventMask, &event);
    XFlush(display);
    const Clock::time_point end = sent + timeout;
    while (Clock::now() < end) {
      while (XPending(display)) {
        XEvent answer;
        XNextEvent(display, &answer);
        if (answer.type == ClientMessage && answer.xclient.message_type == m_protocols &&
            static_cast<Atom>(answer.xclient.data.l[0]) == m_ping &&
            answer.xclient.data.l[1] == m_number)
          return Clock::now() - sent;
      }
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      poll(&wait, 1, 5);
    }
    return std::nullopt;
  }

 private:
  XConnection m_x;
  WindowId m_window;
  Atom m_protocols = 0;
  Atom m_ping = 0;
  long m_number = 0;
};

TEST(HostileFolders, AHundredThousandArrivalsNeverHoldTheEventLoop) {
  constexpr int half = 50'000;
  PictureFolder folder;
  folder.add("a.jpg", 640, 480);
  // The arrivals: hard links to one small picture, half of them in a folder that is moved
  // in whole, the other half moved in one by one, as fast as the file system takes them.
  // A file takes fewer links than a hundred thousand, so each half has a file of its own.
  PictureFolder staging(3);
  const std::string card = staging.add("card.jpg", 320, 240);
  fs::copy_file(card, staging.file("card-copy.jpg"));
  fs::create_directory(staging.path() / "bulk");
  fs::create_directory(staging.path() / "single");
  std::vector<std::string> singles;
  for (int number = 0; number < half; ++number) {
    const std::string name = "card-" + std::to_string(100'000 + number) + ".jpg";
    fs::create_hard_link(card, staging.path() / "bulk" / name);
    fs::create_hard_link(staging.file("card-copy.jpg"), staging.path() / "single" / name);
    singles.push_back(name);
  }

  RunningShow show({"--recursive", "--order=name", "--interval=600", folder.path().string()});
  ASSERT_TRUE(wait_until([&] { return showing(show, folder, "a.jpg"); }));
  const std::optional<WindowInfo> window = show.window_on(0);
  ASSERT_TRUE(window);

  std::atomic<bool> probing = true;
  Clock::duration longest{};
  int pings = 0;
  int slow_pings = 0;
  bool unanswered = false;
  std::thread prober([&] {
    LoopProbe probe(window->id);
    while (probing) {
      const std::optional<Clock::duration> answer = probe.ping(60s);
      if (!answer) {
        unanswered = true;
        return;
      }
      longest = std::max(longest, *answer);
      ++pings;
      if (*answer > 16ms) ++slow_pings;
      std::this_thread::sleep_for(5ms);
    }
  });
  const Clock::time_point start = Clock::now();
  fs::rename(staging.path() / "bulk", folder.path() / "bulk");
  for (const std::string& name : singles)
    fs::rename(staging.path() / "single" / name, folder.path() / name);
  const auto burst = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // The watch takes them all in within moments; checking each one's header and joining it
  // to the list takes longer, and goes on while the loop is probed a few seconds more.
  std::this_thread::sleep_for(8s);
  probing = false;
  prober.join();
  const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  RecordProperty("arrivals_ms", std::to_string(burst.count()));
  RecordProperty("pings", std::to_string(pings));
  RecordProperty("pings_over_a_frame", std::to_string(slow_pings));
  RecordProperty("slowest_answer_ms", std::to_string(longest_ms.count()));
  EXPECT_FALSE(unanswered) << "the event loop did not answer for a minute";
  // A frame is 16 ms; the bound leaves room for a loaded machine running the sanitizers.
  EXPECT_LT(longest_ms, 250ms) << "the event loop stood still for " << longest_ms.count() << " ms";

  // They join the list in name order: one step back from the first picture is an arrival.
  show.key_on(0, "Left");
  EXPECT_TRUE(wait_until([&] { return showing(show, staging, "card.jpg"); }, 10s));
  EXPECT_EQ(show.program().stderr_text(), "");
}

}  // namespace
}  // namespace vitrine::display_test
