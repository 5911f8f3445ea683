/*
 * Lets a test drive a Show and read back what it did. FakeShow wires the show to a loader, a
 * scheduler and one FakeSurface for each monitor; the surfaces record what is presented, and
 * name_of turns those records into names to compare. Nothing happens by itself: timers run inside
 * advance_time, and with a LatchedSource pictures arrive when the test releases them. FakeSlots
 * builds just the slot and region tables, for rules tested without a show.
 */
#include "fakes.hpp"

namespace vitrine::testing {

Layout pairs() {
  Layout layout;
  layout.split = true;
  return layout;
}

Layout tiles(int columns, int rows) {
  Layout layout = pairs();
  layout.tiles = Grid{columns, rows};
  return layout;
}

Layout spans(int bezel) {
  Layout layout;
  layout.span = true;
  layout.bezel = bezel;
  return layout;
}

std::string name_of(const PictureRef& picture) {
  // The cast gives null both for no picture and for a picture of another class, and either gives
  // "".
  const auto* fake = dynamic_cast<const FakePicture*>(picture.get());
  return fake ? fake->name() : "";
}

void FakeSurface::present(const PictureRef& picture, const Presentation& presentation) {
  const Area area = presentation.area.value_or(Area{0, 0, window_size.width, window_size.height});
  // A picture on the whole window replaces everything there.
  std::erase_if(items, [&](const Item& item) {
    return !presentation.area || overlap(item.area, area);
  });
  items.push_back({area, picture, presentation});
  shown = picture;
  shown_as = presentation;
  ++present_count;
}

void FakeSurface::clear(const Area& area, std::chrono::milliseconds, std::int64_t) {
  std::erase_if(items, [&](const Item& item) { return overlap(item.area, area); });
  // While another item is left, `shown` keeps the picture last presented, even if that one was
  // just cleared.
  if (items.empty()) shown = nullptr;
  ++clear_count;
}

std::string FakeSurface::name_at(int x, int y) const {
  for (const Item& item : items)
    if (overlap(item.area, Area{x, y, 1, 1})) return name_of(item.picture);
  return "";
}

unsigned FakeScheduler::add_repeating(std::chrono::milliseconds interval,
                                      std::function<bool()> tick) {
  const unsigned id = m_next_id++;
  // The first tick comes a full interval from now, not at once.
  m_timers[id] = Timer{interval, m_now + interval, std::move(tick)};
  return id;
}

void FakeScheduler::remove(unsigned id) {
  m_timers.erase(id);
}

// Runs ticks in order of time, not timer by timer. From 0, timers of 30 and 50 ms advanced by 100
// ms tick at 30, 50, 60, 90 and 100. When two are due together, the lower id goes first.
void FakeScheduler::advance_time(std::chrono::milliseconds elapsed) {
  const auto end = m_now + elapsed;
  for (;;) {
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
      if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
        next = it;
    if (next == m_timers.end()) break;
    // The clock stands at the tick's own time while it runs, so a timer added by the tick counts
    // from there.
    m_now = next->second.due;
    // All use of `next` ends before the tick runs, since a tick may remove its own timer. For the
    // same reason the function is copied and the timer erased by id, which does nothing if it is
    // already gone.
    next->second.due += next->second.interval;
    const unsigned id = next->first;
    auto tick = next->second.tick;
    if (!tick()) m_timers.erase(id);
  }
  m_now = end;
}

PendingFetch LatchedSource::fetch(const std::string& path, ShownSizes shown_sizes,
                                  Delivery deliver) {
  PendingFetch::Tracked tracked = PendingFetch::track(std::move(deliver));
  const unsigned key = m_next_key++;
  waiting.push_back({path, std::move(shown_sizes), std::move(tracked.deliver), key});
  // Found by key, because places in `waiting` shift as other fetches are released or cancelled.
  tracked.handle.on_cancel([this, key] {
    std::erase_if(waiting, [key](const Fetch& fetch) { return fetch.key == key; });
  });
  return std::move(tracked.handle);
}

bool LatchedSource::release_one() {
  if (waiting.empty()) return false;
  // Taken out of the list before it is delivered, as the delivery may fetch or cancel and so
  // change `waiting`. The loader runs here and not at the fetch.
  Fetch fetch = std::move(waiting.front());
  waiting.erase(waiting.begin());
  fetch.deliver(m_loader(fetch.path, fetch.shown_sizes));
  return true;
}

void LatchedSource::release_all() {
  while (release_one()) {
  }
}

namespace {

void add_slots(Show& show, const std::vector<Size>& windows) {
  for (const Size& size : windows) show.add_monitor(std::make_unique<FakeSurface>(size), size);
}

std::unique_ptr<LatchedSource> make_latched(FakeLoader& pictures, LatchedSource*& latched) {
  auto source = std::make_unique<LatchedSource>(pictures.loader());
  // The plain pointer is kept before ownership moves to the show, and is good for as long as the
  // source lives.
  latched = source.get();
  return source;
}

}  // namespace

FakeSlots::FakeSlots(const std::vector<Size>& windows, const Layout& layout) {
  for (const Size& size : windows) {
    auto slot = std::make_unique<MonitorSlot>();
    slot->surface = std::make_unique<FakeSurface>(size);
    slot->monitor_width = size.width;
    slot->monitor_height = size.height;
    table.add(std::move(slot));
  }
  // The regions are worked out from the slots, so this follows the last add.
  regions.rebuild(table, layout);
}

std::vector<std::string> FakeSlots::shown() {
  std::vector<std::string> names;
  for (int position = 0; position < table.slot_count(); ++position)
    names.push_back(name_of(surface(position).shown));
  return names;
}

// `pictures` and `scheduler` are declared before `show`, so they are built first and destroyed
// last; the loader holds a pointer to `pictures`.
FakeShow::FakeShow(const std::vector<Size>& windows) : show(pictures.loader(), scheduler) {
  add_slots(show, windows);
}

FakeShow::FakeShow(const std::vector<FakeMonitor>& monitors, const Layout& layout)
    : show(pictures.loader(), scheduler) {
  for (const FakeMonitor& monitor : monitors)
    show.add_monitor(std::make_unique<FakeSurface>(monitor.size), monitor.size, nullptr,
                     monitor.place);
  show.set_layout(layout);
}

FakeShow::FakeShow(const std::vector<Size>& windows, LatchedSource*& latched)
    : show(make_latched(pictures, latched), scheduler) {
  add_slots(show, windows);
}

FakeSurface& FakeShow::surface(int position) const {
  // The downcast relies on the constructors giving the show FakeSurface objects.
  return static_cast<FakeSurface&>(*show.slots().at(position).surface);
}

std::vector<std::string> FakeShow::shown() const {
  std::vector<std::string> names;
  for (int position = 0; position < show.slots().slot_count(); ++position)
    names.push_back(name_of(surface(position).shown));
  return names;
}

std::vector<std::string> FakeShow::regions_shown() const {
  std::vector<std::string> names;
  for (const auto& region : show.regions()) names.push_back(name_of(region->picture));
  return names;
}

void FakeShow::set_list(const std::vector<std::string>& paths, std::optional<Position> cursor) {
  show.set_list(paths, cursor);
}

}  // namespace vitrine::testing
