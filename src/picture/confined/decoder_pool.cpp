#include "picture/confined/decoder_pool.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "picture/codecs/decode_limits.hpp"
#include "picture/confined/decoder_protocol.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/pixels/image_picture.hpp"
#include "support/guarded.hpp"
#include "picture/confined/helper_process.hpp"
#include "picture/codecs/plain_decoding.hpp"
#include "picture/confined/program_decoding.hpp"
#include "support/printable.hpp"

#ifndef VITRINE_HELPERS_FROM_BINDIR
#define VITRINE_HELPERS_FROM_BINDIR "../libexec/vitrine"
#endif

namespace vitrine {

namespace {

using Clock = std::chrono::steady_clock;

// The most bytes of image memory one picture may ask for: the decoded pixels, their turned
// copy and the scaled copies.
constexpr std::size_t max_request_pixel_bytes = 3 * max_pixel_bytes;

// One helper process with its channel, once its announcement is read.
struct Process {
  HelperProcess process;
  bool ready = false;
  // Its end was reaped: its pid may already be another process's, never to be signalled.
  bool reaped = false;
};

// A decoding helper and the opening helper that opens its files, used by one picture at a
// time.
struct Helper {
  Process decoder;
  Process opener;
  bool all_formats = false;  // it reads every format, not only JPEG and PNG
  std::size_t served = 0;
};

// Image memory made for one picture, by number.
struct MadeImage {
  UniqueFd memory;
  Size size;
  Opacity opacity;
  std::size_t bytes = 0;
};

// How a conversation ended for the helper.
enum class HelperFate { keep, drop, kill };

struct Conversation {
  DecodeAttempt attempt;
  HelperFate fate = HelperFate::keep;
  // It took too long while a helper sat in a file system call: the storage's fault.
  bool storage_stuck = false;
};

Conversation ended(LoadFailure why, HelperFate fate, Conversation so_far = {}) {
  so_far.attempt.result = LoadResult::failed(why);
  so_far.fate = fate;
  return so_far;
}

// What a broken conversation costs: the helper, and the picture as timed out or crashed.
Conversation broken(ChannelError error, Conversation so_far = {}) {
  if (error == ChannelError::timed_out) {
    so_far.attempt.overran = true;
    return ended(LoadFailure::timed_out, HelperFate::kill, std::move(so_far));
  }
  return ended(LoadFailure::decoder_crashed, HelperFate::kill, std::move(so_far));
}

bool is(const ChannelMessage& message, ReplyKind kind) {
  return message.kind == static_cast<std::uint8_t>(kind);
}

// The image in `made`, sealed against the helper and mapped read-only; null when it cannot
// be sealed (the helper still maps it) or is not the size it was made.
DisplayImage map_sealed(MadeImage& made) {
  if (!seal_shared_pixels(made.memory.get())) return nullptr;
  const std::optional<std::size_t> size = shared_size(made.memory.get());
  if (!size || *size != made.bytes) return nullptr;
  void* pixels =
      ::mmap(nullptr, made.bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, made.memory.get(), 0);
  if (pixels == MAP_FAILED) return nullptr;
  const std::size_t bytes = made.bytes;
  return wrap_display_image(
      static_cast<unsigned char*>(pixels), made.size, made.opacity, image_stride(made.size.width),
      [pixels, bytes] { ::munmap(pixels, bytes); }, Writes::refused);
}

// The picture the helper says it made, from the memory it was given; none when the reply
// does not fit what was asked for.
PictureRef assemble(const DoneReply& done, std::map<std::uint32_t, MadeImage>& images,
                    const std::vector<ShownSize>& asked) {
  const auto held = images.find(done.held);
  if (held == images.end() || held->second.size.width > done.upright.width ||
      held->second.size.height > done.upright.height) {
    return nullptr;
  }
  DisplayImage pixels = map_sealed(held->second);
  if (!pixels) return nullptr;
  std::vector<ImagePicture::Copy> copies;
  for (const DoneReply::Copy& copy : done.copies) {
    const auto image = images.find(copy.image);
    if (image == images.end() || copy.size_index >= asked.size() ||
        image->second.size != asked[copy.size_index].size) {
      return nullptr;
    }
    DisplayImage mapped = copy.image == done.held ? pixels : map_sealed(image->second);
    if (!mapped) return nullptr;
    copies.push_back({asked[copy.size_index], std::move(mapped)});
  }
  return std::make_shared<ImagePicture>(done.upright, std::move(pixels), std::move(copies),
                                        ColourProfile::from_icc(done.profile), done.taken_date);
}

// The sizes asked for, as the helper reads them.
SizesRequest sizes_request(const std::vector<ShownSize>& asked) {
  SizesRequest request;
  std::vector<const ColourProfile*> sent;
  for (const ShownSize& shown : asked) {
    int index = -1;
    if (shown.profile && !shown.profile->is_srgb()) {
      const auto found = std::find_if(sent.begin(), sent.end(), [&](const ColourProfile* each) {
        return each->key() == shown.profile->key();
      });
      index = static_cast<int>(found - sent.begin());
      if (found == sent.end()) {
        sent.push_back(shown.profile.get());
        request.profiles.push_back(shown.profile->icc());
      }
    }
    request.sizes.push_back({shown.size, index});
  }
  return request;
}

// The file at `path`, opened by the opening helper at the other end of `channel`: its
// identity and descriptor, or how the conversation ended.
struct Opened {
  FileIdentity identity;
  UniqueFd file;
};
Expected<Opened, Conversation> open_with(Channel& channel, const std::string& path,
                                         Clock::time_point deadline) {
  if (!channel.send(static_cast<std::uint8_t>(RequestKind::open), encode_open(path), {}, deadline))
    return broken(ChannelError::closed);
  Expected<ChannelMessage, ChannelError> message = channel.receive(max_message_bytes, deadline);
  if (!message) return broken(message.error());
  if (is(*message, ReplyKind::failed) && message->fds.empty()) {
    const std::optional<LoadFailure> why = decode_failure(message->body);
    if (!why) return broken(ChannelError::malformed);
    return ended(*why, HelperFate::keep);
  }
  const std::optional<FileIdentity> identity =
      is(*message, ReplyKind::opened) && message->fds.size() == 1 ? decode_identity(message->body)
                                                                  : std::nullopt;
  if (!identity) return broken(ChannelError::malformed);
  return Opened{*identity, std::move(message->fds.front())};
}

// One picture decoded from `file` by the decoding helper at the other end of `channel`,
// every wait bounded by `deadline`.
Conversation decode_with(Channel& channel, int file, const ShownSizes& shown, FormatSet formats,
                         Clock::time_point deadline, Conversation conversation = {}) {
  const auto send = [&](RequestKind kind, const std::vector<std::uint8_t>& body,
                        std::span<const int> fds = {}) {
    return channel.send(static_cast<std::uint8_t>(kind), body, fds, deadline);
  };
  if (!send(RequestKind::decode, encode_formats(formats), std::span<const int>(&file, 1)))
    return broken(ChannelError::closed, std::move(conversation));

  std::vector<ShownSize> asked;
  bool sizes_sent = false;
  std::map<std::uint32_t, MadeImage> images;
  std::size_t image_bytes_made = 0;
  for (;;) {
    Expected<ChannelMessage, ChannelError> message = channel.receive(max_message_bytes, deadline);
    if (!message) return broken(message.error(), std::move(conversation));
    if (!message->fds.empty()) return broken(ChannelError::malformed, std::move(conversation));
    switch (static_cast<ReplyKind>(message->kind)) {
      case ReplyKind::header: {
        const std::optional<Size> upright = decode_size(message->body);
        if (!upright || sizes_sent) return broken(ChannelError::malformed, std::move(conversation));
        if (shown) asked = shown(*upright);
        std::erase_if(asked, [](const ShownSize& each) {
          return each.size.width < 1 || each.size.height < 1 ||
                 each.size.width > max_picture_side || each.size.height > max_picture_side;
        });
        sizes_sent = true;
        if (!send(RequestKind::sizes, encode_sizes(sizes_request(asked))))
          return broken(ChannelError::timed_out, std::move(conversation));
        break;
      }
      case ReplyKind::need_image: {
        const std::optional<ImageRequest> wanted = decode_image_request(message->body);
        if (!wanted) return broken(ChannelError::malformed, std::move(conversation));
        const std::size_t bytes =
            std::size_t(image_stride(wanted->size.width)) * std::size_t(wanted->size.height);
        UniqueFd memory;
        if (bytes <= max_pixel_bytes && image_bytes_made + bytes <= max_request_pixel_bytes)
          memory = make_shared_pixels(bytes);
        if (!memory) {
          if (!send(RequestKind::no_image, {}))
            return broken(ChannelError::timed_out, std::move(conversation));
          break;
        }
        image_bytes_made += bytes;
        const auto id = static_cast<std::uint32_t>(images.size() + 1);
        const int fd = memory.get();
        images.emplace(id, MadeImage{std::move(memory), wanted->size, wanted->opacity, bytes});
        if (!send(RequestKind::image, encode_image_id(id), std::span<const int>(&fd, 1)))
          return broken(ChannelError::timed_out, std::move(conversation));
        break;
      }
      case ReplyKind::failed: {
        const std::optional<LoadFailure> why = decode_failure(message->body);
        if (!why) return broken(ChannelError::malformed, std::move(conversation));
        return ended(*why, HelperFate::keep, std::move(conversation));
      }
      case ReplyKind::done: {
        const std::optional<DoneReply> done = decode_done(message->body);
        PictureRef picture = done ? assemble(*done, images, asked) : nullptr;
        if (!picture) return broken(ChannelError::malformed, std::move(conversation));
        conversation.attempt.result = LoadResult::of(std::move(picture));
        conversation.attempt.decoded = true;
        return conversation;
      }
      default:
        return broken(ChannelError::malformed, std::move(conversation));
    }
  }
}

// Whether `file` reads as a picture of `formats`, as the decoding helper at the other end
// of `channel` tells it; none when the conversation broke.
std::optional<bool> check_with(Channel& channel, int file, FormatSet formats,
                               Clock::time_point deadline) {
  if (!channel.send(static_cast<std::uint8_t>(RequestKind::check), encode_formats(formats),
                    std::span<const int>(&file, 1), deadline))
    return std::nullopt;
  Expected<ChannelMessage, ChannelError> message = channel.receive(max_message_bytes, deadline);
  if (!message || !message->fds.empty()) return std::nullopt;
  if (is(*message, ReplyKind::failed) && decode_failure(message->body)) return false;
  if (!is(*message, ReplyKind::verdict)) return std::nullopt;
  return decode_verdict(message->body);
}

// Writes what the helpers write to their standard error, a line at a time, as the
// program's own debug messages (in a sanitizer build, to the program's standard error, so
// that a helper's report is seen): never raw, so that no helper writes to a terminal. Read
// on a thread of its own, which ends with the object, whether or not a helper stuck in the
// kernel still holds the pipe open.
class HelperOutput {
 public:
  HelperOutput() {
    int output[2];
    int stop[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return;
    if (::pipe2(stop, O_CLOEXEC) != 0) {
      ::close(output[0]);
      ::close(output[1]);
      return;
    }
    m_write_end = UniqueFd(output[1]);
    m_stop = UniqueFd(stop[1]);
    m_thread = std::thread([output = UniqueFd(output[0]), stop = UniqueFd(stop[0])] {
      pass_on(output.get(), stop.get());
    });
  }
  ~HelperOutput() {
    m_stop.reset();  // the reader sees its stop pipe end
    if (m_thread.joinable()) m_thread.join();
  }
  HelperOutput(const HelperOutput&) = delete;
  HelperOutput& operator=(const HelperOutput&) = delete;

  // What a helper's standard error is to be; -1 when there is no pipe.
  int write_end() const { return m_write_end.get(); }

 private:
  static void pass_on(int output, int stop) {
    std::string line;
    char buffer[4096];
    const auto say = [](const std::string& text) {
      const std::string shown = printable_name(text);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      std::fprintf(stderr, "vitrine-decoder: %s\n", shown.c_str());
#else
      g_debug("Decoding helper: %s", shown.c_str());
#endif
    };
    for (;;) {
      pollfd watched[2] = {{output, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) break;
      const ssize_t got = ::read(output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] == '\n' || line.size() >= 1024) {
          say(line);
          line.clear();
          if (buffer[i] == '\n') continue;
        }
        line.push_back(buffer[i]);
      }
    }
    if (!line.empty()) say(line);
  }

