// Stand-ins for the display, the decoder and the clock, so the show runs in tests
// without a window.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "picture/codecs/header_check.hpp"
#include "placement/show.hpp"

namespace vitrine::testing {

// A picture that only knows its name and size. Scaled copies keep the name.
class FakePicture final : public Picture {
 public:
  FakePicture(std::string name, Size size) : m_name(std::move(name)), m_size(size) {}
  Size size() const override { return m_size; }
  PictureRef scaled(Size target) const override {
    return std::make_shared<FakePicture>(m_name, target);
  }
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  Size m_size;
};

// The name of a fake picture, or "" for none.
std::string name_of(const PictureRef& picture);

// Records what a monitor window would show.
class FakeSurface final : public Surface {
 public:
  explicit FakeSurface(Size allocation) : window_size(allocation) {}
  Size allocation() const override { return window_size; }
  // Replaces the pictures whose areas overlap the new one's, as a window does.
  void present(const PictureRef& picture, const Presentation& presentation) override;
  void clear(const Area& area, std::chrono::milliseconds fade, std::int64_t fade_start_us) override;
  void show_captions(bool on) override { captions_shown = on; }
  void finish_fade() override { ++fades_finished; }
  bool has_picture() const override { return !items.empty(); }
  void scroll_by(double dx, double dy) override {
    scroll_x += dx;
    scroll_y += dy;
  }
  void set_fullscreen(bool on) override { fullscreen = on; }
  void set_options_visible(bool on) override { options_visible = on; }
  void show_notice(const std::string& text) override { notices.push_back(text); }
  void show_standing_notice(const std::string& text) override { standing_notice = text; }

  // A picture on the window, in the area it was presented in (the whole window for none).
  struct Item {
    Area area;
    PictureRef picture;
    Presentation presentation;
  };
  // The name of the picture whose area holds the window's pixel (x, y), "" for none.
  std::string name_at(int x, int y) const;

  Size window_size;
  // What the window shows, oldest first.
  std::vector<Item> items;
  // The picture last presented, while the window shows anything; and how.
  PictureRef shown;
  Presentation shown_as;
  bool captions_shown = true;
  int fades_finished = 0;
  int present_count = 0;
  int clear_count = 0;
  double scroll_x = 0;
  double scroll_y = 0;
  bool fullscreen = true;
  std::vector<std::string> notices;
  std::string standing_notice;  // the latest standing notice
  bool options_visible = false;
};

// Pictures by path: a path that was never added fails to load, as a broken file does.
class FakeLoader {
 public:
  void add(const std::string& path, Size size) { m_sizes[path] = size; }
  DecodeFile loader() {
    return [this](const std::string& path, const ShownSizes&) -> LoadResult {
      ++loads;
      const auto found = m_sizes.find(path);
      if (found == m_sizes.end()) return LoadResult::failed(LoadFailure::decoder_error);
      return LoadResult::of(std::make_shared<FakePicture>(path, found->second));
    };
  }
  int loads = 0;

 private:
  std::map<std::string, Size> m_sizes;
};

// A picture source whose deliveries wait until the test lets them through, as slow
// decoding would: fetches are recorded, and each is delivered only when released. A fetch
// whose handle is dropped waits no more. Its handles must not outlive it.
class LatchedSource final : public PictureSource {
 public:
  explicit LatchedSource(DecodeFile loader) : m_loader(std::move(loader)) {}
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override;
  void preload(const std::string& path, ShownSizes) override { preloaded.push_back(path); }
  void allow_formats(FormatSet formats) override { allowed = formats; }
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return vitrine::reads_as_picture(path, formats);
  }
  // Delivers the oldest waiting fetch; false when none waits.
  bool release_one();
  // Delivers every fetch, also those that the deliveries lead to.
  void release_all();

  struct Fetch {
    std::string path;
    ShownSizes shown_sizes;
    Delivery deliver;
    unsigned key;  // which fetch it is, for its handle
  };
  std::vector<Fetch> waiting;
  std::vector<std::string> preloaded;
  std::optional<FormatSet> allowed;  // the latest formats the show allowed

 private:
  DecodeFile m_loader;
  unsigned m_next_key = 0;
};

// A clock the test moves by hand.
class FakeScheduler final : public Scheduler {
 public:
  unsigned add_repeating(std::chrono::milliseconds interval, std::function<bool()> tick) override;
  void remove(unsigned id) override;
  // Runs every tick that falls due within `elapsed`.
  void advance_time(std::chrono::milliseconds elapsed);
  std::size_t running() const { return m_timers.size(); }
  // The time the scheduler has been moved to, from 0.
  std::chrono::milliseconds now() const { return m_now; }

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds due;
    std::function<bool()> tick;
  };
  std::map<unsigned, Timer> m_timers;
  unsigned m_next_id = 1;
  std::chrono::milliseconds m_now{0};
};

// A slot table of its own over fake windows of the given sizes, with monitors of the same
// sizes, for the placement rules taken one at a time.
class FakeSlots {
 public:
  explicit FakeSlots(const std::vector<Size>& windows, const Layout& layout = {});
  MonitorSlot& slot(int position) { return table.at(position); }
  Region& region(int position) { return regions.at(position); }
  FakeSurface& surface(int position) { return static_cast<FakeSurface&>(*slot(position).surface); }
  // The name shown on each window, in table order.
  std::vector<std::string> shown();

  SlotTable table;
  RegionTable regions;
};

// Layouts: each monitor's two halves; a grid of tiles over each; spans of monitors side by
// side with `bezel` pixels between them.
Layout pairs();
Layout tiles(int columns, int rows);
Layout spans(int bezel = 0);

// A fake monitor: its size (its window's too) and where it stands.
struct FakeMonitor {
  Size size;
  MonitorPlace place;
};

// A show over fake windows of the given sizes, with monitors of the same sizes.
class FakeShow {
 public:
  explicit FakeShow(const std::vector<Size>& windows);
  // A show over `monitors`, whose regions `layout` gives.
  FakeShow(const std::vector<FakeMonitor>& monitors, const Layout& layout);
  // A show whose pictures wait in `latched` until the test releases them.
  FakeShow(const std::vector<Size>& windows, LatchedSource*& latched);
  FakeSurface& surface(int position) const;
  const MonitorSlot& slot(int position) const { return show.slots().at(position); }
  const Region& region(int position) const { return show.regions().at(position); }
  // The name shown on each window, in table order.
  std::vector<std::string> shown() const;
  // The name of the picture recorded on each region, in region table order, "" for none.
  std::vector<std::string> regions_shown() const;
  // Sets the list to `paths` with the cursor at `cursor` (none: before the first step).
  void set_list(const std::vector<std::string>& paths,
                std::optional<Position> cursor = std::nullopt);

  FakeLoader pictures;
  FakeScheduler scheduler;
  Show show;
};

}  // namespace vitrine::testing
