// The state of one slideshow: the catalogue, the monitor slots, the pictures waiting
// to be placed and the timer, with the operations that move the show on. The program
// makes one Show at start and hands it to every handler.
//
// Pictures come from a PictureSource and may take a while to arrive. The show never
// waits for them: a step asks for its pictures and places them once they are all there,
// and whatever else would change the show meanwhile (further steps, a drop, a new start
// folder, a picture shown again) waits in turn behind it, so the screens go through
// exactly the states they would if every picture had been there at once.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/folder_watch.hpp"
#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "picture/picture_source.hpp"
#include "placement/best_fit.hpp"
#include "placement/slots.hpp"
#include "placement/timer.hpp"

namespace vitrine {

class Show {
 public:
  // `source` gives every picture the show needs; `scheduler` runs the slideshow timer
  // and must outlive the show.
  Show(std::unique_ptr<PictureSource> source, Scheduler& scheduler);
  // A show that decodes with `loader` on the spot, each step done before it returns.
  Show(Loader loader, Scheduler& scheduler);
  ~Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

  Catalogue catalogue;
  SlotTable slots;
  // Pictures of a batch step that were not left on show, waiting for the next step.
  CandidateList carry_over;
  unsigned timer_id = 0;  // 0 when the slideshow timer is stopped
  // The time between two ticks of the slideshow timer; a change takes effect when the
  // timer is next started.
  std::chrono::milliseconds interval = slideshow_interval;
  // How `resolve_start_path` reads folders.
  ScanSettings scan_settings;
  // Whether a list read from a folder follows that folder while it is shown: pictures that
  // arrive join the list, files that go leave it. Needs a running event loop.
  bool watch_folders = false;
  // Each picture that joins is shown at the next step, wherever the cursor stands; the
  // steps after it go on from the cursor.
  bool show_new = false;

  // Called with true whenever the slideshow timer is started (or started anew) and with
  // false when it is stopped, so that the program can follow whether the show runs. The
  // show keeps `observer` until it is replaced; null clears it.
  void set_timer_observer(std::function<void(bool running)> observer);

  PictureSource& source() { return *m_source; }

  // Runs `operation` once every step asked for before it has placed its pictures: at
  // once when none is waiting. Operations that change the list or place pictures go
  // through here. Steps that `operation` asks for run before anything queued after it.
  void in_turn(std::function<void()> operation);
  // Whether a step is waiting for its pictures.
  bool step_pending() const { return m_step.has_value(); }

  // Replaces the image list with the pictures of `start_path` (a folder or a picture
  // file) and writes a message to standard error when there are none. Anything still
  // waiting to be placed is dropped. Returns whether there are pictures.
  bool resolve_start_path(const std::string& start_path);

  // Reads `start_path` as resolve_start_path does, but on a thread of its own, so that a
  // folder slow to answer never holds up the program: what is asked for meanwhile waits
  // its turn. Then begins the show on what it read. Starts decoding the first picture
  // for monitors of `preload_for` as soon as the list is read, from that thread.
  void read_start_path(const std::string& start_path, std::vector<SlotShape> preload_for = {});

  // Starts the show on the current list: the timer, then the first forward advance.
  // Does nothing on an empty list.
  void begin();

  // Empties the image list and drops the candidates that refer to it. The list follows no
  // folder any more.
  void clear_image_list();

  // The folder the list follows, or null.
  const std::string* watched_folder() const { return m_watch ? &m_watch->folder() : nullptr; }

  // Complete pictures have arrived in the followed folder: each one not in the list yet
  // joins it where the order puts it (and waits to be shown next with `show_new`). When
  // the list was empty, the show starts again unless it is paused. Runs in turn.
  void join_pictures(std::vector<std::string> paths);
  // A file, or with `folder` a folder and everything in it, has left the followed folder:
  // it leaves the list without a word, and a carried-over picture of it is dropped. The
  // screens keep what they show. Runs in turn.
  void leave_pictures(std::string path, bool folder);
  // The followed folder is gone: the list empties, the screens keep what they show, and
  // a running timer keeps running. Runs in turn.
  void lose_folder();

