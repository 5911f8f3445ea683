// The state of one slideshow: the catalogue, the monitor slots, the settings they share,
// the pictures waiting to be placed and the timer, with the operations that move the show
// on. The program makes one Show at start and hands it to every handler; nothing else
// changes the show's state.
//
// Pictures come from a PictureSource and may take a while to arrive. The show never
// waits for them: a step asks for its pictures and places them once they are all there,
// and whatever else would change the show meanwhile waits in turn behind it (see
// StepQueue). A step places with the settings of the moment it was asked for.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/empty_start.hpp"
#include "catalogue/folder_watch.hpp"
#include "catalogue/image_list.hpp"
#include "catalogue/resume_book.hpp"
#include "picture/decode.hpp"
#include "picture/picture.hpp"
#include "picture/picture_source.hpp"
#include "placement/best_fit.hpp"
#include "placement/latest_only.hpp"
#include "placement/load_warnings.hpp"
#include "placement/regions.hpp"
#include "placement/show_settings.hpp"
#include "placement/slots.hpp"
#include "placement/step_queue.hpp"
#include "placement/timer.hpp"

namespace vitrine {

// Whether a folder that starts where the show stood in it takes the placement mode it was
// left in, or keeps the show's own, which the command line asked for.
enum class ResumedMode { stored, kept };

class Show {
 public:
  // `source` gives every picture the show needs; `scheduler` runs the slideshow timer
  // and must outlive the show.
  Show(std::unique_ptr<PictureSource> source, Scheduler& scheduler);
  // A show that decodes with `decode` on the spot, each step done before it returns.
  Show(DecodeFile decode, Scheduler& scheduler);
  ~Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

  // ---- What the show is now -------------------------------------------------------------

  const ShowSettings& settings() const { return m_settings; }
  const SlotTable& slots() const { return m_slots; }
  // The places pictures go, with what each shows.
  const RegionTable& regions() const { return m_regions; }
  const Catalogue& catalogue() const { return m_catalogue; }
  // Pictures of a batch step that were not left on show, waiting for the next step.
  const CandidateList& carry_over() const { return m_carry_over; }
  bool timer_running() const { return m_timer_id != 0; }
  // Whether a step is waiting for its pictures.
  bool step_pending() const { return m_step.has_value(); }

  // ---- How it runs ----------------------------------------------------------------------

  // The time between two ticks of the slideshow timer, from the timer's next start on.
  void set_interval(std::chrono::milliseconds interval) { m_interval = interval; }
  // How the start paths asked for from now on are read, and the order pictures that join
  // the list take: `order` when given, and sub-folders too with `recursive` (never turned
  // off again). In turn: a list being read, or followed, keeps the order it was read in
  // until the next start path replaces it. `formats`, when given, also decide which files
  // are pictures from the next folder read on, and which decoders may read them from now on.
  void set_folder_reading(std::optional<Order> order, bool recursive,
                          std::optional<FormatSet> formats = std::nullopt);
  const ScanSettings& folder_reading() const { return m_scan_settings; }
  // Whether a start path is being read, or the list it gave waits its turn to be taken.
  bool reading() const { return m_reads.waiting() || m_read_answer != nullptr; }
  // Each picture that joins the list is shown at the next step, wherever the cursor
  // stands; the steps after it go on from the cursor.
  // In turn, like the folder reading.
  void set_show_new(bool show_new);
  // Whether a list read from a folder follows that folder while it is shown: pictures
  // that arrive join the list, files that go leave it. Needs a running event loop.
  void set_follow_folders(bool follow) { m_follow_folders = follow; }
  // Called with true whenever the slideshow timer is started (or started anew) and with
  // false when it is stopped. The show keeps `observer` until it is replaced; null clears
  // it.
  void set_timer_observer(std::function<void(bool running)> observer);
  // From the next start path read on, a folder's list starts where the show stood in that
  // folder last, as `book` remembers it (a start path that names a picture starts there
  // instead), and the show tells `book` where it stands after each step that moves on and
  // each change of the placement mode, for as long as it shows that folder. Null stops
  // both; without a book nothing is read or written. The show shares `book`.
  void set_resuming(std::shared_ptr<ResumeBook> book);
  const std::shared_ptr<ResumeBook>& resume_book() const { return m_resume_book; }
  // Whether the folders read from now on take the placement mode they were left in. In
  // turn, like the folder reading.
  void set_resumed_mode(ResumedMode mode);