  UniqueFd m_write_end;
  UniqueFd m_stop;
  std::thread m_thread;
};

// Starts helper processes on a thread of its own that lives as long as the pool: a helper
// ends with the thread that started it, and the threads that ask for helpers come and go.
class Spawner {
 public:
  Spawner() : m_thread([this] { run(); }) {}
  ~Spawner() {
    m_requests.lock()->stopping = true;
    m_changed.notify_all();
    m_thread.join();
  }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  std::optional<HelperProcess> spawn(HelperStart start) {
    auto request = std::make_shared<Request>();
    request->start = std::move(start);
    std::future<std::optional<HelperProcess>> done = request->result.get_future();
    {
      auto held = m_requests.lock();
      if (held->stopping) return std::nullopt;
      held->waiting.push_back(request);
    }
    m_changed.notify_all();
    return done.get();
  }

 private:
  struct Request {
    HelperStart start;
    std::promise<std::optional<HelperProcess>> result;
  };
  struct Requests {
    std::deque<std::shared_ptr<Request>> waiting;
    bool stopping = false;
  };

  void run() {
    for (;;) {
      std::shared_ptr<Request> request;
      {
        auto held = m_requests.lock();
        held.wait(m_changed,
                  [](const Requests& now) { return now.stopping || !now.waiting.empty(); });
        if (held->waiting.empty()) return;
        request = std::move(held->waiting.front());
        held->waiting.pop_front();
      }
      request->result.set_value(spawn_helper(request->start));
    }
  }

