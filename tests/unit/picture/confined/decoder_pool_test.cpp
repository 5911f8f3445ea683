// Decoding in helper processes: the same pictures as decoding in the program, and a
// helper that hangs, dies or talks nonsense costs one picture, never the pool.
#include "picture/confined/decoder_pool.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "picture/confined/decoder_protocol.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture_maker.hpp"
#include "pixels.hpp"
#include "picture/confined/confinement.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

DecoderPool::Settings helper_settings(std::chrono::milliseconds give_up = 10s) {
  DecoderPool::Settings settings;
  settings.helper = VITRINE_DECODER_PATH;
  settings.give_up_after = give_up;
  return settings;
}

const IdentityCheck decode_always = [](const FileIdentity&) { return std::optional<LoadResult>(); };

ShownSizes sizes(std::vector<ShownSize> wanted) {
  return [wanted](Size) { return wanted; };
}

// A line of /proc/PID/status, such as "Seccomp:\t2".
std::string status_line(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return line;
  return {};
}

// Whether `pid` has ended (a zombie, or gone) within two seconds.
bool wait_until_ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

struct Fixture {
  const char* name;
  maker::PictureSpec spec;
  std::vector<ShownSize> shown;
};

class HelperDecodes : public ::testing::TestWithParam<Fixture> {};

// Held pixels and every copy are those the program makes itself, pixel for pixel, and they
// come back read-only.
TEST_P(HelperDecodes, AsTheProgramDoes) {
  TempFolder folder;
  const Fixture& fixture = GetParam();
  const std::string path = folder.file(fixture.name);
  ASSERT_TRUE(maker::write_picture(path, fixture.spec));
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings());
  ASSERT_TRUE(pool);
  const DecodeAttempt attempt =
      pool->decode(path, sizes(fixture.shown), FormatSet::standard(), decode_always);
  const LoadResult here = decode_file(path, sizes(fixture.shown));
  ASSERT_TRUE(attempt.result) << failure_name(attempt.result.failure);
  ASSERT_TRUE(here);
  EXPECT_TRUE(attempt.decoded);
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  ASSERT_TRUE(attempt.identity);
  EXPECT_EQ(attempt.identity->inode, status.st_ino);

  const auto& helped = dynamic_cast<const ImagePicture&>(*attempt.result.picture);
  const auto& own = dynamic_cast<const ImagePicture&>(*here.picture);
  EXPECT_EQ(helped.size(), own.size());
  EXPECT_EQ(max_difference(helped.display_image().get(), own.display_image().get()), 0);
  EXPECT_TRUE(image_read_only(helped.display_image()));
  EXPECT_EQ(helped.taken_date(), own.taken_date());
  ASSERT_EQ(helped.copies().size(), own.copies().size());
  for (std::size_t i = 0; i < own.copies().size(); ++i) {
    EXPECT_TRUE(helped.copies()[i].shown == own.copies()[i].shown);
    EXPECT_EQ(max_difference(helped.copies()[i].image.get(), own.copies()[i].image.get()), 0);
  }
  // A copy made later from the held pixels leaves them as they are.
  const PictureRef later = helped.shown_as(
      ShownSize(Size{37, 23}, ColourProfile::from_icc(maker::rgb_icc_profile(1.8))));
  ASSERT_TRUE(later);
}

maker::PictureSpec turned_jpeg() {
  maker::PictureSpec spec = maker::plain_spec(1200, 800);
  spec.exif_orientation = 6;
  return spec;
}

maker::PictureSpec dated_jpeg() {
  maker::PictureSpec spec = maker::plain_spec(600, 400);
  spec.exif = maker::exif_date_block("2023:08:09 07:06:05");
  return spec;
}

