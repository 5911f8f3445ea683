// What the benchmarks that time the show's steps share: a window that notes when it was
// last handed a picture, and the statistics of the times they measure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "placement/surface.hpp"

namespace vitrine::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The value below which `fraction` of `values` lie (0.5 the median, 1 the most); 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(
      values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

// A window of `size` that notes when it was last handed a picture.
class StampingSurface final : public Surface {
 public:
  explicit StampingSurface(Size size) : m_size(size) {}
  Size allocation() const override { return m_size; }
  void present(const PictureRef& picture, const Presentation&) override {
    m_shown = picture;
    ++presents;
    last_present = Clock::now();
  }
  void clear(const Area&, std::chrono::milliseconds, std::int64_t) override { m_shown = nullptr; }
  bool has_picture() const override { return m_shown != nullptr; }
  void show_captions(bool) override {}
  void finish_fade() override {}
  void scroll_by(double, double) override {}
  void set_fullscreen(bool) override {}
  void set_options_visible(bool) override {}
  void show_notice(const std::string&) override {}

  int presents = 0;
  Clock::time_point last_present{};

 private:
  Size m_size;
  PictureRef m_shown;
};

}  // namespace vitrine::bench
