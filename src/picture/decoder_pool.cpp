#include "picture/decoder_pool.hpp"

#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "picture/decode_limits.hpp"
#include "picture/decoder_protocol.hpp"
#include "picture/decoding.hpp"
#include "picture/image_picture.hpp"
#include "support/guarded.hpp"
#include "support/helper_process.hpp"
#include "support/printable.hpp"

#ifndef VITRINE_HELPER_FROM_BINDIR
#define VITRINE_HELPER_FROM_BINDIR "../libexec/vitrine/vitrine-decoder"
#endif

namespace vitrine {

namespace {

using Clock = std::chrono::steady_clock;

// The most bytes of image memory one picture may ask for: the decoded pixels, their turned
// copy and the scaled copies.
constexpr std::size_t max_request_pixel_bytes = 3 * max_pixel_bytes;

struct Helper {
  HelperProcess process;
  bool all_formats = false;  // it reads every format, not only JPEG and PNG
  std::size_t served = 0;
  bool ready = false;  // its announcement was read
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
};

Conversation ended(LoadFailure why, HelperFate fate, Conversation so_far = {}) {
  so_far.attempt.result = LoadResult::failed(why);
  so_far.fate = fate;
  return so_far;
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
      [pixels, bytes] { ::munmap(pixels, bytes); }, true);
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

// One picture decoded by the helper at the other end of `channel`, every wait bounded by
// `deadline`.
Conversation converse(Channel& channel, const std::string& path, const ShownSizes& shown,
                      FormatSet formats, const IdentityCheck& check, Clock::time_point deadline) {
  const auto send = [&](RequestKind kind, const std::vector<std::uint8_t>& body,
                        std::span<const int> fds = {}) {
    return channel.send(static_cast<std::uint8_t>(kind), body, fds, deadline);
  };
  // What a broken conversation costs: the helper, and the picture as timed out or crashed.
  const auto broken = [](ChannelError error, Conversation so_far = {}) {
    if (error == ChannelError::timed_out) {
      so_far.attempt.overran = true;
      return ended(LoadFailure::timed_out, HelperFate::kill, std::move(so_far));
    }
    return ended(LoadFailure::decoder_crashed, HelperFate::kill, std::move(so_far));
  };

  if (!send(RequestKind::open, encode_open({path, formats}))) return broken(ChannelError::closed);
  Expected<ChannelMessage, ChannelError> message = channel.receive(max_message_bytes, deadline);
  if (!message) return broken(message.error());
  if (message->kind == static_cast<std::uint8_t>(ReplyKind::failed)) {
    const std::optional<LoadFailure> why = decode_failure(message->body);
    if (!why) return broken(ChannelError::malformed);
    return ended(*why, HelperFate::keep);
  }
  const std::optional<FileIdentity> identity =
      message->kind == static_cast<std::uint8_t>(ReplyKind::opened) && message->fds.empty()
          ? decode_identity(message->body)
          : std::nullopt;
  if (!identity) return broken(ChannelError::malformed);
  Conversation conversation;
  conversation.attempt.identity = identity;
  if (std::optional<LoadResult> answered = check(*identity)) {
    if (!send(RequestKind::stop, {})) return broken(ChannelError::closed, std::move(conversation));
    conversation.attempt.result = std::move(*answered);
    return conversation;
  }
  if (!send(RequestKind::proceed, {})) return broken(ChannelError::closed, std::move(conversation));

  std::vector<ShownSize> asked;
  bool sizes_sent = false;
  std::map<std::uint32_t, MadeImage> images;
  std::size_t image_bytes_made = 0;
  for (;;) {
    message = channel.receive(max_message_bytes, deadline);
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

}  // namespace

struct DecoderPool::State {
  explicit State(Settings given)
      : settings(std::move(given)),
        all_formats(settings.all_formats_from_start && !settings.helper_for_all_formats.empty()) {}

  const Settings settings;
  // Set by the first request for a format beyond JPEG and PNG (or from the start), and
  // never unset: from then on every helper started reads every format.
  std::atomic<bool> all_formats{false};

  struct Helpers {
    std::deque<Helper> idle;    // taken from the front, given back at the end
    std::vector<pid_t> ending;  // killed or dropped, not reaped yet
  };
  Guarded<Helpers> helpers;

  std::optional<Helper> spawn() const {
    const bool all = all_formats.load();
    std::optional<HelperProcess> process =
        spawn_helper(all ? settings.helper_for_all_formats : settings.helper);
    if (!process) return std::nullopt;
    return Helper{std::move(*process), all};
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

  // Kills `helper`, to be reaped once it has ended.
  static void retire(Helpers& held, const Helper& helper) {
    kill_helper(helper.process.pid);
    held.ending.push_back(helper.process.pid);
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

  // An idle helper, or a new one when none is idle; none when none can be started. One
  // that has died while it waited is replaced on the way.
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
      if (!current(*helper)) {
        retire(*helpers.lock(), *helper);
      } else if (!reap_helper(helper->process.pid)) {
        return helper;
      }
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
    kill_helper(helper.process.pid);
    const pid_t pid = helper.process.pid;
    helper = {};
    std::optional<Helper> fresh = spawn();
    auto held = helpers.lock();
    held->ending.push_back(pid);
    reap_ended(*held);
    if (fresh) held->idle.push_back(std::move(*fresh));
  }

  // Reads the helper's announcement the first time it is used, and says once what
  // confinement the system could not give it.
  bool make_ready(Helper& helper, Clock::time_point deadline) {
    if (helper.ready) return true;
    Expected<ChannelMessage, ChannelError> hello =
        helper.process.channel.receive(max_message_bytes, deadline);
    if (!hello || hello->kind != static_cast<std::uint8_t>(ReplyKind::ready)) return false;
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
};

std::unique_ptr<DecoderPool> DecoderPool::start(Settings settings) {
  if (!helper_processes_available() || settings.helper.empty()) return nullptr;
  auto state = std::make_shared<State>(std::move(settings));
  std::vector<Helper> started;
  for (std::size_t i = 0; i < std::max<std::size_t>(1, state->settings.helpers); ++i) {
    std::optional<Helper> helper = state->spawn();
    if (!helper) break;
    started.push_back(std::move(*helper));
  }
  if (started.empty()) return nullptr;
  for (Helper& helper : started) state->helpers.lock()->idle.push_back(std::move(helper));
  return std::unique_ptr<DecoderPool>(new DecoderPool(std::move(state)));
}

DecoderPool::~DecoderPool() {
  auto held = m_state->helpers.lock();
  for (Helper& helper : held->idle) {
    kill_helper(helper.process.pid);
    held->ending.push_back(helper.process.pid);
  }
  held->idle.clear();
  State::reap_ended(*held);
}

DecodeAttempt DecoderPool::decode(const std::string& path, const ShownSizes& shown,
                                  FormatSet formats, const IdentityCheck& check) {
  const Clock::time_point deadline = Clock::now() + m_state->settings.give_up_after;
  if (formats.beyond_standard()) m_state->read_all_formats();
  std::optional<Helper> helper = m_state->take();
  if (!helper) {
    // No helper can be started now (out of processes or descriptors): decoded here, where
    // only JPEG and PNG are read.
    g_debug("No decoding helper could be started for %s: decoded in the program",
            printable_name(path).c_str());
    return decode_here(decode_file)(path, shown, formats, check);
  }
  if (!m_state->make_ready(*helper, deadline)) {
    // A helper that never got going: the file was not even asked for.
    m_state->give_back(std::move(*helper), HelperFate::kill);
    DecodeAttempt attempt;
    attempt.result = LoadResult::failed(Clock::now() >= deadline ? LoadFailure::timed_out
                                                                 : LoadFailure::decoder_crashed);
    return attempt;
  }
  ++helper->served;
  Conversation conversation =
      converse(helper->process.channel, path, shown, formats, check, deadline);
  m_state->give_back(std::move(*helper), conversation.fate);
  return std::move(conversation.attempt);
}

std::vector<pid_t> DecoderPool::idle_helpers() const {
  std::vector<pid_t> pids;
  for (const Helper& helper : m_state->helpers.lock()->idle) pids.push_back(helper.process.pid);
  return pids;
}

DecoderPool::ProbeEnd DecoderPool::probe_forbidden_call(int call) {
  const Clock::time_point deadline = Clock::now() + m_state->settings.give_up_after;
  std::optional<Helper> helper = m_state->take();
  if (!helper || !m_state->make_ready(*helper, deadline)) return {};
  Channel& channel = helper->process.channel;
  channel.send(static_cast<std::uint8_t>(RequestKind::forbidden_call),
               encode_image_id(static_cast<std::uint32_t>(call)), {}, deadline);
  const Expected<ChannelMessage, ChannelError> answer =
      channel.receive(max_message_bytes, deadline);
  if (answer) {
    m_state->give_back(std::move(*helper), HelperFate::keep);
    return {};
  }
  // The channel closed: wait (boundedly) for the end to be told, and replace the helper.
  const pid_t pid = helper->process.pid;
  for (int i = 0; i < 1000; ++i) {
    if (const std::optional<HelperEnd> end = reap_helper(pid)) {
      if (std::optional<Helper> fresh = m_state->spawn())
        m_state->helpers.lock()->idle.push_back(std::move(*fresh));
      return {true, end->signalled, end->code};
    }
    ::usleep(2000);
  }
  m_state->give_back(std::move(*helper), HelperFate::kill);
  return {};
}

DecodeAttempt decode_with_helper(Channel& channel, const std::string& path, const ShownSizes& shown,
                                 FormatSet formats, const IdentityCheck& check,
                                 std::chrono::steady_clock::time_point deadline) {
  return converse(channel, path, shown, formats, check, deadline).attempt;
}

std::optional<std::string> find_decoder_helper(bool all_formats) {
  const std::optional<std::string> folder = executable_folder();
  if (!folder) return std::nullopt;
  const std::string suffix = all_formats ? "-all" : "";
  for (const std::string& candidate : {*folder + "/vitrine-decoder" + suffix,
                                       *folder + "/" + VITRINE_HELPER_FROM_BINDIR + suffix}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Decode program_decode(FormatSet formats) {
  DecoderPool::Settings settings;
  settings.helper = find_decoder_helper().value_or("");
  settings.helper_for_all_formats = find_decoder_helper(true).value_or("");
  settings.all_formats_from_start = formats.beyond_standard();
  if (settings.helper_for_all_formats.empty())
    g_debug("No helper for every format was found: only JPEG and PNG are read");
  std::shared_ptr<DecoderPool> pool = DecoderPool::start(settings);
  if (!pool) {
    g_debug(
        "No decoding helper could be started: pictures are decoded in the program, which "
        "reads JPEG and PNG only");
    return decode_here(decode_file);
  }
  return [pool](const std::string& path, const ShownSizes& shown, FormatSet formats,
                const IdentityCheck& check) { return pool->decode(path, shown, formats, check); };
}

}  // namespace vitrine
