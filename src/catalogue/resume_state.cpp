#include "catalogue/resume_state.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "support/file_identity.hpp"
#include "support/gref.hpp"

namespace vitrine {

void remember_point(ResumeEntries& entries, std::string folder, ResumePoint point) {
  std::erase_if(entries, [&folder](const ResumeEntry& entry) { return entry.folder == folder; });
  entries.insert(entries.begin(), ResumeEntry{std::move(folder), std::move(point)});
  if (entries.size() > remembered_folders) entries.resize(remembered_folders);
}

const ResumePoint* point_for(const ResumeEntries& entries, std::string_view folder) {
  for (const ResumeEntry& entry : entries)
    if (entry.folder == folder) return &entry.point;
  return nullptr;
}

// ---- The text ------------------------------------------------------------------------

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

constexpr const char* header_group = "resume";
constexpr const char* version = "1";
// What ends the text: the checksum of all that comes before it.
constexpr std::string_view check_opening = "\n[check]\nsha256=";
constexpr std::size_t checksum_digits = 64;
constexpr std::size_t check_size = check_opening.size() + checksum_digits + 1;

constexpr std::pair<Order, const char*> order_names[] = {
    {Order::folder, "folder"},     {Order::name, "name"},       {Order::natural, "natural"},
    {Order::modified, "modified"}, {Order::shuffle, "shuffle"},
};

const char* name_of(Order order) {
  for (const auto& [each, name] : order_names)
    if (each == order) return name;
  return "folder";
}

std::optional<Order> order_named(std::string_view text) {
  for (const auto& [each, name] : order_names)
    if (text == name) return each;
  return std::nullopt;
}

// Any bytes as ASCII that a key file keeps as it is: percent escapes but for the
// separators.
std::string escaped(std::string_view bytes) {
  GCharPtr text(
      g_uri_escape_bytes(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), "/"));
  return text.get();
}