  // ---- The pictures ---------------------------------------------------------------------

  // Replaces the image list with the pictures of `start_path` (a folder or a picture
  // file) at once, and writes a message to standard error when there are none. Anything
  // still waiting to be placed is dropped, and so is a start path still being read.
  // Returns whether there are pictures. Reads the file system on the calling thread:
  // never on a running event loop, where read_start_path serves.
  bool resolve_start_path(const std::string& start_path);

  // Reads `start_path` as resolve_start_path does, on a thread of its own, so that a path
  // slow to answer, or one that never does, holds up neither the program nor the show:
  // the read starts in turn, and meanwhile steps, keys and the timer go on with the
  // current list. Once read, in turn, the list is replaced and the show begins on it.
  // Starts decoding the first picture for monitors of `preload_for` as soon as the list is
  // read, from that thread. A followed folder is watched before it is read, so a picture
  // that arrives meanwhile joins the new list exactly once.
  // The latest read counts: a later read, a drop, set_list or resolve_start_path drops
  // one still running, and its late answer with it. A read that gets no further for as
  // long as the loading of a picture is waited for (its path, or a folder of it, does not
  // answer) is given up with the warning for a picture that timed out, and the show keeps
  // its list.
  // `outcome`, when given, is told once, on the event loop, how the read ended: with
  // nothing when its list was taken, else with why it gave no list (no pictures, given up);
  // a read that something later replaced tells nothing, and drops `outcome`.
  using ReadOutcome = std::function<void(const std::optional<std::string>& why_not)>;
  void read_start_path(const std::string& start_path, std::vector<SlotShape> preload_for = {},
                       ReadOutcome outcome = {});

  // Starts decoding the first picture `start_path` shows, read with `settings` and placed
  // in `mode` on monitors of `monitors`, on a thread of its own; changes nothing in the
  // show. For a start before the windows exist: the read that follows finds the picture
  // decoded, or being decoded.
  void preload_start(const std::string& start_path, const ScanSettings& settings,
                     PlacementMode mode, std::vector<SlotShape> monitors);

  // In turn: the list becomes `paths`, in that order, with the cursor at `cursor` (none:
  // before the first step). The list follows no folder; a start path still being read
  // counts no more.
  void set_list(std::vector<std::string> paths, std::optional<Position> cursor = std::nullopt);
  // In turn: the cursor stands on `path` when the list holds it, so the next step goes on
  // from there; the list stays as it is.
  void go_to(const std::string& path);
  // In turn: the picture of `path` becomes what the whole window of `slot` records, as if
  // the cascade had placed it there, with its best regions from there on; the window, which
  // shows it already, is not drawn again. For a show that takes over windows another show
  // has filled. A file that gives no picture, or is not in the list, changes nothing.
  void take_shown(const MonitorSlot& slot, const std::string& path);
  // Files dropped on a window, in turn: the list becomes `paths` and, when there are
  // any, the first of them is shown at once and the timer restarts, also when the show
  // was paused. A start path still being read counts no more.
  void drop(std::vector<std::string> paths);

  // Starts the show on the current list: the timer, then the first forward advance.
  // Does nothing on an empty list.
  void begin();

  // Empties the image list at once and drops the candidates and the step that refer to
  // it. The list follows no folder any more.
  void clear_image_list();

  // ---- What the followed folder reports, each in turn ---------------------------------

  // Complete pictures have arrived: each one not in the list yet joins it where the order
  // puts it (and waits to be shown next with show-new). When the list was empty, the show
  // starts again unless it is paused.
  void join_pictures(std::vector<std::string> paths);
  // A file, or with `folder` a folder and everything in it, has left: it leaves the list
  // without a word, and a carried-over picture of it is dropped. The screens keep what
  // they show.
  void leave_pictures(std::string path, bool folder);
  // The followed folder is gone: the list empties, the screens keep what they show, and
  // a running timer keeps running.
  void lose_folder();

