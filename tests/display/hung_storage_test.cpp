// The show on storage that stops answering, on two monitors: the folder is shown through
// hang_fs, where a file's reads may never return, a file may read slowly and a folder's
// entries may never be found. The show goes on past all of them, answers its keys, and
// neither its helper processes nor its open files pile up. Its pictures are decoded in
// confined child processes, and a decoder that crashes or is killed is replaced while the
// show goes on. Asked to show a path on it that never answers, by a second start or on
// the bus, the show goes on with its pictures, gives the path up and takes the next one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drag.hpp"
#include "hung_mount.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// The program's processes, from /proc

std::string command_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string command;
  std::getline(comm, command);
  return command;
}

// The program's decoding processes.
std::vector<pid_t> decoders_of(pid_t program) {
  std::vector<pid_t> decoders = children_of(program);
  std::erase_if(decoders, [](pid_t child) { return command_of(child) != "vitrine-decoder"; });
  return decoders;
}

// The children of `program`, each as "PID COMMAND", for failure messages.
std::string describe_children(pid_t program) {
  std::string text = "[";
  for (const pid_t child : children_of(program))
    text += " " + std::to_string(child) + " " + command_of(child);
  return text + " ]";
}

// Whether `pid` runs under a seccomp filter that it cannot shed by running another program.
bool confined(pid_t pid) {
  return status_number(pid, "Seccomp") == 2 && status_number(pid, "NoNewPrivs") == 1;
}

// ---------------------------------------------------------------------------------------
// Watching the show

// What the show brings on screen over time. Every picture of these tests fits both
// monitors, so each new one lands on the smaller window, the portrait monitor, and the one
// before moves on to the wide monitor: a step shows as another picture on the portrait one.
class ShowWatch {
 public:
  ShowWatch(RunningShow& show, const PictureFolder& folder) : m_show(show), m_folder(folder) {
    const auto& monitors = show.monitors();
    const auto area = [](const MonitorRect& monitor) { return monitor.width * monitor.height; };
    m_portrait = static_cast<int>(
        std::min_element(monitors.begin(), monitors.end(),
                         [&](const auto& a, const auto& b) { return area(a) < area(b); }) -
        monitors.begin());
  }

  // Looks at the screen once. Moments between two pictures, and the options windows over a
  // monitor's centre, name no picture and are passed over.
  void look() {
    const std::string now = m_show.shown_on(m_portrait, m_folder);
    if (now.empty() || now == "?" || now == m_last) return;
    m_last = now;
    m_steps.emplace_back(Clock::now(), now);
  }

  // Looks every 100 ms for `duration`, or until `done` (when given) holds after a look.
  void watch(Clock::duration duration, const std::function<bool()>& done = {}) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      look();
      if (done && done()) return;
      std::this_thread::sleep_for(100ms);
    }
  }

  // Waits up to `timeout` for `more` steps after those seen so far.
  bool wait_for_steps(std::size_t more, Clock::duration timeout) {
    const std::size_t wanted = steps() + more;
    watch(timeout, [&] { return steps() >= wanted; });
    return steps() >= wanted;
  }

  std::size_t steps() const { return m_steps.size(); }
  // The picture the portrait monitor shows now, "" or "?" for none of the folder's.
  std::string now() { return m_show.shown_on(m_portrait, m_folder); }
  // The pictures the steps brought, each once.
  std::set<std::string> seen() const {
    std::set<std::string> names;
    for (const auto& step : m_steps) names.insert(step.second);
    return names;
  }
  // The longest time the screen went without a step, from the first step until now.
  std::chrono::milliseconds longest_wait() const {
    Clock::duration longest{};
    for (std::size_t index = 1; index <= m_steps.size(); ++index) {
      const auto until = index < m_steps.size() ? m_steps[index].first : Clock::now();
      longest = std::max(longest, until - m_steps[index - 1].first);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

 private:
  RunningShow& m_show;
  const PictureFolder& m_folder;
  int m_portrait = 0;
  std::string m_last;
  std::vector<std::pair<Clock::time_point, std::string>> m_steps;
};

// Pictures of 800x600, which fit both monitors, named `names`, in `folder`.
void add_small_pictures(PictureFolder& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) folder.add(name, 800, 600);
}