  Guarded<Requests> m_requests;
  std::condition_variable m_changed;
  std::thread m_thread;
};

}  // namespace

struct DecoderPool::State {
  explicit State(Settings given)
      : settings(std::move(given)),
        all_formats(settings.all_formats_from_start && !settings.helper_for_all_formats.empty()) {}

  const Settings settings;
  // Set by the first request for a format beyond JPEG and PNG (or from the start), and
  // never unset: from then on every helper started reads every format.
  std::atomic<bool> all_formats{false};
  // The opening helper program: the one named, else the one beside the decoding helper.
  const std::string opener_program = settings.opener.empty() && !settings.helper.empty()
                                         ? sibling(settings.helper, "vitrine-opener")
                                         : settings.opener;
  HelperOutput helper_output;
  Spawner spawner;

  static std::string sibling(const std::string& path, const std::string& name) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
  }

  struct Helpers {
    std::deque<Helper> idle;    // taken from the front, given back at the end
    std::vector<pid_t> ending;  // killed or dropped, not reaped yet
    // When no helper could be started: when to try again, and how long to wait after that.
    Clock::time_point next_try{};
    std::chrono::milliseconds retry_delay{0};
  };
  Guarded<Helpers> helpers;

  std::optional<HelperProcess> spawn_process(const std::string& path) {
    HelperStart start;
    start.path = path;
    start.error_output = helper_output.write_end();
    return spawner.spawn(std::move(start));
  }