  // ---- Steps and the timer --------------------------------------------------------------

  // One step of the show, in turn: moves the cursor one file and places pictures by the
  // placement mode and settings of the time of the call.
  void advance(Direction direction);
  // A step asked for by the user: the advance, then the timer starts anew, also when the
  // slideshow is paused (its setting stays off).
  void step(Direction direction);

  // Shows the cursor's file again on `slot`, in turn, fitted as the settings of the time
  // of the call say, outside the placement rules; a slot closed meanwhile is left alone.
  void reshow_current(const MonitorSlot& slot);

  // Starts the slideshow timer anew, replacing a running one.
  void restart_timer();
  // Stops the slideshow timer if it runs.
  void stop_timer();
  // One tick: a forward advance, unless one from an earlier tick still waits its turn.
  // Always keeps the timer.
  bool on_timer_tick();

  // ---- The settings the keys change -----------------------------------------------------

  // Shrink-to-fit on or off, then the cursor's file shown again on `receiving`. Returns
  // the new setting.
  bool toggle_shrink_to_fit(const MonitorSlot& receiving);
  // Pan mode on or off, then the cursor's file shown again on `receiving`. Returns the
  // new setting.
  bool toggle_pan_mode(const MonitorSlot& receiving);
  // The slideshow on (the timer starts anew) or off (the timer stops). Returns the new
  // setting.
  bool toggle_slideshow();
  // The next steps place by `mode`; nothing is placed again now. A resume book is told.
  void set_mode(PlacementMode mode);
  // As set_mode, for a start about to read another folder: where the show stands in this
  // one is not remembered with it.
  void set_mode_for_start(PlacementMode mode) { m_settings.mode = mode; }
  // The pictures placed from the next step on carry the caption `caption` asks for. It is
  // written over the foot of each picture, except while pictures are shown at full size
  // or in pan mode, where it would hide part of what the user looks at or pans.
  void set_caption(Caption caption);
  // The pictures placed from the next step on fade in over the ones they replace for
  // `fade` (0: at once), but not in pan mode. A fade ends at once when the next step
  // places its pictures, and when full size or pan mode is turned on or off.
  void set_fade(std::chrono::milliseconds fade);
  // The places the monitors offer from now on. Regions that are gone take their pictures
  // off the screen; the others keep theirs.
  void set_layout(const Layout& layout);
  // The layout's tiles (pairs when it names none) offered, or not, from now on, as
  // set_layout. Returns the new setting.
  bool toggle_split();
  // What fills a place around the pictures placed from the next step on.
  void set_background(const Background& background);

  // ---- One monitor's windows ------------------------------------------------------------

  // The slot's window goes into fullscreen, or out of it, by what it was last asked.
  void toggle_fullscreen(const MonitorSlot& slot);
  // Every options window shown, or hidden, together.
  void toggle_options();
  // The user closed the slot's options window, which is hidden now.
  void options_closed(const MonitorSlot& slot);
  // Moves the picture on the slot's window by the given pixels, when it shows one.
  void scroll(const MonitorSlot& slot, double dx, double dy);

  // ---- Monitors -------------------------------------------------------------------------

  // A monitor of `monitor` pixels whose colours `profile` describes (null: sRGB) has joined
  // the display and `surface` holds its new windows: its slot goes at the end of the table
  // with the start values. The slot owns `surface`. The next step may place pictures on it.
  // `place` says where the monitor stands, for spans.
  const MonitorSlot& add_monitor(std::unique_ptr<Surface> surface, Size monitor,
                                 ProfileRef profile = nullptr, MonitorPlace place = {});
  // The monitor of `slot` stands somewhere else now, or has another scale.
  void move_monitor(const MonitorSlot& slot, MonitorPlace place);
  // The monitor of `slot` has a new size (a new resolution, or turned): pictures fitted
  // from now on fit `monitor`; the pictures on show stay as they are until they move.
  void resize_monitor(const MonitorSlot& slot, Size monitor);
  // The monitor window of `slot` has closed: the slot leaves the table, every list that
  // named it, and the timer stops with the last one. `slot` is destroyed.
  void on_window_destroy(const MonitorSlot& slot);