maker::PictureSpec translucent_png() {
  maker::PictureSpec spec = maker::plain_spec(640, 480, maker::Format::png);
  spec.png_colour = maker::PngColour::rgba;
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, HelperDecodes,
    ::testing::Values(
        Fixture{"whole.jpg", maker::plain_spec(300, 200), {}},
        Fixture{"turned.jpg", turned_jpeg(), {ShownSize(400, 600), ShownSize(200, 300)}},
        Fixture{"dated.jpg", dated_jpeg(), {ShownSize(300, 200)}},
        Fixture{"alpha.png", translucent_png(), {ShownSize(320, 240)}},
        Fixture{"monitor_colours.jpg",
                maker::plain_spec(800, 600),
                {ShownSize(Size{400, 300}, ColourProfile::from_icc(maker::rgb_icc_profile(1.8)))}}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

TEST(DecoderPool, FailuresComeBackByTheirReasonAndTheHelperStays) {
  TempFolder folder;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings());
  ASSERT_TRUE(pool);
  const struct {
    std::string path;
    LoadFailure failure;
  } cases[] = {
      {folder.file("missing.jpg"), LoadFailure::missing},
      {folder.touch("text.jpg", "no picture here"), LoadFailure::not_a_picture},
      {folder.path(), LoadFailure::unreadable},
      {folder.touch("cut.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)),
       LoadFailure::decoder_error},
  };
  const std::vector<pid_t> before = pool->idle_helpers();
  for (const auto& each : cases) {
    const DecodeAttempt attempt = pool->decode(each.path, {}, FormatSet::standard(), decode_always);
    EXPECT_FALSE(attempt.result) << each.path;
    EXPECT_EQ(attempt.result.failure, each.failure) << each.path;
    EXPECT_FALSE(attempt.overran);
  }
  std::vector<pid_t> after = pool->idle_helpers();
  std::sort(after.begin(), after.end());
  std::vector<pid_t> sorted_before = before;
  std::sort(sorted_before.begin(), sorted_before.end());
  EXPECT_EQ(after, sorted_before);
}

TEST(DecoderPool, AnAnswerAtTheIdentityStopsTheDecoding) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings());
  ASSERT_TRUE(pool);
  std::optional<FileIdentity> seen;
  const DecodeAttempt answered =
      pool->decode(path, {}, FormatSet::standard(),
                   [&](const FileIdentity& identity) -> std::optional<LoadResult> {
                     seen = identity;
                     return LoadResult::failed(LoadFailure::timed_out);
                   });
  EXPECT_EQ(answered.result.failure, LoadFailure::timed_out);
  EXPECT_FALSE(answered.decoded);
  EXPECT_FALSE(answered.overran);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen, file_identity(path));
  // The helper that was stopped serves the next picture.
  EXPECT_TRUE(pool->decode(path, {}, FormatSet::standard(), decode_always).result);
}

// Whether `pid` maps image memory the program gave it, that is, decodes a picture now.
bool maps_image_memory(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("vitrine-pixels") != std::string::npos) return true;
  return false;
}

// The helper among `pids` that is decoding a picture now, once one is; -1 after 5 s.
pid_t busy_helper(const std::vector<pid_t>& pids) {
  for (int i = 0; i < 5000; ++i) {
    for (pid_t pid : pids)
      if (maps_image_memory(pid)) return pid;
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

// A helper stopped while it waits for work is replaced before it is given any: the picture
// costs no wait.
TEST(DecoderPool, AStoppedHelperIsReplacedBeforeUse) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings(60s));
  ASSERT_TRUE(pool);
  const std::vector<pid_t> before = pool->idle_helpers();
  const std::vector<pid_t> openers = pool->idle_openers();
  ASSERT_EQ(before.size(), 2u);
  ::kill(before.front(), SIGSTOP);
  ::kill(openers.back(), SIGSTOP);
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const DecodeAttempt attempt = pool->decode(path, {}, FormatSet::standard(), decode_always);
    EXPECT_TRUE(attempt.result) << failure_name(attempt.result.failure);
    EXPECT_FALSE(attempt.overran);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
  for (pid_t pid : pool->idle_helpers())
    EXPECT_EQ(std::count(before.begin(), before.end(), pid), 0);
  for (pid_t pid : before) EXPECT_TRUE(wait_until_ended(pid));
}

// A helper that stops answering mid-picture is killed once the time allowed is over, and
// the picture is tried once more in a fresh helper: a helper's fault is not the file's. One
// that dies mid-picture is dropped and its picture fails. Either way a fresh helper takes
// the place, and the next picture is decoded.
TEST(DecoderPool, AHelperThatHangsOrDiesMidPictureIsReplaced) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  // Large enough that its decoding lasts a while, even without sanitizers.
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(4000, 3000)));
  const struct {
    int signal;  // sent to the busy helper; SIGSTOP leaves it hanging
    bool shown;
    LoadFailure failure;
  } cases[] = {
      {SIGSTOP, true, LoadFailure::decoder_error},
      {SIGKILL, false, LoadFailure::decoder_crashed},
      {SIGSEGV, false, LoadFailure::decoder_crashed},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(strsignal(each.signal));
    const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings(4s));
    ASSERT_TRUE(pool);
    const std::vector<pid_t> before = pool->idle_helpers();
    ASSERT_EQ(before.size(), 2u);
    std::optional<DecodeAttempt> attempt;
    std::thread asking(
        [&] { attempt = pool->decode(path, {}, FormatSet::standard(), decode_always); });
    const pid_t busy = busy_helper(before);
    ASSERT_GT(busy, 0);
    ::kill(busy, each.signal);
    asking.join();
    ASSERT_TRUE(attempt);
    EXPECT_EQ(static_cast<bool>(attempt->result), each.shown)
        << failure_name(attempt->result.failure);
    if (!each.shown) {
      EXPECT_EQ(attempt->result.failure, each.failure);
    }
    EXPECT_FALSE(attempt->overran);
    EXPECT_TRUE(wait_until_ended(busy));
    const DecodeAttempt next =
        pool->decode(path, sizes({ShownSize(400, 300)}), FormatSet::standard(), decode_always);
    EXPECT_TRUE(next.result) << failure_name(next.result.failure);
    for (pid_t pid : pool->idle_helpers()) EXPECT_NE(pid, busy);
  }
}

