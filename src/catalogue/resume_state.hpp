// Where the show stood in a folder, so that it can start there again: the record of one
// folder, the text of the file that keeps them, and putting a freshly read list back where
// its record says, also when the folder has changed since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/image_list.hpp"

namespace vitrine {

// Where the show stood in the list of one folder. Names are paths inside that folder, as
// ImageList::name_in_folder gives them.
struct ResumePoint {
  // The current picture: the one at the cursor, shown first again.
  std::string picture;
  // A picture that joined the list and was shown after the current one, in its own turn;
  // empty when the current picture was the last one shown.
  std::string shown;
  // The order the list was read in.
  Order order = Order::folder;
  // How many pictures walked before the current one (kept for the folder order alone).
  std::size_t index = 0;
  // The current picture's modification time, in nanoseconds since the epoch, when known.
  std::optional<std::int64_t> modified_ns;
  // The placement mode by its number, 1 to 3, when the show gave one.
  std::optional<int> mode;
  // The round of a shuffled walk, and whether the current picture joined it after it began.
  std::optional<ShuffleRound> round;
  bool joined = false;
  friend bool operator==(const ResumePoint&, const ResumePoint&) = default;
};

// The point of one folder, named by its path as canonical_path spells it.
struct ResumeEntry {
  std::string folder;
  ResumePoint point;
  friend bool operator==(const ResumeEntry&, const ResumeEntry&) = default;
};
// The folders' points, the most recent first, each folder once.
using ResumeEntries = std::vector<ResumeEntry>;

// The most folders whose points are kept: the least recent goes when another comes.
inline constexpr std::size_t remembered_folders = 50;

// Puts `point` first in `entries` as the point of `folder`, in place of the one it had,
// and lets the least recent go past remembered_folders.
void remember_point(ResumeEntries& entries, std::string folder, ResumePoint point);
// The point `entries` hold for `folder`, if any.
const ResumePoint* point_for(const ResumeEntries& entries, std::string_view folder);

// The text that keeps `entries`: a GLib key file with a group for each folder, in order,
// and a checksum of all of it at its end. Any bytes in a name survive the round trip.
std::string resume_text(const ResumeEntries& entries);
// The entries of `text`; none unless it is exactly what resume_text writes, whole: a text
// cut short, garbled, of another version, or with anything added or left out is refused.
std::optional<ResumeEntries> parse_resume_text(std::string_view text);

// Where `catalogue`, read in `order` from a folder, stands now; none before the first
// step, or for a shuffled order on a list that is not shuffled. `shown` names an entry that
// joined the list and was shown after the cursor's, when one was. Reads nothing but the
// catalogue: for the event loop. The modification time is left for whoever writes it.
std::optional<ResumePoint> resume_point_of(const Catalogue& catalogue, Order order,
                                           std::optional<Position> shown = std::nullopt);

// Puts `catalogue`, just read in `order` as load_start_path reads a folder (cursor none),
// where `point` says the show stood: the next forward step shows the current picture, or
// first the picture shown after it. When the current picture has gone, the walk goes on at
// the nearest one still there: in name and natural order the next by name; in folder order
// the one at the same place, or the last; in modified order the next by modification time.
// A shuffled walk goes on with the round it was in: the pictures not yet shown in it,
// those that joined the folder since included, come before any picture again, and a new
// round begins when none is left. Read in another order than `point`'s, the show starts at
// the picture if it is still there, else as it would without `point`. Asks the file system
// for the times of the files: on the thread that read the folder.
void resume_at(Catalogue& catalogue, const ResumePoint& point, Order order);

}  // namespace vitrine