 private:
  // One step between asking for its pictures and placing them. Dropping it cancels the
  // fetches still to come.
  struct Step {
    Direction direction;
    ShowSettings settings;              // as they were when the step was asked for
    std::vector<Position> files;        // what it asked for, in walking order
    std::vector<LoadResult> loaded;     // what came, by the same index
    std::size_t waiting = 0;            // deliveries still to come
    std::function<void()> then;         // what runs once they are all there
    std::vector<PendingFetch> fetches;  // of `files`, by the same index
  };
  // What a start path gives: its pictures, and the folder followed.
  struct StartRead {
    Catalogue catalogue;
    std::optional<std::string> folder;
    std::string start_path;
    std::optional<EmptyStartReason> empty;  // why there are no pictures, when there are none
    Order order = Order::folder;            // what the list was read in
    // While resuming: the folder the pictures are of, as the resume book names it, and the
    // placement mode it was left in, when that is to be taken with the list.
    std::optional<std::string> resume_folder;
    std::optional<PlacementMode> mode;
  };
  // The resume book a read looks in, if any, and whether it takes the mode stored there.
  struct Resuming {
    std::shared_ptr<ResumeBook> book;
    ResumedMode mode = ResumedMode::stored;
  };

  // Asks `source` for the picture the first step on `read` shows, for `monitors`.
  static void preload_first(PictureSource& source, const Catalogue& read,
                            const std::vector<SlotShape>& monitors, PlacementMode mode);
  // Has `folder`, in the tree of the followed folder `root`, watched before it is read.
  using WatchFolder = std::function<void(const std::string& root, const std::string& folder)>;
  // Reads the file system for `start_path`; safe on any thread. With `follow`, paths are
  // spelled as a followed folder reports them, and `watch` (when given) is called for each
  // folder before it is read. `getting_on` (when given) is told whenever the read gets on
  // to another folder. A folder read with a resume book starts where the book says.
  static StartRead read_start(const std::string& start_path, const ScanSettings& settings,
                              bool follow, const Resuming& resuming, const WatchFolder& watch,
                              const std::function<void()>& getting_on = {});
  // On the event loop: the list about to be read will follow `root`, and the folder of
  // `monitor` in it. The watch is made now, its news held back until the list is taken.
  void watch_before_reading(const std::string& root, FolderWatch::Monitor monitor);
  // Replaces the list with `read`; when there are no pictures, says so and why.
  void take_list(StartRead read);
  // Works out why `read` gave no pictures, when it gave none; asks the file system, so
  // only where the read ran. Safe on any thread.
  static void explain_if_empty(StartRead& read, const ScanSettings& settings);
  // Says on the standard error stream and on every monitor why `read` gave no pictures.
  void tell_empty_start(const StartRead& read);
  // Writes `reason` on the standard error stream, as the program's own line.
  static void write_reason(const std::string& reason);
  // Why `read` gave no pictures, in one line.
  std::string empty_reason(const StartRead& read) const;
  void take_read_list(StartRead read, ReadOutcome& outcome);
  // The read still running, if any, counts no more, nor does the watch made for it.
  void forget_read();
  // The watch made for the list just taken follows it, and its news held back so far come.
  void follow_taken_list();
  std::unique_ptr<FolderWatch> follow_folder(const std::string& folder);
  // News of the watch made for a read, held back until its list is taken.
  struct HeldNews;
  FolderEvents held_news(FolderEvents events) const;