std::optional<std::string> unescaped(const char* text) {
  GBytes* bytes = g_uri_unescape_bytes(text, -1, nullptr, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string result(data ? data : "", size);
  g_bytes_unref(bytes);
  return result;
}

std::string hexadecimal(std::uint64_t value) {
  char text[17];
  g_snprintf(text, sizeof text, "%016" G_GINT64_MODIFIER "x", static_cast<guint64>(value));
  return text;
}

std::string checksum(std::string_view text) {
  GCharPtr sum(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
  return sum.get();
}

std::string group_name(std::size_t number) {
  return "folder " + std::to_string(number);
}

// The raw value of `key` in `group`, or none.
std::optional<std::string> value_of(GKeyFile* file, const std::string& group, const char* key) {
  GCharPtr value(g_key_file_get_value(file, group.c_str(), key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

std::optional<std::uint64_t> unsigned_of(const std::optional<std::string>& text, unsigned base,
                                         std::uint64_t most) {
  guint64 value = 0;
  if (!text || !g_ascii_string_to_unsigned(text->c_str(), base, 0, most, &value, nullptr))
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> signed_of(const std::optional<std::string>& text) {
  gint64 value = 0;
  if (!text ||
      !g_ascii_string_to_signed(text->c_str(), 10, G_MININT64, G_MAXINT64, &value, nullptr))
    return std::nullopt;
  return value;
}

// The entry of `group`; none when a key it needs is missing or a value is not one the
// text could hold. What resume_text would not write is caught by writing it again.
std::optional<ResumeEntry> entry_of(GKeyFile* file, const std::string& group) {
  ResumeEntry entry;
  const std::optional<std::string> folder = value_of(file, group, "folder");
  const std::optional<std::string> picture = value_of(file, group, "picture");
  const std::optional<std::string> order = value_of(file, group, "order");
  if (!folder || !picture || !order) return std::nullopt;
  std::optional<std::string> folder_bytes = unescaped(folder->c_str());
  std::optional<std::string> picture_bytes = unescaped(picture->c_str());
  const std::optional<Order> read_order = order_named(*order);
  const std::optional<std::uint64_t> index =
      unsigned_of(value_of(file, group, "index"), 10, G_MAXSIZE);
  if (!folder_bytes || folder_bytes->empty() || !picture_bytes || picture_bytes->empty() ||
      !read_order || !index)
    return std::nullopt;
  entry.folder = std::move(*folder_bytes);
  ResumePoint& point = entry.point;
  point.picture = std::move(*picture_bytes);
  point.order = *read_order;
  point.index = static_cast<std::size_t>(*index);
  if (const std::optional<std::string> shown = value_of(file, group, "shown")) {
    std::optional<std::string> shown_bytes = unescaped(shown->c_str());
    if (!shown_bytes || shown_bytes->empty()) return std::nullopt;
    point.shown = std::move(*shown_bytes);
  }
  if (g_key_file_has_key(file, group.c_str(), "modified", nullptr)) {
    point.modified_ns = signed_of(value_of(file, group, "modified"));
    if (!point.modified_ns) return std::nullopt;
  }
  if (g_key_file_has_key(file, group.c_str(), "mode", nullptr)) {
    const std::optional<std::uint64_t> mode = unsigned_of(value_of(file, group, "mode"), 10, 3);
    if (!mode || *mode < 1) return std::nullopt;
    point.mode = static_cast<int>(*mode);
  }
  if (point.order == Order::shuffle) {
    const std::optional<std::uint64_t> seed =
        unsigned_of(value_of(file, group, "seed"), 16, G_MAXUINT64);
    const std::optional<std::uint64_t> origin =
        unsigned_of(value_of(file, group, "origin"), 16, G_MAXUINT64);
    const std::optional<std::int64_t> began = signed_of(value_of(file, group, "began"));
    const std::optional<std::string> joined = value_of(file, group, "joined");
    if (!seed || !origin || !began || !joined || (*joined != "true" && *joined != "false"))
      return std::nullopt;
    point.round = ShuffleRound{*seed, *origin, *began};
    point.joined = *joined == "true";
  }
  return entry;
}

}  // namespace

std::string resume_text(const ResumeEntries& entries) {
  KeyFilePtr file(g_key_file_new());
  GKeyFile* keys = file.get();
  g_key_file_set_value(keys, header_group, "version", version);
  std::size_t number = 0;
  for (const ResumeEntry& entry : entries) {
    const std::string group = group_name(++number);
    const char* name = group.c_str();
    const ResumePoint& point = entry.point;
    g_key_file_set_value(keys, name, "folder", escaped(entry.folder).c_str());
    g_key_file_set_value(keys, name, "picture", escaped(point.picture).c_str());
    if (!point.shown.empty())
      g_key_file_set_value(keys, name, "shown", escaped(point.shown).c_str());
    g_key_file_set_value(keys, name, "order", name_of(point.order));
    g_key_file_set_value(keys, name, "index", std::to_string(point.index).c_str());
    if (point.modified_ns)
      g_key_file_set_value(keys, name, "modified", std::to_string(*point.modified_ns).c_str());
    if (point.mode) g_key_file_set_value(keys, name, "mode", std::to_string(*point.mode).c_str());
    if (point.order == Order::shuffle && point.round) {
      g_key_file_set_value(keys, name, "seed", hexadecimal(point.round->seed).c_str());
      g_key_file_set_value(keys, name, "origin", hexadecimal(point.round->origin).c_str());
      g_key_file_set_value(keys, name, "began", std::to_string(point.round->began_us).c_str());
      g_key_file_set_value(keys, name, "joined", point.joined ? "true" : "false");
    }
  }
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(keys, &length, nullptr));
  std::string text(data.get(), length);
  if (!text.ends_with('\n')) text += '\n';
  const std::string sum = checksum(text);
  text += check_opening;
  text += sum;
  text += '\n';
  return text;
}

std::optional<ResumeEntries> parse_resume_text(std::string_view text) {
  if (text.size() < check_size) return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - check_size);
  const std::string_view check = text.substr(body.size());
  if (!check.starts_with(check_opening) || !check.ends_with('\n') ||
      check.substr(check_opening.size(), checksum_digits) != checksum(body))
    return std::nullopt;
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), body.data(), body.size(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GKeyFile* keys = file.get();
  gsize group_count = 0;
  GStrvPtr groups(g_key_file_get_groups(keys, &group_count));
  if (group_count == 0 || std::string_view(groups.get()[0]) != header_group ||
      value_of(keys, header_group, "version") != std::string(version))
    return std::nullopt;
  ResumeEntries entries;
  for (gsize index = 1; index < group_count; ++index) {
    const std::string group = groups.get()[index];
    if (group != group_name(index)) return std::nullopt;
    std::optional<ResumeEntry> entry = entry_of(keys, group);
    if (!entry || point_for(entries, entry->folder)) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  // Anything else in the text, or written otherwise, is not what resume_text wrote.
  if (resume_text(entries) != text) return std::nullopt;
  return entries;
}

// ---- Where the catalogue stands ------------------------------------------------------

std::optional<ResumePoint> resume_point_of(const Catalogue& catalogue, Order order,
                                           std::optional<Position> shown) {
  const ImageList& list = catalogue.image_list;
  if (!catalogue.cursor || (order == Order::shuffle) != list.shuffled()) return std::nullopt;
  const Position cursor = *catalogue.cursor;
  ResumePoint point;
  point.picture = list.name_in_folder(cursor);
  if (shown && *shown != cursor && *shown < list.positions())
    point.shown = list.name_in_folder(*shown);
  point.order = order;
  // The modified order goes by the place too when the time cannot be had.
  if (order == Order::folder || order == Order::modified) point.index = list.entries_before(cursor);
  if (order == Order::shuffle) {
    point.round = list.round();
    point.joined = list.joined_round(cursor);
  }
  return point;
}

namespace {

// When the status of the file at `path` last changed, in microseconds since the epoch:
// the moment it came into the folder, for a file copied or moved there.
std::optional<std::int64_t> changed_us(const std::string& path) {
  GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GRef<GFileInfo> info = GRef<GFileInfo>::adopt(g_file_query_info(
      file.get(), G_FILE_ATTRIBUTE_TIME_CHANGED "," G_FILE_ATTRIBUTE_TIME_CHANGED_USEC,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info || !g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_TIME_CHANGED))
    return std::nullopt;
  const guint64 seconds =
      g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_TIME_CHANGED);
  const guint32 micros =
      g_file_info_get_attribute_uint32(info.get(), G_FILE_ATTRIBUTE_TIME_CHANGED_USEC);
  return static_cast<std::int64_t>(seconds) * G_USEC_PER_SEC + micros;
}

// The entry the walk goes on at when the current picture of `point` has gone from a list
// in `order`, one not shuffled.
Position nearest(const ImageList& list, const ResumePoint& point, Order order) {
  if (order == Order::name || order == Order::natural) {
    const PathLess less = path_less(order);
    const std::string wanted = list.path_in_folder(point.picture);
    for (std::optional<Position> each = list.first(); each;
         each = list.next(*each, Direction::forward))
      if (less(wanted, list.path(*each))) return *each;
    return list.first();
  }
  if (order == Order::modified && point.modified_ns) {
    // The one changed next after it, in the order the folder sorts equal times in.
    const auto wanted = std::make_tuple(*point.modified_ns, std::string_view(point.picture));
    std::optional<std::tuple<std::int64_t, std::string_view, Position>> best;
    for (Position each = 0; each < list.positions(); ++each) {
      if (list.removed(each)) continue;
      const std::optional<FileIdentity> identity = file_identity(list.path(each));
      if (!identity) continue;
      const std::string_view name = list.name_in_folder(each);
      if (std::make_tuple(identity->modified_ns, name) <= wanted) continue;
      const auto here = std::make_tuple(identity->modified_ns, name, each);
      if (!best || here < *best) best = here;
    }
    return best ? std::get<2>(*best) : list.first();
  }
  // By its place: the one that walks where it walked, or the last.
  Position at = list.first();
  for (std::size_t walked = 0; walked < point.index; ++walked) {
    const std::optional<Position> next = list.next(at, Direction::forward);
    if (!next) break;
    at = *next;
  }
  return at;
}

// Puts the shuffled `list` back into the round of `point`, whose current picture is at
// `current` if it is still there, and returns the entry the walk goes on at; none when the
// round has nothing left to show, and the list stays as it was drawn.
std::optional<Position> resume_round(ImageList& list, const ResumePoint& point,
                                     std::optional<Position> current) {
  const ShuffleRound& round = *point.round;
  // The round's own pictures in its keys' order, then those that joined it in the order
  // they came.
  struct Place {
    bool joined;
    std::uint64_t key;
    Position position;
    auto rank() const { return std::make_tuple(joined, key); }
    bool operator<(const Place& other) const {
      return std::make_tuple(joined, key, position) <
             std::make_tuple(other.joined, other.key, other.position);
    }
  };
  const auto place_of = [&](Position position, std::optional<bool> joined) {
    const std::optional<std::int64_t> changed = changed_us(list.path(position));
    if (!joined) joined = changed && *changed >= round.began_us;
    if (*joined) {
      const std::int64_t came = std::max<std::int64_t>(changed.value_or(0), 0);
      return Place{true, static_cast<std::uint64_t>(came), position};
    }
    return Place{false, shuffle_key(round.seed, list.name_in_folder(position)) - round.origin,
                 position};
  };
  std::vector<Place> places;
  places.reserve(list.size());
  for (Position each = 0; each < list.positions(); ++each) {
    if (list.removed(each)) continue;
    places.push_back(
        place_of(each, each == current ? std::optional<bool>(point.joined) : std::nullopt));
  }
  std::sort(places.begin(), places.end());
  std::optional<Position> next = current;
  if (!next) {
    // The first that was still to come after it: of the round's own ones, those whose keys
    // come later; all of those that joined, or those that joined after it.
    const Place gone{point.joined,
                     point.joined ? 0 : shuffle_key(round.seed, point.picture) - round.origin, 0};
    const auto later = std::find_if(places.begin(), places.end(), [&gone](const Place& place) {
      return place.rank() >= gone.rank();
    });
    if (later == places.end()) return std::nullopt;
    next = later->position;
  }
  std::vector<Position> order;
  order.reserve(places.size());
  std::size_t own = 0;
  for (const Place& place : places) {
    order.push_back(place.position);
    if (!place.joined) ++own;
  }
  list.walk_round(round, order, own);
  return next;
}

}  // namespace

void resume_at(Catalogue& catalogue, const ResumePoint& point, Order order) {
  ImageList& list = catalogue.image_list;
  if (list.empty()) return;
  const std::optional<Position> current = list.find(list.path_in_folder(point.picture));
  std::optional<Position> next;
  if (point.order != order) {
    // How far the walk had got means nothing in another order; the picture still does.
    next = current;
    if (next && list.shuffled()) list.walk_first(*next);
  } else if (order == Order::shuffle) {
    if (!list.shuffled() || !point.round) return;
    next = resume_round(list, point, current);
  } else {
    next = current ? *current : nearest(list, point, order);
  }
  if (!next) return;
  // A picture that joined and was shown after the current one comes first again, in its own
  // turn; the walk goes on after the current picture, which was shown before it.
  const std::optional<Position> shown =
      point.shown.empty() ? std::nullopt : list.find(list.path_in_folder(point.shown));
  if (shown && *shown != *next) {
    catalogue.arrivals.push_back(*shown);
    if (current == next) {
      catalogue.cursor = current;
      return;
    }
  }
  // One step before it, so that the next forward step lands on it. A shuffled walk starts
  // at its first entry from no cursor, and would begin a new round from its last.
  catalogue.cursor = list.shuffled()
                         ? list.next(*next, Direction::backward)
                         : std::optional(step_position(list, *next, Direction::backward));
}

}  // namespace vitrine
