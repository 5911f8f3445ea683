// The state of one slideshow: the catalogue, the monitor slots, the pictures waiting
// to be placed and the timer, with the operations that move the show on. The program
// makes one Show at start and hands it to every handler.
#pragma once

#include <optional>
#include <string>

#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "placement/best_fit.hpp"
#include "placement/slots.hpp"
#include "placement/timer.hpp"

namespace vitrine {

class Show {
 public:
  // `loader` decodes every picture the show needs; `scheduler` runs the slideshow timer
  // and must outlive the show.
  Show(Loader loader, Scheduler& scheduler);
  ~Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

  Catalogue catalogue;
  SlotTable slots;
  // Pictures of a batch step that were not left on show, waiting for the next step.
  CandidateList carry_over;
  unsigned timer_id = 0;  // 0 when the slideshow timer is stopped

  const Loader& loader() const { return m_loader; }

  // Replaces the image list with the pictures of `start_path` (a folder or a picture
  // file) and writes a message to standard error when there are none. Anything still
  // waiting to be placed is dropped. Returns whether there are pictures.
  bool resolve_start_path(const std::string& start_path);

  // Starts the show on the current list: the timer, then the first forward advance.
  // Does nothing on an empty list.
  void begin();

  // Empties the image list and drops the candidates that refer to it.
  void clear_image_list();

  // One step of the show: moves the cursor one file and places pictures by the
  // first slot's placement mode.
  void advance(Direction direction);

  // Starts the slideshow timer anew, replacing a running one.
  void restart_timer();
  // Stops the slideshow timer if it runs.
  void stop_timer();
  // One tick: a forward advance. Always keeps the timer.
  bool on_timer_tick();

  // The monitor window of `slot` has closed: the slot leaves the table, every list that
  // named it, and the timer stops with the last one. `slot` is destroyed.
  void on_window_destroy(MonitorSlot& slot);

 private:
  void advance_cascade(Position cursor);
  void advance_all_best(Position cursor);
  void advance_batch(Position cursor, Direction direction);
  void place_with_cascade(Candidate& candidate);
  bool on_show(const std::string& path) const;

  Loader m_loader;
  Scheduler& m_scheduler;
};

}  // namespace vitrine