  // A fresh pair of helpers of the kind the pool runs now; none when they cannot be had,
  // and then none is tried again before the delay, which grows with every try that fails.
  std::optional<Helper> spawn() {
    {
      auto held = helpers.lock();
      if (Clock::now() < held->next_try) return std::nullopt;
    }
    const bool all = all_formats.load();
    const std::string& program = all ? settings.helper_for_all_formats : settings.helper;
    std::optional<HelperProcess> decoder;
    std::optional<HelperProcess> opener;
    if (!program.empty() && !opener_program.empty()) {
      decoder = spawn_process(program);
      if (decoder) opener = spawn_process(opener_program);
    }
    if (!decoder || !opener) {
      auto held = helpers.lock();
      if (decoder) retire(*held, decoder->pid);
      held->retry_delay = std::min<std::chrono::milliseconds>(
          std::max<std::chrono::milliseconds>(held->retry_delay * 2,
                                              std::chrono::milliseconds(250)),
          std::chrono::seconds(30));
      held->next_try = Clock::now() + held->retry_delay;
      return std::nullopt;
    }
    helpers.lock()->retry_delay = std::chrono::milliseconds(0);
    return Helper{{std::move(*decoder)}, {std::move(*opener)}, all};
  }

  // Whether `helper` is of the kind the pool runs now.
  bool current(const Helper& helper) const { return helper.all_formats == all_formats.load(); }

