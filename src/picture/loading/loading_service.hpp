// Decoding pictures on worker threads for the event loop: pictures asked for are decoded
// ahead of those only expected, a picture asked for twice is decoded once, one no longer
// asked for nor expected is not decoded at all unless a worker has it already, and the
// latest pictures are kept, up to a budget in bytes, for as long as their files stay the
// same.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/decode.hpp"
#include "picture/picture_source.hpp"

typedef struct _GMainContext GMainContext;

namespace vitrine {

class LoadingService final : public PictureSource {
 public:
  // Decodes `path` for the sizes `shown` gives, or says why it cannot (picture_decoder.hpp);
  // silent and safe to call on several threads at once.
  using Decode = vitrine::Decode;
  // A picture ready for `sizes` made from `kept` without decoding again, or null when
  // the pixels `kept` holds fall short of them. Safe to call on several threads at once.
  using Reuse =
      std::function<PictureRef(const PictureRef& kept, const std::vector<ShownSize>& sizes)>;

  struct Settings {
    std::size_t threads = 2;
    std::size_t cache_bytes = std::size_t{64} << 20;
    // A picture not delivered this long after it was asked for counts as one that gives
    // nothing: whoever waits for it is told it timed out. A worker still decoding it then,
    // maybe stuck on a file that does not answer, is left behind and replaced, up to
    // `most_left_behind` at once.
    std::chrono::milliseconds give_up_after{10'000};
    std::size_t most_left_behind = 2;
  };

  // Delivers on `context`, the event loop of the thread that fetches (the thread's
  // default context when null). Starts the worker threads.
  LoadingService(Decode decode, Reuse reuse, Settings settings, GMainContext* context = nullptr);
  // Stops the workers, without waiting for those busy on a file; nothing is delivered
  // after.
  ~LoadingService() override;
  LoadingService(const LoadingService&) = delete;
  LoadingService& operator=(const LoadingService&) = delete;

  // Its handles may outlive the service: dropping one then does nothing more.
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override;
  void preload(const std::string& path, ShownSizes shown_sizes) override;
  void allow_formats(FormatSet formats) override;
  // With the test set by set_header_test, else by reading the header on the calling thread.
  bool reads_as_picture(const std::string& path, FormatSet formats) override;

  // How reads_as_picture tells a picture from now on (the decoding helpers', for the
  // program); set before the service is used.
  void set_header_test(HeaderTest test) { m_header_test = std::move(test); }

  // Whether the file at `path` is kept as it is now on disk; for tests.
  bool holds(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
  HeaderTest m_header_test;
};

// The Reuse for pictures that scale themselves: `kept` itself when its pixels cover every
// size asked for (or it is wanted at full size and holds it all), else null.
PictureRef reuse_when_covered(const PictureRef& kept, const std::vector<ShownSize>& sizes);

}  // namespace vitrine
