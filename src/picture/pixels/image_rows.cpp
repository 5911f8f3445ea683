#include "picture/pixels/image_rows.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/pixels/image_scaling.hpp"

namespace vitrine {

DisplayImage WholeImageRows::image() {
  if (m_image) cairo_surface_mark_dirty(m_image.get());
  return m_image;
}

bool ScaledRows::can_scale(Size source, Size target) {
  return target.width >= 1 && target.height >= 1 && target.width <= source.width &&
         target.height <= source.height && source.width < 2 * target.width &&
         source.height < 2 * target.height && target != source;
}

// The rows still needed sit at the top of a small buffer, the window: row `top` of the
// picture first. Each time rows are written, every target row whose source rows have all
// arrived is made, and the rows no target needs any more are dropped by moving the rest up.
struct ScaledRows::State {
  Size source;
  Opacity opacity;
  struct Target {
    DisplayImage image;
    int next = 0;  // the first of its rows not made yet
    int end = 0;   // the row below the last one this sink makes
  };
  std::vector<Target> targets;
  int stride = 0;    // of the window, in bytes
  int capacity = 0;  // rows
  std::unique_ptr<std::uint32_t[]> window;
  int top = 0;      // the picture's row at the window's top
  int written = 0;  // rows of the picture written so far
  int needed = 0;   // the row below the last one taken
  bool failed = false;

  std::uint32_t* window_row(int index) const {
    return window.get() + static_cast<std::size_t>(index) * static_cast<std::size_t>(stride / 4);
  }
  // At most three rows stay from one call to the next (rows_sampled's span less the row
  // below the last written), plus those asked for at once. Null when memory is short.
  void make_window(int rows_at_once) {
    capacity = rows_at_once + 4;
    window.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(capacity) *
                                                  static_cast<std::size_t>(stride / 4)]);
  }
};

ScaledRows::ScaledRows(Size source, Opacity opacity, const std::vector<Size>& targets,
                       int rows_at_once)
    : m_state(new State) {
  State& s = *m_state;
  s.source = source;
  s.opacity = opacity;
  s.stride = image_stride(source.width);
  s.make_window(rows_at_once);
  s.failed = !s.window;
  s.needed = source.height;
  for (const Size& target : targets) {
    State::Target made{new_display_image(target, opacity), 0, target.height};
    s.failed = s.failed || !made.image || !can_scale(source, target);
    s.targets.push_back(std::move(made));
  }
}

// Each target's rows are shared out at the first one that reads no row above `first`:
// the lower sink makes it and those below, from rows it takes itself. The upper sink
// takes the rows down to the last one that its own target rows read.
ScaledRows::ScaledRows(ScaledRows& upper, int first, int rows_at_once) : m_state(new State) {
  State& s = *m_state;
  State& above = *upper.m_state;
  s.source = above.source;
  s.opacity = above.opacity;
  s.stride = above.stride;
  s.make_window(rows_at_once);
  s.failed = !s.window || above.failed || first < above.written || first >= above.needed;
  if (s.failed) return;
  s.top = s.written = first;
  s.needed = above.needed;
  above.needed = first;
  for (State::Target& target : above.targets) {
    const Size size = image_size(target.image);
    int split = target.next;
    while (split < target.end && rows_sampled(s.source, size, split).first < first) ++split;
    s.targets.push_back({target.image, split, target.end});
    target.end = split;
    if (split > 0)
      above.needed = std::max(above.needed, rows_sampled(s.source, size, split - 1).last + 1);
  }
}

ScaledRows::~ScaledRows() = default;

bool ScaledRows::ok() const {
  return !m_state->failed;
}

int ScaledRows::rows_needed() const {
  return m_state->needed;
}

std::uint32_t* ScaledRows::row(int y) {
  State& s = *m_state;
  if (s.failed || y < s.written || y >= s.needed || y - s.top >= s.capacity) return nullptr;
  return s.window_row(y - s.top);
}

bool ScaledRows::rows_written(int end) {
  State& s = *m_state;
  if (s.failed) return false;
  s.written = std::clamp(end, s.written, s.needed);
  const int last = s.written - 1;
  const PictureBand band{s.window.get(), s.stride, s.top, s.written - s.top};
  int keep_from = s.written;
  for (State::Target& target : s.targets) {
    const Size size = image_size(target.image);
    int ready = target.next;
    while (ready < target.end && rows_sampled(s.source, size, ready).last <= last) ++ready;
    if (!scale_band(band, s.source, s.opacity, target.image, target.next, ready)) {
      s.failed = true;
      return false;
    }
    target.next = ready;
    if (ready < target.end)
      keep_from = std::min(keep_from, rows_sampled(s.source, size, ready).first);
  }
  keep_from = std::max(keep_from, s.top);
  if (keep_from > s.top) {
    const int kept = s.written - keep_from;
    if (kept > 0) {
      std::memmove(s.window_row(0), s.window_row(keep_from - s.top),
                   static_cast<std::size_t>(kept) * static_cast<std::size_t>(s.stride));
    }
    s.top = keep_from;
  }
  return true;
}

std::vector<DisplayImage> ScaledRows::images() {
  State& s = *m_state;
  std::vector<DisplayImage> made;
  if (s.failed || s.written < s.needed) return made;
  for (State::Target& target : s.targets) {
    if (target.next < target.end) return {};
    cairo_surface_mark_dirty(target.image.get());
    made.push_back(target.image);
  }
  return made;
}

}  // namespace vitrine