  void start_step(Direction direction, const ShowSettings& settings);
  // Tells the resume book where the show stands, placing in `mode`, while it shows a folder
  // with one; not when the book was told that already.
  void tell_where(PlacementMode mode);
  void begin_step(Direction direction, const ShowSettings& settings);
  void end_step();
  void fetch_files(std::vector<Position> files, const ShownSizes& sizes,
                   std::function<void()> then);
  void finish_step();
  void place_single();
  void place_batch();
  void preload_next();
  void place_with_cascade(Candidate& candidate);
  // The regions anew for the slots and the layout of now; pictures on regions that are gone
  // leave the screen.
  void rebuild_regions();
  // rebuild_regions, when monitors have moved or turned since the regions were made.
  void refresh_regions();
  // Where R and A show `path` again on `slot`'s window with `settings`.
  Region* reshown_region(const MonitorSlot& slot, const std::string& path,
                         const ShowSettings& settings);
  // How many pictures one batch step places with `layout`: one for each cell of every
  // monitor.
  std::size_t batch_room(const Layout& layout) const;
  bool on_show(const std::string& path) const;
  // Whether `loaded` is a picture; if not, the warning for the file, unless it has only
  // left the followed folder meanwhile (for a file still in the list, the warning comes
  // once a worker has looked). The one place that reports failed loads.
  bool loaded_well(Position file, const LoadResult& loaded);
  // make_candidate for what loading `file` gave, reported by loaded_well.
  void add_candidate(CandidateList& candidates, Position file, LoadResult loaded);
  // Whether captions stand over the pictures with the settings of now, and every surface
  // told so.
  bool captions_shown() const;
  void show_captions();
  // Every fade in progress ends at once.
  void finish_fades();
  // The pictures on windows whose size changed since they were shown go where their
  // regions lie now (see lay_out_again).
  void lay_out_windows(const ShowSettings& settings);

  std::shared_ptr<PictureSource> m_source;
  Scheduler& m_scheduler;
  ShowSettings m_settings;
  SlotTable m_slots;
  RegionTable m_regions;
  // Monitors have moved or turned since the regions were made.
  bool m_regions_stale = false;
  // Placements made so far: each new picture's age.
  std::uint64_t m_placements = 0;
  Catalogue m_catalogue;
  CandidateList m_carry_over;
  StepQueue m_queue;
  unsigned m_timer_id = 0;  // 0 when the slideshow timer is stopped
  std::chrono::milliseconds m_interval = slideshow_interval;
  ScanSettings m_scan_settings;
  bool m_show_new = false;
  bool m_follow_folders = false;
  // Destroyed before the source, which its fetches' handles tell when they are dropped.
  std::optional<Step> m_step;
  // The start path being read; only the latest counts.
  LatestOnly m_reads;
  // What the latest read gave, waiting its turn to be taken; dropped, and its turn with
  // it, when something replaces the list first.
  std::shared_ptr<StartRead> m_read_answer;
  // Why the start path gave no pictures, as every monitor shows it until pictures come.
  std::string m_empty_notice;
  // The watch made for the list being read, and the news it holds back meanwhile.
  std::unique_ptr<FolderWatch> m_next_watch;
  std::shared_ptr<HeldNews> m_next_news;
  // The fetches of take_shown still waiting for their pictures.
  std::vector<PendingFetch> m_taking;
  // A tick's advance is queued and has not started yet.
  bool m_tick_queued = false;
  std::function<void(bool)> m_timer_observer;
  // Follows the folder the list was read from; none for a dropped list.
  std::unique_ptr<FolderWatch> m_watch;
  LoadWarnings m_load_warnings;
  // Where the show tells where it stands, and whether the folders read take their mode.
  std::shared_ptr<ResumeBook> m_resume_book;
  ResumedMode m_resumed_mode = ResumedMode::stored;
  // The folder the list was read from, as the book names it, and the order it was read in,
  // while the show tells the book where it stands in it.
  std::optional<std::string> m_resume_folder;
  Order m_resume_order = Order::folder;
  // The picture that joined and was shown after the cursor's at the latest step, if one
  // was; and the point the book was told last.
  std::optional<Position> m_shown_arrival;
  std::optional<ResumePoint> m_told_point;
};

}  // namespace vitrine
