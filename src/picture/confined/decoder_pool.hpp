// Decoding in helper processes: a pool of confined vitrine-decoder processes, started
// ahead and reused from picture to picture, each beside an opening helper that opens its
// files (the decoders can open none). They read JPEG and PNG until a picture may be of
// another format; from then on the pool runs helpers that read every format. A helper that
// takes longer than allowed is killed and one that dies or answers nonsense is dropped;
// either way a fresh one takes its place, so the pool never runs dry, and its picture
// counts as a failed load (one that took too long is first tried once more in a fresh
// helper). A helper found stopped before use is replaced at once. The pixels come back in
// memory the program made, sealed and mapped read-only: never copied. Where no helper can
// be started, nothing is decoded: pictures fail as no_safe_decoder, and starting helpers
// is tried again after a delay that grows with each failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "picture/decode.hpp"
#include "picture/confined/channel.hpp"

namespace vitrine {

class DecoderPool {
 public:
  struct Settings {
    std::string helper;  // the path of the helper program for JPEG and PNG
    // The path of the helper program for every format; without one, a request for the
    // other formats goes to a helper that reads JPEG and PNG only.
    std::string helper_for_all_formats;
    // The path of the opening helper program; empty for the vitrine-opener beside `helper`.
    std::string opener;
    bool all_formats_from_start = false;  // the first helpers read every format
    std::size_t helpers = 2;
    std::chrono::milliseconds give_up_after{10'000};
    // A helper is replaced after this many pictures, so that no long show wears one out.
    std::size_t pictures_per_helper = 256;
  };

  // Starts the helpers, as many as can be started now; none only where the system has no
  // helper processes at all.
  static std::unique_ptr<DecoderPool> start(Settings settings);
  // Kills every helper; never waits for one.
  ~DecoderPool();
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  // Decodes `path` in a helper, as a Decode does. Safe on several threads at once; each
  // call has a helper of its own, started anew when none is free.
  DecodeAttempt decode(const std::string& path, const ShownSizes& shown, FormatSet formats,
                       const IdentityCheck& check);

  // Whether the file at `path` reads as a picture of `formats` (header_check.hpp), as a
  // helper tells; false when it cannot tell. Safe on several threads at once.
  bool reads_as_picture(const std::string& path, FormatSet formats);

  // The process ids of the decoding helpers alive and waiting for work, and of their
  // opening helpers; for tests.
  std::vector<pid_t> idle_helpers() const;
  std::vector<pid_t> idle_openers() const;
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

// One picture decoded from the open `file` by a decoding helper that has announced itself
// at the other end of `channel`, every wait bounded by `deadline`: what DecoderPool::decode
// does with each helper. For tests and the fuzzer, which play the helper.
DecodeAttempt decode_with_helper(Channel& channel, int file, const ShownSizes& shown,
                                 FormatSet formats, std::chrono::steady_clock::time_point deadline);
// The file at `path` opened by an opening helper at the other end of `channel`: an attempt
// with its identity and no result when it was opened, else the failure. For the fuzzer.
DecodeAttempt open_with_helper(Channel& channel, const std::string& path,
                               std::chrono::steady_clock::time_point deadline);

// The helper programs: the decoding one for JPEG and PNG, the one for every format, and the
// opening one.
enum class HelperProgram { decoder, decoder_for_every_format, opener };
// The helper program that belongs to this program: beside it in a build, or where it is
// installed relative to it. None when there is none to be found.
std::optional<std::string> find_helper_program(HelperProgram program);

}  // namespace vitrine