  // Turns the pool to helpers that read every format: the idle ones are replaced now, the
  // busy ones when they are given back.
  void read_all_formats() {
    if (settings.helper_for_all_formats.empty() || all_formats.exchange(true)) return;
    std::deque<Helper> old;
    {
      auto held = helpers.lock();
      old = std::exchange(held->idle, {});
      for (const Helper& helper : old) retire(*held, helper);
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
      // Others may have given helpers back meanwhile: the pool keeps its size.
      if (std::optional<Helper> started = spawn()) keep_idle(*helpers.lock(), std::move(*started));
    }
  }

  // Kills a helper process, to be reaped once it has ended.
  static void retire(Helpers& held, pid_t pid) {
    kill_helper(pid);
    held.ending.push_back(pid);
  }
  static void retire(Helpers& held, const Helper& helper) {
    for (const Process* each : {&helper.decoder, &helper.opener})
      if (!each->reaped) retire(held, each->process.pid);
  }

  // Keeps `helper` for the next picture, unless the pool is full: helpers started for
  // callers beyond the pool's size go once they are done.
  void keep_idle(Helpers& held, Helper helper) const {
    if (held.idle.size() < settings.helpers) {
      held.idle.push_back(std::move(helper));
    } else {
      retire(held, helper);
    }
  }

  // Reaps the helpers that have ended by now; never waits.
  static void reap_ended(Helpers& held) {
    std::erase_if(held.ending, [](pid_t pid) { return reap_helper(pid).has_value(); });
  }

  // Whether both processes of `helper` are still there to answer: neither ended nor stopped.
  static bool answers(Helper& helper) {
    for (Process* each : {&helper.decoder, &helper.opener}) {
      if (reap_helper(each->process.pid)) each->reaped = true;
      if (each->reaped || helper_state(each->process.pid) == HelperState::stopped) return false;
    }
    return true;
  }

  // An idle helper, or a new one when none is idle; none when none can be started. One
  // that has died or been stopped while it waited is replaced on the way.
  std::optional<Helper> take() {
    for (;;) {
      std::optional<Helper> helper;
      {
        auto held = helpers.lock();
        reap_ended(*held);
        if (held->idle.empty()) break;
        helper = std::move(held->idle.front());
        held->idle.pop_front();
      }
      // One of the kind the pool ran before is replaced like one that died.
      if (current(*helper) && answers(*helper)) return helper;
      retire(*helpers.lock(), *helper);
      std::optional<Helper> fresh = spawn();
      if (!fresh) return std::nullopt;
      helpers.lock()->idle.push_back(std::move(*fresh));
    }
    return spawn();
  }

  void give_back(Helper helper, HelperFate fate) {
    if (fate == HelperFate::keep &&
        (helper.served >= settings.pictures_per_helper || !current(helper)))
      fate = HelperFate::kill;
    if (fate == HelperFate::keep) {
      keep_idle(*helpers.lock(), std::move(helper));
      return;
    }
    // Its place is taken at once, so that the next picture finds a helper started.
    retire(*helpers.lock(), helper);
    helper = {};
    std::optional<Helper> fresh = spawn();
    auto held = helpers.lock();
    reap_ended(*held);
    if (fresh) held->idle.push_back(std::move(*fresh));
  }

  // Reads a helper's announcement the first time it is used, and says once what
  // confinement the system could not give it.
  static bool make_ready(Process& helper, Clock::time_point deadline) {
    if (helper.ready) return true;
    Expected<ChannelMessage, ChannelError> hello =
        helper.process.channel.receive(max_message_bytes, deadline);
    if (!hello || !is(*hello, ReplyKind::ready) || !hello->fds.empty()) return false;
    const std::optional<Confinement> confinement = decode_confinement(hello->body);
    if (!confinement) return false;
    helper.ready = true;
    static std::once_flag said;
    std::call_once(said, [&] {
      const std::string missing = missing_confinements(*confinement);
      if (!missing.empty())
        g_debug("Decoding helpers run without what this system does not offer: %s",
                missing.c_str());
    });
    return true;
  }

  // The file at `path` opened by `helper`'s opener, or how that ended.
  Expected<Opened, Conversation> open(Helper& helper, const std::string& path,
                                      Clock::time_point deadline) {
    if (!make_ready(helper.opener, deadline))
      return broken(Clock::now() >= deadline ? ChannelError::timed_out : ChannelError::closed);
    return open_with(helper.opener.process.channel, path, deadline);
  }