const std::vector<std::string> good_pictures = {"a.jpg", "b.png", "c.jpg",
                                                "d.jpg", "e.png", "f.jpg"};

// ---------------------------------------------------------------------------------------
// The storage itself

TEST(HungMount, MirrorsTheFolderAndHangsByName) {
  PictureFolder backing;
  backing.add_text("plain.txt", "plain");
  backing.add_text("slow.txt", "late");
  backing.add_text("hang.txt", "never");
  std::filesystem::create_directory(backing.path() / "stuck");
  backing.add_text("stuck/inside.txt", "unreachable");
  HungMount mount(backing.path());
  const auto run = [&](const std::string& program, const std::string& path) -> ProgramRun& {
    return mount.keep<ProgramRun>(program, Args{path});
  };

  // Listings and contents are the backing folder's.
  ProgramRun& listing = run("ls", mount.file("stuck"));
  EXPECT_EQ(listing.wait_exit(), 0);
  EXPECT_EQ(listing.stdout_text(), "inside.txt\n");
  ProgramRun& plain = run("cat", mount.file("plain.txt"));
  EXPECT_EQ(plain.wait_exit(), 0);
  EXPECT_EQ(plain.stdout_text(), "plain");

  // One read that never returns and one lookup that never returns.
  ProgramRun& hung_read = run("cat", mount.file("hang.txt"));
  ProgramRun& hung_lookup = run("stat", mount.file("stuck/inside.txt"));
  ASSERT_TRUE(wait_until([&] { return mount.hanging().size() == 2; }))
      << "the daemon reports " << mount.hanging().size() << " hanging requests";
  const std::vector<std::string> hanging = mount.hanging();
  EXPECT_EQ(std::set<std::string>(hanging.begin(), hanging.end()),
            (std::set<std::string>{"read /hang.txt", "lookup /stuck/inside.txt"}));

  // Meanwhile everything else is served, the slow file after a wait.
  const auto started = Clock::now();
  ProgramRun& slow = run("cat", mount.file("slow.txt"));
  EXPECT_EQ(slow.wait_exit(), 0);
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_EQ(slow.stdout_text(), "late");
  ProgramRun& plain_again = run("cat", mount.file("plain.txt"));
  EXPECT_EQ(plain_again.wait_exit(), 0);
  EXPECT_TRUE(hung_read.running());
  EXPECT_TRUE(hung_lookup.running());

  // Killing the daemon ends both with an error.
  mount.cut();
  EXPECT_NE(hung_read.wait_exit(), std::optional<int>(0));
  EXPECT_FALSE(hung_read.running());
  EXPECT_NE(hung_lookup.wait_exit(), std::optional<int>(0));
  EXPECT_FALSE(hung_lookup.running());
}

TEST(HungMount, TeardownEndsAReaderStillStuckOnIt) {
  PictureFolder backing;
  backing.add_text("hang.txt", "never");
  std::filesystem::path mount_point;
  pid_t reader = 0;
  {
    HungMount mount(backing.path());
    mount_point = mount.path();
    reader = mount.keep<ProgramRun>("cat", Args{mount.file("hang.txt")}).pid();
    ASSERT_TRUE(wait_until([&] { return mount.hanging().size() == 1; }));
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(reader))) << "reader left";
  EXPECT_FALSE(std::filesystem::exists(mount_point)) << "mount point left";
}

// ---------------------------------------------------------------------------------------
// The show on it