TEST(DecoderPool, HelpersAreConfined) {
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(helper_settings());
  ASSERT_TRUE(pool);
  for (pid_t pid : pool->idle_helpers()) {
    // A helper confines itself as soon as it starts, before it reads any request.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (status_line(pid, "Seccomp") != "Seccomp:\t2" && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(status_line(pid, "NoNewPrivs"), "NoNewPrivs:\t1");
    EXPECT_EQ(status_line(pid, "Seccomp"), "Seccomp:\t2");
  }
  for (const ForbiddenCall call :
       {ForbiddenCall::execute, ForbiddenCall::open_socket, ForbiddenCall::trace}) {
    const DecoderPool::ProbeEnd end = pool->probe_forbidden_call(static_cast<int>(call));
    EXPECT_TRUE(end.ended) << static_cast<int>(call);
    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, SIGSYS);
  }
}

}  // namespace
}  // namespace vitrine::testing

namespace vitrine::testing {
namespace {

// A helper played by the test: its replies, one after the other, to one picture's
// conversation, each sent once the program has spoken.
struct ScriptedReply {
  ReplyKind kind;
  std::vector<std::uint8_t> body;
};

DecodeAttempt converse_with_script(const std::vector<ScriptedReply>& script) {
  std::optional<std::pair<UniqueFd, UniqueFd>> ends = socket_pair();
  EXPECT_TRUE(ends);
  Channel program(std::move(ends->first));
  std::thread helper([&script, channel = Channel(std::move(ends->second))]() mutable {
    for (const ScriptedReply& reply : script) {
      // Each reply answers a request; the program's requests are read and dropped.
      if (!channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 5s)) return;
      channel.send(static_cast<std::uint8_t>(reply.kind), reply.body);
    }
    channel.receive(max_message_bytes, std::chrono::steady_clock::now() + 1s);
  });
  const ShownSizes shown = [](Size) { return std::vector<ShownSize>{ShownSize(64, 48)}; };
  const UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  DecodeAttempt attempt = decode_with_helper(program, file.get(), shown, FormatSet::all(),
                                             std::chrono::steady_clock::now() + 3s);
  program = Channel();
  helper.join();
  return attempt;
}

DoneReply done_with(Size upright, std::uint32_t held, std::vector<DoneReply::Copy> copies) {
  DoneReply done;
  done.upright = upright;
  done.held = held;
  done.copies = std::move(copies);
  return done;
}

// A reply must fit what the helper was given and asked for; one that does not is refused
// as a crashed decoder, never shown.
TEST(HelperReplies, ArePicturesOnlyWhenTheyFitWhatWasAskedFor) {
  const ScriptedReply header{ReplyKind::header, encode_size({64, 48})};
  const ScriptedReply image{ReplyKind::need_image,
                            encode_image_request({{64, 48}, Opacity::opaque})};
  const ScriptedReply small{ReplyKind::need_image, encode_image_request({{8, 6}, Opacity::opaque})};
  const struct {
    const char* what;
    std::vector<ScriptedReply> script;
    bool shown;
  } cases[] = {
      {"a good picture",
       {header, image, {ReplyKind::done, encode_done(done_with({64, 48}, 1, {{0, 1}}))}},
       true},
      {"memory it was never given",
       {header, image, {ReplyKind::done, encode_done(done_with({64, 48}, 2, {{0, 2}}))}},
       false},
      {"a copy of a size not asked for",
       {header, image, small, {ReplyKind::done, encode_done(done_with({64, 48}, 1, {{0, 2}}))}},
       false},
      {"a size index beyond those asked for",
       {header, image, {ReplyKind::done, encode_done(done_with({64, 48}, 1, {{5, 1}}))}},
       false},
      {"held pixels larger than the picture",
       {header, image, {ReplyKind::done, encode_done(done_with({32, 24}, 1, {}))}},
       false},
      {"a second header", {header, header}, false},
      {"done before the header",
       {{ReplyKind::done, encode_done(done_with({64, 48}, 1, {}))}},
       false},
      {"a kind no helper sends", {{static_cast<ReplyKind>(99), {}}}, false},
      {"an open file where none belongs",
       {{ReplyKind::opened, encode_identity({1, 2, 3, 4})}},
       false},
      {"silence after the header", {header}, false},
  };
  for (const auto& each : cases) {
    const DecodeAttempt attempt = converse_with_script(each.script);
    EXPECT_EQ(static_cast<bool>(attempt.result), each.shown) << each.what;
    if (!each.shown) {
      EXPECT_EQ(attempt.result.failure, LoadFailure::decoder_crashed) << each.what;
    }
  }
}

}  // namespace
}  // namespace vitrine::testing