  // One picture, from a helper of its own; the helper is given back as the conversation
  // leaves it.
  Conversation decode_once(const std::string& path, const ShownSizes& shown, FormatSet formats,
                           const IdentityCheck& check) {
    const Clock::time_point deadline = Clock::now() + settings.give_up_after;
    std::optional<Helper> helper = take();
    if (!helper) return ended(LoadFailure::no_safe_decoder, HelperFate::keep);
    ++helper->served;
    Expected<Opened, Conversation> opened = open(*helper, path, deadline);
    if (!opened) return hand_back(std::move(*helper), opened.error());
    Conversation conversation;
    conversation.attempt.identity = opened->identity;
    if (std::optional<LoadResult> answered = check(opened->identity)) {
      conversation.attempt.result = std::move(*answered);
      give_back(std::move(*helper), HelperFate::keep);
      return conversation;
    }
    if (!make_ready(helper->decoder, deadline)) {
      conversation =
          broken(Clock::now() >= deadline ? ChannelError::timed_out : ChannelError::closed,
                 std::move(conversation));
    } else {
      conversation = decode_with(helper->decoder.process.channel, opened->file.get(), shown,
                                 formats, deadline, std::move(conversation));
    }
    return hand_back(std::move(*helper), std::move(conversation));
  }

  // Gives `helper` back as `conversation` leaves it, telling first whether a conversation
  // that took too long did so inside a file system call.
  Conversation hand_back(Helper helper, Conversation conversation) {
    if (conversation.attempt.overran) conversation.storage_stuck = in_storage(helper);
    give_back(std::move(helper), conversation.fate);
    return conversation;
  }

  // Whether a process of `helper` waits in a file system call that has not returned.
  static bool in_storage(const Helper& helper) {
    return helper_state(helper.decoder.process.pid) == HelperState::in_storage ||
           helper_state(helper.opener.process.pid) == HelperState::in_storage;
  }
};

std::unique_ptr<DecoderPool> DecoderPool::start(Settings settings) {
  if (!helper_processes_available()) return nullptr;
  auto state = std::make_shared<State>(std::move(settings));
  // Started ahead, so that the first picture finds them ready; where none can be started
  // now, they are tried again as pictures are asked for.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, state->settings.helpers); ++i) {
    std::optional<Helper> helper = state->spawn();
    if (!helper) break;
    state->helpers.lock()->idle.push_back(std::move(*helper));
  }
  return std::unique_ptr<DecoderPool>(new DecoderPool(std::move(state)));
}

DecoderPool::~DecoderPool() {
  auto held = m_state->helpers.lock();
  for (const Helper& helper : held->idle) State::retire(*held, helper);
  held->idle.clear();
  State::reap_ended(*held);
}

DecodeAttempt DecoderPool::decode(const std::string& path, const ShownSizes& shown,
                                  FormatSet formats, const IdentityCheck& check) {
  if (formats.beyond_standard()) m_state->read_all_formats();
  Conversation conversation = m_state->decode_once(path, shown, formats, check);
  if (conversation.attempt.overran && !conversation.storage_stuck) {
    // The helper may have been at fault rather than the file (stopped, or starved of the
    // processor): a fresh one tries once more before the file counts as one that hangs. One
    // caught inside a file system call that never returned leaves no doubt.
    g_debug("A decoding helper took too long over %s: trying once more in a fresh one",
            printable_name(path).c_str());
    conversation = m_state->decode_once(path, shown, formats, check);
  }
  if (conversation.attempt.result.failure == LoadFailure::no_safe_decoder &&
      !conversation.attempt.result) {
    g_debug("No decoding helper could be started for %s: it is not decoded",
            printable_name(path).c_str());
  }
  return std::move(conversation.attempt);
}

bool DecoderPool::reads_as_picture(const std::string& path, FormatSet formats) {
  if (formats.beyond_standard()) m_state->read_all_formats();
  const Clock::time_point deadline = Clock::now() + m_state->settings.give_up_after;
  std::optional<Helper> helper = m_state->take();
  if (!helper) return false;
  ++helper->served;
  Expected<Opened, Conversation> opened = m_state->open(*helper, path, deadline);
  if (!opened) {
    m_state->give_back(std::move(*helper), opened.error().fate);
    return false;
  }
  std::optional<bool> verdict;
  if (State::make_ready(helper->decoder, deadline))
    verdict = check_with(helper->decoder.process.channel, opened->file.get(), formats, deadline);
  m_state->give_back(std::move(*helper), verdict ? HelperFate::keep : HelperFate::kill);
  return verdict.value_or(false);
}