TEST(HungStorage, LongShowGoesOnPastAFileWhoseReadsNeverReturn) {
  PictureFolder folder;
  add_small_pictures(folder, good_pictures);
  add_small_pictures(folder, {"hang.jpg"});
  HungMount mount(folder.path());
  RunningShow& show = mount.keep<RunningShow>(Args{"--interval=1", mount.path().string()});
  const pid_t pid = show.program().pid();
  ShowWatch watch(show, folder);
  ASSERT_TRUE(watch.wait_for_steps(1, 10s)) << show.program().stderr_text();
  const long files_at_start = open_files(pid);

  // Whenever a read of the file starts to hang, the options windows come and go at once.
  std::size_t hanging = 0;
  int unanswered = 0;
  const auto options_answer = [&] {
    if (mount.hanging().size() == hanging) return false;
    hanging = mount.hanging().size();
    for (const std::size_t wanted : {2u, 0u}) {
      show.key_on(0, "o");
      const bool answered = wait_until(
          [&] {
            watch.look();
            return show.windows_titled("Options").size() == wanted;
          },
          2s);
      if (!answered) ++unanswered;
      EXPECT_TRUE(answered) << "O not answered within 2 s while a read hung (" << hanging
                            << " so far), after " << watch.steps() << " steps";
    }
    return false;
  };
  watch.watch(90s, options_answer);

  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  RecordProperty("steps", std::to_string(watch.steps()));
  RecordProperty("hanging_reads", std::to_string(mount.hanging().size()));
  EXPECT_GE(mount.hanging().size(), 1u) << "the show never read the file that hangs";
  EXPECT_EQ(unanswered, 0);
  const std::set<std::string> seen = watch.seen();
  EXPECT_EQ(seen, std::set<std::string>(good_pictures.begin(), good_pictures.end()));
  EXPECT_GE(watch.steps(), 20u);
  EXPECT_LE(watch.longest_wait(), 20s)
      << "the show stood still for " << watch.longest_wait().count() << " ms after "
      << watch.steps() << " steps";

  // Nothing piles up: a read that hangs is not tried again while the file stays as it is,
  // and only the process stuck on it is left besides the two decoders and their openers.
  const std::size_t hung = mount.hanging().size();
  EXPECT_LE(hung, 2u) << "the file that never answers was read again and again";
  EXPECT_LE(children_of(pid).size(), 4 + hung) << describe_children(pid);
  const long files_at_end = open_files(pid);
  EXPECT_LE(files_at_end, files_at_start + 8)
      << files_at_start << " descriptors open after the first picture, " << files_at_end
      << " at the end";
}

TEST(HungStorage, SlowFileIsShownAndAStuckFolderDoesNotStopTheShow) {
  PictureFolder folder;
  add_small_pictures(folder, {"a.jpg", "b.png", "c.jpg", "d.jpg", "e.png", "slow.jpg"});
  std::filesystem::create_directory(folder.path() / "stuck");
  add_small_pictures(folder, {"stuck/inside.jpg"});
  HungMount mount(folder.path());
  RunningShow& show =
      mount.keep<RunningShow>(Args{"--interval=1", "--recursive", mount.path().string()});
  ShowWatch watch(show, folder);

  // Until the show has looked into the stuck folder and gone twice through the six pictures
  // it can show after that.
  const auto stuck_lookup = [&] {
    const std::vector<std::string> requests = mount.hanging();
    return std::any_of(requests.begin(), requests.end(), [](const std::string& request) {
      return request.starts_with("lookup /stuck/");
    });
  };
  std::optional<std::size_t> steps_before_stuck;
  watch.watch(90s, [&] {
    if (!steps_before_stuck && stuck_lookup()) steps_before_stuck = watch.steps();
    return steps_before_stuck && watch.steps() >= *steps_before_stuck + 12 &&
           watch.seen().contains("slow.jpg");
  });

  ASSERT_TRUE(show.program().running()) << show.program().stderr_text();
  EXPECT_TRUE(watch.seen().contains("slow.jpg")) << "the slow picture was never shown";
  ASSERT_TRUE(steps_before_stuck) << "the show never looked for the picture in the stuck folder";
  EXPECT_GE(watch.steps(), *steps_before_stuck + 12)
      << "after the stuck lookup the show went only " << watch.steps() - *steps_before_stuck
      << " steps in a minute and a half";
  EXPECT_FALSE(watch.seen().contains("stuck/inside.jpg"));
}

