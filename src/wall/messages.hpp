// What the machines of a wall say to each other through the broker: small JSON documents,
// each with the version of their format. Everything read from the broker is untrusted
// (another machine, or anyone with a login on the broker, may have written it), so every
// field is checked for its type and range, unknown fields and other versions are refused,
// and a document larger than max_message_bytes is not parsed at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "placement/surface.hpp"
#include "support/expected.hpp"

namespace vitrine::wall {

// The version every document carries as "v"; others are refused.
inline constexpr int message_version = 1;
// The largest document read or written, in bytes.
inline constexpr std::size_t max_message_bytes = 64 * 1024;
// The most monitors one machine announces, and the most orders one document carries.
inline constexpr std::size_t max_monitors = 16;
inline constexpr std::size_t max_orders = 64;
// The longest relative path, caption, notice, profile name and action argument, in bytes.
inline constexpr std::size_t max_text_bytes = 4096;
// The largest monitor side, picture side and area coordinate, in device pixels.
inline constexpr int max_pixels = 65536;

// Why a document was refused.
enum class MessageError {
  too_large,       // longer than max_message_bytes
  not_json,        // not a JSON object
  wrong_version,   // "v" missing or another version
  wrong_type,      // "type" missing or not the one expected
  missing_field,   // a field the type needs is not there
  bad_field,       // a field of the wrong type, out of range, or one not known
};

// A short English phrase for the log, such as "a field of the wrong type".
std::string_view message_error_text(MessageError error);

// A machine's name on the wall: 1 to 64 of A-Z a-z 0-9 . _ -, so it can stand in a topic.
bool valid_machine_name(std::string_view name);

// ---- Announcements ------------------------------------------------------------------------

// One monitor of a machine, as it announces it.
struct MonitorAnnouncement {
  unsigned id = 0;        // the machine's own name for the monitor, 1 or more
  int width = 0;          // device pixels, 1 to max_pixels
  int height = 0;
  int scale = 1;          // 1 to 8
  std::string profile;    // the colour profile's name; empty for sRGB
  int x = 0;              // where the monitor stands in the wall, device pixels,
  int y = 0;              // -max_pixels*16 to max_pixels*16
  friend bool operator==(const MonitorAnnouncement&, const MonitorAnnouncement&) = default;
};

// Type "machine": retained on the machine's own topic for as long as it is on the wall.
struct MachineAnnouncement {
  std::string machine;                        // valid_machine_name
  std::vector<MonitorAnnouncement> monitors;  // at most max_monitors, ids distinct
  friend bool operator==(const MachineAnnouncement&, const MachineAnnouncement&) = default;
};

// Type "leader": retained on the leader topic by the machine that leads.
struct LeaderClaim {
  std::string machine;       // valid_machine_name
  std::int64_t claimed_us = 0;  // when, on the claimant's wall clock (g_get_real_time), >= 0
  friend bool operator==(const LeaderClaim&, const LeaderClaim&) = default;
};

// ---- Orders from the leader to a machine -------------------------------------------------

// A file of the shown folder, named by its path relative to the folder, with what the
// leader saw of it, so that a machine with another file of that name does not show it.
struct FileMention {
  std::string path;           // relative; 1 to max_text_bytes; see relative_path_allowed
  std::int64_t size = 0;      // bytes, >= 0
  std::int64_t modified_us = 0;  // modification time, microseconds since the epoch, >= 0
  friend bool operator==(const FileMention&, const FileMention&) = default;
};

// What a surface is told to do.
enum class OrderKind {
  present,         // "present": file, fitted, area?, caption, name, fade_ms, backdrop
  clear,           // "clear": area, fade_ms
  captions,        // "captions": on
  finish_fade,     // "finish-fade"
  scroll,          // "scroll": dx, dy
  options,         // "options": on
  notice,          // "notice": text
  standing_notice, // "standing-notice": text
};

// One order for one monitor. Each kind uses only the fields its comment above names; the
// others keep their defaults when written and must be absent when read.
struct Order {
  OrderKind kind = OrderKind::present;
  unsigned monitor = 0;             // the receiving machine's monitor id, 1 or more
  // present
  FileMention file;
  Size fitted;                      // the size to show the picture at, 1 to max_pixels
  std::optional<Area> area;         // none: the whole window (also for present)
  std::string caption;              // may be empty
  std::string name;                 // the file name for the window's title; may be empty
  std::optional<Colour> colour;     // "colour": "#rrggbb" behind the picture
  bool blurred = false;             // "blurred": the picture's own backdrop behind it
  // present and clear
  int fade_ms = 0;                  // 0 to 10000
  // captions and options
  bool on = false;
  // scroll
  double dx = 0;                    // -max_pixels to max_pixels, finite
  double dy = 0;
  // notice and standing-notice
  std::string text;
  friend bool operator==(const Order&, const Order&) = default;
};

// Type "orders": what one machine's monitors do at one moment, in order.
struct Orders {
  std::int64_t at_us = 0;     // when, on the wall clock (g_get_real_time), >= 0
  std::vector<Order> orders;  // 1 to max_orders
  friend bool operator==(const Orders&, const Orders&) = default;
};

// Type "preload": the leader will soon show this file somewhere on the wall; every machine
// may start decoding it for its monitors.
struct PreloadHint {
  FileMention file;
  friend bool operator==(const PreloadHint&, const PreloadHint&) = default;
};

// ---- From a machine to the leader --------------------------------------------------------

// Type "missing": a machine could not show a file it was ordered to.
struct MissingReport {
  std::string machine;   // valid_machine_name
  unsigned monitor = 0;  // 1 or more
  std::string path;      // relative, as the order named it (not checked further)
  friend bool operator==(const MissingReport&, const MissingReport&) = default;
};

// Type "action": a key or a bus action on a machine, for the leader to carry out.
struct ActionRequest {
  std::string machine;                  // valid_machine_name
  unsigned monitor = 0;                 // the window it came from; 0 for none
  std::string action;                   // 1 to 64 of a-z and -
  std::optional<std::string> argument;  // up to max_text_bytes
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

// ---- The leader's state ------------------------------------------------------------------

// What one monitor shows.
struct ShownPicture {
  std::string machine;   // valid_machine_name
  unsigned monitor = 0;  // 1 or more
  std::string path;      // relative
  friend bool operator==(const ShownPicture&, const ShownPicture&) = default;
};

// Type "state": retained by the leader after each step, for the machine that leads next.
struct WallState {
  std::string current;               // the cursor's file, relative; empty for none
  int mode = 1;                      // 1 to 3
  bool playing = true;
  std::vector<ShownPicture> shown;   // at most max_monitors * 16
  friend bool operator==(const WallState&, const WallState&) = default;
};

// ---- Writing and reading -----------------------------------------------------------------

// Each writes one document (compact JSON, its "v" and "type" first).
std::string write_message(const MachineAnnouncement& message);
std::string write_message(const LeaderClaim& message);
std::string write_message(const Orders& message);
std::string write_message(const MissingReport& message);
std::string write_message(const ActionRequest& message);
std::string write_message(const WallState& message);
std::string write_message(const PreloadHint& message);

// Each reads one document of its type; refuses anything write_message would not write.
Expected<MachineAnnouncement, MessageError> read_machine(std::string_view text);
Expected<LeaderClaim, MessageError> read_leader(std::string_view text);
Expected<Orders, MessageError> read_orders(std::string_view text);
Expected<MissingReport, MessageError> read_missing(std::string_view text);
Expected<ActionRequest, MessageError> read_action(std::string_view text);
Expected<WallState, MessageError> read_state(std::string_view text);
Expected<PreloadHint, MessageError> read_preload(std::string_view text);

// Whether `path` may name a file under the shown folder: not empty, not absolute, no
// empty, "." or ".." component, no backslash, no NUL or other control character. Symbolic
// links are checked when the file is opened, not here.
bool relative_path_allowed(std::string_view path);

}  // namespace vitrine::wall