  // One step of the show: moves the cursor one file and places pictures by the
  // placement mode of the first slot at the time of the call. Runs in turn.
  void advance(Direction direction);

  // Shows the cursor's file again on `slot`, fitted as the slot is set now, outside the
  // placement rules. Runs in turn; a slot closed meanwhile is left alone.
  void reshow_current(MonitorSlot& slot);

  // Starts the slideshow timer anew, replacing a running one.
  void restart_timer();
  // Stops the slideshow timer if it runs.
  void stop_timer();
  // One tick: a forward advance, unless one from an earlier tick still waits its turn.
  // Always keeps the timer.
  bool on_timer_tick();

  // The monitor window of `slot` has closed: the slot leaves the table, every list that
  // named it, and the timer stops with the last one. `slot` is destroyed.
  void on_window_destroy(MonitorSlot& slot);

  // A monitor has joined the display and `surface` holds its new windows: its slot goes
  // at the end of the table with the start values, and with the settings every slot
  // shares now (shrink-to-fit, slideshow, pan mode, placement mode) taken from the first
  // slot. The slot owns `surface`. The next step may place pictures on it.
  MonitorSlot& add_monitor(std::unique_ptr<Surface> surface, Size monitor);

  // The monitor of `slot` has a new size (a new resolution, or turned): pictures fitted
  // from now on fit `monitor`; the pictures on show stay as they are until they move.
  void resize_monitor(MonitorSlot& slot, Size monitor);

 private:
  // One step between asking for its pictures and placing them.
  struct Step {
    Direction direction;
    PlacementMode mode;
    std::vector<Position> files;     // what it asked for, in walking order
    std::vector<LoadResult> loaded;  // what came, by the same index
    std::size_t waiting = 0;         // deliveries still to come
    std::function<void()> then;      // what runs once they are all there
  };

  void run_queue();
  // Replaces the list with `read`, follows `folder` if there is one, and says so when
  // there are no pictures.
  void take_list(Catalogue read, std::optional<std::string> folder);
  // What a start path gives: its pictures, and the folder to follow when folders are
  // followed.
  struct StartRead {
    Catalogue catalogue;
    std::optional<std::string> folder;
  };
  // Reads the file system for `start_path`; safe on any thread.
  static StartRead read_start(const std::string& start_path, const ScanSettings& settings,
                              bool follow);
  void take_read_list(StartRead read);
  void start_step(Direction direction, PlacementMode mode);
  void fetch_files(std::vector<Position> files, const ShownSizes& sizes,
                   std::function<void()> then);
  void finish_step();
  void place_single(bool on_every_best_slot);
  void place_batch();
  void carry_on();
  void preload_next();
  void place_with_cascade(Candidate& candidate);
  bool on_show(const std::string& path) const;
  // make_candidate, without the warning for a file that has left the folder meanwhile.
  void add_candidate(CandidateList& candidates, Position file, LoadResult loaded);
  void drop_departed_candidates();
  void watch_folder(const std::string& folder);

  std::shared_ptr<PictureSource> m_source;
  Scheduler& m_scheduler;
  std::deque<std::function<void()>> m_queue;
  // Operations asked for by the one running now; they go to the front of the queue.
  std::vector<std::function<void()>> m_nested;
  bool m_running = false;
  // Nothing runs in turn while a start path is read.
  bool m_reading = false;
  std::optional<Step> m_step;
  // Counts started steps, so a delivery for a step that is over is recognised.
  unsigned m_step_number = 0;
  // A tick's advance is queued and has not started yet.
  bool m_tick_queued = false;
  std::function<void(bool)> m_timer_observer;
  // Follows the folder the list was read from; none for a dropped list.
  std::unique_ptr<FolderWatch> m_watch;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vitrine