std::vector<pid_t> DecoderPool::idle_helpers() const {
  std::vector<pid_t> pids;
  for (const Helper& helper : m_state->helpers.lock()->idle)
    pids.push_back(helper.decoder.process.pid);
  return pids;
}

std::vector<pid_t> DecoderPool::idle_openers() const {
  std::vector<pid_t> pids;
  for (const Helper& helper : m_state->helpers.lock()->idle)
    pids.push_back(helper.opener.process.pid);
  return pids;
}

DecoderPool::ProbeEnd DecoderPool::probe_forbidden_call(int call) {
  const Clock::time_point deadline = Clock::now() + m_state->settings.give_up_after;
  std::optional<Helper> helper = m_state->take();
  if (!helper || !State::make_ready(helper->decoder, deadline)) return {};
  Channel& channel = helper->decoder.process.channel;
  channel.send(static_cast<std::uint8_t>(RequestKind::forbidden_call),
               encode_image_id(static_cast<std::uint32_t>(call)), {}, deadline);
  const Expected<ChannelMessage, ChannelError> answer =
      channel.receive(max_message_bytes, deadline);
  if (answer) {
    m_state->give_back(std::move(*helper), HelperFate::keep);
    return {};
  }
  // The channel closed: wait (boundedly) for the end to be told, and replace the helper.
  ProbeEnd probed;
  for (int i = 0; i < 1000 && !probed.ended; ++i) {
    if (const std::optional<HelperEnd> end = reap_helper(helper->decoder.process.pid)) {
      helper->decoder.reaped = true;
      probed = {true, end->signalled, end->code};
    } else {
      ::usleep(2000);
    }
  }
  m_state->give_back(std::move(*helper), HelperFate::kill);
  return probed;
}

DecodeAttempt decode_with_helper(Channel& channel, int file, const ShownSizes& shown,
                                 FormatSet formats,
                                 std::chrono::steady_clock::time_point deadline) {
  return decode_with(channel, file, shown, formats, deadline).attempt;
}

DecodeAttempt open_with_helper(Channel& channel, const std::string& path,
                               std::chrono::steady_clock::time_point deadline) {
  Expected<Opened, Conversation> opened = open_with(channel, path, deadline);
  if (!opened) return std::move(opened.error().attempt);
  DecodeAttempt attempt;
  attempt.identity = opened->identity;
  return attempt;
}

std::optional<std::string> find_helper_program(HelperProgram program) {
  const std::optional<std::string> folder = executable_folder();
  if (!folder) return std::nullopt;
  const char* name = program == HelperProgram::opener                     ? "vitrine-opener"
                     : program == HelperProgram::decoder_for_every_format ? "vitrine-decoder-all"
                                                                          : "vitrine-decoder";
  for (const std::string& candidate :
       {*folder + "/" + name, *folder + "/" VITRINE_HELPERS_FROM_BINDIR "/" + name}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Decoding program_decoding(FormatSet formats) {
  DecoderPool::Settings settings;
  settings.helper = find_helper_program(HelperProgram::decoder).value_or("");
  settings.helper_for_all_formats =
      find_helper_program(HelperProgram::decoder_for_every_format).value_or("");
  settings.opener = find_helper_program(HelperProgram::opener).value_or("");
  settings.all_formats_from_start = formats.beyond_standard();
  if (settings.helper.empty() || settings.opener.empty())
    g_debug(
        "No decoding or opening helper was found beside the program: no picture can be "
        "decoded");
  if (settings.helper_for_all_formats.empty())
    g_debug("No helper for every format was found: only JPEG and PNG are read");
  std::shared_ptr<DecoderPool> pool = DecoderPool::start(settings);
  if (!pool) return plain_decoding();
  Decoding decoding;
  decoding.decode = [pool](const std::string& path, const ShownSizes& shown, FormatSet formats,
                           const IdentityCheck& check) {
    return pool->decode(path, shown, formats, check);
  };
  decoding.reads_as_picture = [pool](const std::string& path, FormatSet formats) {
    return pool->reads_as_picture(path, formats);
  };
  return decoding;
}

}  // namespace vitrine
