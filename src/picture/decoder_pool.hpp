// Decoding in helper processes: a pool of confined vitrine-decoder processes, started
// ahead and reused from picture to picture. They read JPEG and PNG until a picture may be
// of another format; from then on the pool runs helpers that read every format. A helper
// that takes longer than allowed is killed and one that dies or answers nonsense is
// dropped; either way a fresh one takes its place, so the pool never runs dry, and its
// picture counts as a failed load. The pixels come back in memory the program made, sealed
// and mapped read-only: never copied.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_decoder.hpp"
#include "support/channel.hpp"

namespace vitrine {

class DecoderPool {
 public:
  struct Settings {
    std::string helper;  // the path of the helper program for JPEG and PNG
    // The path of the helper program for every format; without one, a request for the
    // other formats goes to a helper that reads JPEG and PNG only.
    std::string helper_for_all_formats;
    bool all_formats_from_start = false;  // the first helpers read every format
    std::size_t helpers = 2;
    std::chrono::milliseconds give_up_after{10'000};
    // A helper is replaced after this many pictures, so that no long show wears one out.
    std::size_t pictures_per_helper = 256;
  };

  // Starts the helpers; none when not even one can be started.
  static std::unique_ptr<DecoderPool> start(Settings settings);
  // Kills every helper; never waits for one.
  ~DecoderPool();
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  // Decodes `path` in a helper, as a Decode does. Safe on several threads at once; each
  // call has a helper of its own, started anew when none is free.
  DecodeAttempt decode(const std::string& path, const ShownSizes& shown, FormatSet formats,
                       const IdentityCheck& check);

  // The process ids of the helpers alive and waiting for work; for tests.
  std::vector<pid_t> idle_helpers() const;
  // Asks an idle helper to make a system call that its confinement forbids, and tells how
  // it ended; for tests.
  struct ProbeEnd {
    bool ended = false;  // the helper ended (else it is still alive and kept)
    bool signalled = false;
    int code = 0;
  };
  ProbeEnd probe_forbidden_call(int call);

  struct State;

 private:
  explicit DecoderPool(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  std::shared_ptr<State> m_state;
};

// One picture decoded by a helper that has announced itself at the other end of `channel`,
// every wait bounded by `deadline`: what DecoderPool::decode does with each helper. For the
// fuzzer, which plays the helper.
DecodeAttempt decode_with_helper(Channel& channel, const std::string& path, const ShownSizes& shown,
                                 FormatSet formats, const IdentityCheck& check,
                                 std::chrono::steady_clock::time_point deadline);

// The helper program that belongs to this program: beside it in a build, or where it is
// installed relative to it; with `all_formats`, the one that reads every format. None
// when there is none to be found.
std::optional<std::string> find_decoder_helper(bool all_formats = false);

}  // namespace vitrine