// ---------------------------------------------------------------------------------------
// Paths that never answer

const std::string application_id = "io.github.vitrine.Vitrine";

// How the running show is asked to show another path.
struct PathRequest {
  const char* name;
  bool second_start;  // a second start of the program, else the bus action "show"
};

// Asks the show on `bus` for `path` as `request` says. A second start is kept by `mount`:
// one that reads a path on it that never answers stays in the kernel until the mount goes.
void ask_to_show(const PathRequest& request, HungMount& mount, const SessionBus& bus,
                 const std::string& path) {
  if (request.second_start) {
    mount.keep<ProgramRun>(program_path().string(), Args{path}, bus.on_bus());
    return;
  }
  ProgramRun action("gapplication", {"action", application_id, "show", "'" + path + "'"},
                    bus.on_bus());
  EXPECT_EQ(action.wait_exit(20s), std::optional<int>(0)) << action.stderr_text();
}

void PrintTo(const PathRequest& request, std::ostream* out) {
  *out << request.name;
}

class PathThatNeverAnswers : public ::testing::TestWithParam<PathRequest> {};

// The show runs on show/; a picture under a folder where nothing can be looked up is asked
// for, and again, then pictures of drop/ are dropped, then later/ is asked for. Every
// picture fits both monitors, so every step shows as another picture on the portrait
// monitor.
TEST_P(PathThatNeverAnswers, LeavesTheShowAnsweringKeysADropAndTheNextPath) {
  SessionBus bus;
  PictureFolder stuck;
  std::filesystem::create_directory(stuck.path() / "stuck");
  add_small_pictures(stuck, {"stuck/never.jpg"});
  HungMount mount(stuck.path());
  const std::string never = mount.file("stuck/never.jpg");

  PictureFolder folder;
  for (const char* sub : {"show", "drop", "later"})
    std::filesystem::create_directory(folder.path() / sub);
  add_small_pictures(folder, {"show/a.jpg", "show/b.png", "show/c.jpg", "show/d.jpg", "drop/e.jpg",
                              "drop/f.png", "later/g.jpg", "later/h.png"});
  // Only keys step: the timer's interval is an hour.
  RunningShow& show = mount.keep<RunningShow>(
      Args{"--interval=3600", (folder.path() / "show").string()}, bus.on_bus());
  ShowWatch watch(show, folder);
  ASSERT_TRUE(watch.wait_for_steps(1, 10s)) << show.program().stderr_text();

  ask_to_show(GetParam(), mount, bus, never);
  ASSERT_TRUE(wait_until([&] { return !mount.hanging().empty(); }, 20s))
      << "nothing looked the path up";
  const std::string given_up = "Failed to load image from new pixbuf respect exif func: " + never;
  const auto space_steps = [&](const std::string& when) {
    show.key_on(0, "space");
    const bool stepped = watch.wait_for_steps(1, 5s);
    EXPECT_TRUE(stepped) << "Space did not step the show " << when << "; it shows " << watch.now();
    return stepped;
  };
  // Space steps through the pictures shown before until the path is given up, with a
  // warning, after as long as a picture that does not answer is waited for.
  const auto asked_until = Clock::now() + 40s;
  int presses = 0;
  while (show.program().stderr_text().find(given_up) == std::string::npos &&
         Clock::now() < asked_until) {
    if (!space_steps("while the path was looked up")) break;
    ++presses;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_NE(show.program().stderr_text().find(given_up), std::string::npos)
      << show.program().stderr_text();
  EXPECT_GE(presses, 3);
  space_steps("after the path was given up");
  EXPECT_TRUE(watch.now().starts_with("show/")) << watch.now();

  // Asked for again, the path is looked up anew and hangs again; a drop meanwhile is
  // shown at once and wins over it, and Space steps through what was dropped.
  ask_to_show(GetParam(), mount, bus, never);
  const std::vector<std::string> dropped = {file_uri(folder.file("drop/e.jpg")),
                                            file_uri(folder.file("drop/f.png"))};
  drag_onto(show, 0, dropped, [&] {
    EXPECT_TRUE(wait_until([&] { return watch.now() == "drop/e.jpg"; }))
        << "the drop was not shown; the screen shows " << watch.now();
  });
  watch.look();
  space_steps("after the drop");
  EXPECT_EQ(watch.now(), "drop/f.png");

  // The next path asked for is shown.
  ask_to_show(GetParam(), mount, bus, (folder.path() / "later").string());
  EXPECT_TRUE(wait_until([&] { return watch.now().starts_with("later/"); }, 20s))
      << "the later folder was not shown; the screen shows " << watch.now();
  watch.look();
  space_steps("in the later folder");
  EXPECT_TRUE(watch.now().starts_with("later/")) << watch.now();

  ASSERT_TRUE(show.program().running());
  const std::string said = show.program().stderr_text();
  EXPECT_EQ(said.find("No images found"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Requests, PathThatNeverAnswers,
                         ::testing::Values(PathRequest{"SecondStart", true},
                                           PathRequest{"BusShow", false}),
                         [](const ::testing::TestParamInfo<PathRequest>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// The decoding processes

class DecoderChildren : public ::testing::TestWithParam<int> {};

TEST_P(DecoderChildren, AreConfinedAndReplacedWhenKilledWhileTheShowGoesOn) {
  const int signal_number = GetParam();
  PictureFolder folder;
  add_small_pictures(folder, good_pictures);
  HungMount mount(folder.path());
  RunningShow& show = mount.keep<RunningShow>(Args{"--interval=1", mount.path().string()});
  const pid_t pid = show.program().pid();
  ShowWatch watch(show, folder);
  ASSERT_TRUE(watch.wait_for_steps(1, 10s)) << show.program().stderr_text();

  std::vector<pid_t> pool;
  ASSERT_TRUE(wait_until([&] { return (pool = decoders_of(pid)).size() == 2; }))
      << "children of the program: " << describe_children(pid);
  for (const pid_t decoder : pool) EXPECT_TRUE(confined(decoder)) << "decoder " << decoder;

  // Twice: the pool killed while the show runs, and the replacements killed in turn.
  for (int round = 0; round < 2; ++round) {
    for (const pid_t decoder : pool) kill(decoder, signal_number);
    ASSERT_TRUE(watch.wait_for_steps(5, 30s))
        << "round " << round << ": " << watch.steps() << " steps in all, children "
        << describe_children(pid);
    // The killed ones are gone, reaped, and two new ones run confined in their place, each
    // beside the helper that opens its files.
    const std::vector<pid_t> killed = pool;
    const bool replaced = wait_until([&] {
      pool = decoders_of(pid);
      const bool fresh = std::none_of(pool.begin(), pool.end(), [&](pid_t decoder) {
        return std::find(killed.begin(), killed.end(), decoder) != killed.end();
      });
      return fresh && pool.size() == 2 && children_of(pid).size() == 4;
    });
    ASSERT_TRUE(replaced) << "round " << round << ": children " << describe_children(pid);
    for (const pid_t decoder : pool) EXPECT_TRUE(confined(decoder)) << "decoder " << decoder;
  }
  EXPECT_TRUE(show.program().running()) << show.program().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Signals, DecoderChildren, ::testing::Values(SIGSEGV, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGSEGV ? "Crashed" : "Killed");
                         });

}  // namespace
}  // namespace vitrine::display_test
