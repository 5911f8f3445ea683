// A second, plain reading of the placement rules that the tests hold the real show
// against: monitors and the regions a layout gives them, which regions a picture is
// offered, best fit, the cascade and the three placement modes, and what each monitor
// then shows. Written for clarity, not speed, and sharing no code with the show: every
// rule is worked out here from the sizes again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "placement/show_settings.hpp"
#include "placement/slots.hpp"
#include "placement/surface.hpp"

namespace vitrine::testing {

// A readable name for a region, the same for the model's and the show's: "m0 whole",
// "m1 cells 0,1 2x1 of 3x2", "m0+m1 across".
std::string region_name(const std::vector<int>& monitors, bool across, Grid grid, int column,
                        int row, int columns, int rows);

class PlacementModel {
 public:
  struct Monitor {
    Size size;  // in device pixels
    MonitorPlace place;
  };

  // One place a picture can go, and what it records.
  struct Region {
    // Positions of its monitors: one, or a span's run in order.
    std::vector<int> monitors;
    // Its own monitor's grid and the rectangle of whole cells it takes (a span: 1x1 whole).
    Grid grid;
    int column = 0;
    int row = 0;
    int columns = 1;
    int rows = 1;
    bool across = true;  // a span's direction

    // The picture recorded here by name ("" for none) and the size it was fitted to.
    std::string picture;
    Size picture_size;
    std::optional<std::string> path;
    // Positions of regions in the table, this one first.
    std::vector<int> placement;
    // The placement counter's value when the picture was first placed.
    std::uint64_t placed = 0;
    // Where the picture went on each of its monitors' windows (by the order of `monitors`),
    // as they were when it was put here: a window that changes later keeps it there.
    std::vector<Area> areas;

    bool is_span() const { return monitors.size() > 1; }
    bool is_whole() const { return !is_span() && columns == grid.columns && rows == grid.rows; }
  };

  // A picture on a monitor's window: where, which, and at what size.
  struct Shown {
    Area area;
    std::string name;
    Size size;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  // A loaded picture waiting to be placed: its file and its best regions, in table order.
  struct Candidate {
    std::string path;
    Size size;
    std::vector<int> best;
  };

  // Each monitor's window starts at the monitor's size.
  PlacementModel(std::vector<Monitor> monitors, Layout layout);

  // ---- What the test does to the show ---------------------------------------------------

  void add_picture(const std::string& name, Size size) { m_pictures[name] = size; }
  // The list becomes `names`, the cursor before the first step.
  void set_list(std::vector<std::string> names);
  // The next steps place by `mode`; a step in another mode than batch drops the carried
  // pictures.
  void set_mode(PlacementMode mode) { m_mode = mode; }
  // Shrink-to-fit on or off, then the cursor's file shown again on monitor `receiving`:
  // on the monitor's own region that records that file, when the region is offered to it
  // with the new setting, else on its whole window. The region keeps its placement list and
  // the pictures it overlaps leave the screen.
  void toggle_shrink_to_fit(int receiving);
  // One step: the cursor moves one file, wrapping around, and pictures are placed.
  void advance(Direction direction);
  // The regions become those `layout` gives. Regions that are gone take their pictures off
  // the screen and leave every placement list and carried picture's best list; the others
  // keep their records.
  void set_layout(Layout layout);
  // The window of `monitor` has another size: best fit and the regions' parts of the window
  // follow it, fitting still follows the monitor.
  void set_window_size(int monitor, Size window) { m_windows.at(monitor) = window; }
  // The window of `monitor` has closed: the monitor leaves, and its regions as set_layout
  // loses them.
  void remove_monitor(int monitor);

  // ---- What the model says the show is --------------------------------------------------

  const std::vector<Region>& regions() const { return m_regions; }
  const Layout& layout() const { return m_layout; }
  int monitor_count() const { return static_cast<int>(m_monitors.size()); }
  const std::string& region_key(int position) const { return m_keys.at(position); }
  // The pictures monitor `monitor` shows, ordered by area and name.
  std::vector<Shown> shown_on(int monitor) const;
  std::optional<Position> cursor() const { return m_cursor; }
  const std::vector<Candidate>& carried() const { return m_carried; }
  bool shrink_to_fit() const { return m_shrink; }
  // The whole state, a line for each region that holds a picture, then each monitor's
  // pictures and the carried files.
  std::string describe() const;

  // ---- The rules one at a time, for the model's own tests -------------------------------

  // The size a picture of `picture` pixels is shown at in `box`.
  static Size fit(Size picture, Size box, bool shrink);
  // The region's rectangle on monitor `monitor`, one of its monitors, in window pixels.
  Area area_on(int region, int monitor) const;
  // The regions a picture of `size` overflows least among those it is offered, in table
  // order.
  std::vector<int> best_regions(Size size) const;
  // `list` ordered by its regions' window areas, smaller first, table order between equals.
  std::vector<int> sorted_by_area(std::vector<int> list) const;

 private:
  struct Moving;  // a picture on its way along its placement list

  void build_regions();
  long long ordering_area(const Region& region) const;
  // Pictures on a window that changed its size since a picture on a part of it was put
  // there go where their regions lie now.
  void lay_out_again();
  void build_own_regions();
  void build_spans();
  // Builds the table anew for monitors that moved to `new_position` (by old position, -1
  // for a monitor gone), keeping the records of the regions still there.
  void rebuild(const std::vector<int>& new_position);
  Size window_size(const Region& region) const;
  Size monitor_extent(const Region& region) const;
  bool overlap(int a, int b) const;
  bool offered(const Region& region, Size picture) const;
  Candidate make_candidate(const std::string& path) const;
  // Takes the region's picture off it and empties its record: the emptied region keeps no
  // path, list or age.
  void clear(int region);
  // Puts the picture `name`, fitted to `size`, on the region's windows where they show it now.
  void show_on(int region, const std::string& name, Size size);
  void cascade_place(const std::vector<int>& list, const std::string& name, Size size,
                     const std::string& path);
  void place_cascade();
  void place_all_best();
  void place_batch(Direction direction);
  bool on_some_region(const std::string& path) const;

  std::vector<Monitor> m_monitors;
  std::vector<Size> m_windows;  // by monitor
  Layout m_layout;
  bool m_shrink = true;
  PlacementMode m_mode = PlacementMode::MODE_CASCADE;
  std::vector<Region> m_regions;
  std::vector<std::string> m_keys;  // region_name of each region, by position
  std::map<std::string, Size> m_pictures;
  std::vector<std::string> m_list;
  std::optional<Position> m_cursor;
  std::vector<Candidate> m_carried;
  std::uint64_t m_counter = 0;
};

}  // namespace vitrine::testing
