// The documents the machines of a wall exchange: every valid message reads back as it was
// written, and anything else (other JSON, other versions and types, missing, unknown and
// out-of-range fields, paths out of the folder, oversized documents) is refused with its
// reason. Also the plain-text commands a controller publishes.
#include "wall/messages.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/remote_actions.hpp"
#include "wall/text_command.hpp"

namespace vitrine::testing {
namespace {

using namespace vitrine::wall;
// Not the catalogue's order of files.
using wall::Order;

// The largest time or file size that a message can carry: the bad case 9223372036854775808 is this
// plus one and is refused.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr unsigned unsigned_max = std::numeric_limits<unsigned>::max();
// The furthest that a monitor or an area may lie from the origin, in either direction. The bad
// cases below spell the limits out as numbers: width 65537 and x 1048577 are each one too many,
// which fits 65536 and 65536 × 16 = 1048576. A change of max_pixels needs those literals changed
// too.
constexpr int position_max = max_pixels * 16;

// Writes `message`, checks the document's head, reads it back with `read` and compares.
template <typename Message, typename Read>
void expect_round_trip(const Message& message, Read read, std::string_view type) {
  // The trace is cut to 200 bytes because some messages carry texts of max_text_bytes or hundreds
  // of fields, which would bury the failure.
  std::string text = write_message(message);
  SCOPED_TRACE(text.substr(0, 200));
  // The version and then the type must open the text exactly so, without spaces. This binds the
  // writer alone: the readers take the fields in any order, as a later test shows.
  EXPECT_TRUE(text.starts_with("{\"v\":1,\"type\":\"" + std::string(type) + "\","));
  auto read_back = read(text);
  // A failed ASSERT leaves just this helper, not the calling test, so the caller's loop goes on to
  // its next message. It also keeps the line below from reading a result that holds an error.
  ASSERT_TRUE(read_back.has_value()) << message_error_text(read_back.error());
  EXPECT_TRUE(*read_back == message);
}

// Covers both ends of each range: no monitors and max_monitors of them, a name of 64 characters
// (65 is refused), sizes of 1 and max_pixels, positions at both limits. The profile with quotes, a
// backslash and letters beyond ASCII checks that the writer escapes what JSON needs escaped and
// that the reader undoes it.
TEST(WallMessages, MachineAnnouncementsReadBackAsWritten) {
  std::vector<MonitorAnnouncement> many;
  // Ids start at 1 and differ, since the reader refuses id 0 and two monitors of one id. The x of
  // the last one is max_monitors × 1920, which must stay within position_max: with a limit of
  // 1048576 there is room for 546 such monitors.
  for (unsigned id = 1; id <= max_monitors; ++id)
    many.push_back({id, 1920, 1080, 1, "", static_cast<int>(id) * 1920, 0});
  const MachineAnnouncement cases[] = {
      {"a", {}},
      {"wall-left_2.local", {{1, 1920, 1080, 1, "", 0, 0}}},
      {std::string(64, 'Z'),
       {{unsigned_max, max_pixels, max_pixels, 8, std::string(max_text_bytes, 'p'), position_max,
         -position_max},
        {1, 1, 1, 1, "Écran \"bleu\" \\ ∞", -position_max, position_max}}},
      {"m", many},
  };
  for (const MachineAnnouncement& message : cases)
    expect_round_trip(message, read_machine, "machine");
}

// Times from 0 to the largest 64-bit value. The middle one has 16 digits, so a reader going
// through a 32-bit number or a float would lose part of it.
TEST(WallMessages, LeaderClaimsReadBackAsWritten) {
  for (const LeaderClaim& message :
       {LeaderClaim{"alpha", 0}, LeaderClaim{"b.c", 1700000000123456}, LeaderClaim{"x", int64_max}})
    expect_round_trip(message, read_leader, "leader");
}

// Sets the two fields that each order has whatever its kind; the rest keep the defaults of Order
// until the caller fills in what its kind needs.
Order order_of(OrderKind kind, unsigned monitor) {
  Order order;
  order.kind = kind;
  order.monitor = monitor;
  return order;
}

// A present order with the fields the reader insists on, such as file, fitted and caption, and
// without area and colour, which may be absent. The line break in the caption has to be escaped in
// the JSON text. The tests below copy it and change the copy.
Order present_order() {
  Order order = order_of(OrderKind::present, 2);
  order.file = {"holidays/2023/beach 01.jpg", 123456, 1690000000000000};
  order.fitted = {1920, 1280};
  order.caption = "The beach\nat noon";
  order.name = "beach 01.jpg";
  order.fade_ms = 400;
  return order;
}

// Orders are built in pairs of extremes, a full one and a sparse one, because an optional field
// can go wrong both when it is present and when it is left out.
TEST(WallMessages, OrdersOfEveryKindReadBackAsWritten) {
  Order whole = present_order();
  Order spanning = present_order();
  // The area starts at the negative limit in x and the positive one in y, and has the largest
  // width and the smallest height, so swapped fields or a lost sign show up in the comparison.
  spanning.area = Area{-position_max, position_max, max_pixels, 1};
  // Colours travel as a hash and six lower-case hexadecimal digits. The 0x0a needs its leading
  // zero: written as a single digit it would give a text of five digits, which is too short.
  spanning.colour = Colour{0x0a, 0xff, 0x80};
  spanning.blurred = true;
  // The longest fade allowed; 10001 is among the refused documents.
  spanning.fade_ms = 10000;
  spanning.file = {std::string(max_text_bytes, 'f'), int64_max, int64_max};
  spanning.fitted = {1, max_pixels};
  spanning.caption = std::string(max_text_bytes, 'c');
  spanning.monitor = unsigned_max;
  Order bare = present_order();
  // The shortest path there can be, since an empty one is refused, with size and time at 0. Unlike
  // the path, the caption and the name may be empty, but the caption must still be written: a
  // present order without the field is refused as missing_field.
  bare.file = {"a", 0, 0};
  bare.caption.clear();
  bare.name.clear();
  bare.fade_ms = 0;
  // A clear order without an area, against the next one with an area; the reader must keep the two
  // apart.
  Order clear_all = order_of(OrderKind::clear, 1);
  Order clear_part = order_of(OrderKind::clear, 3);
  clear_part.area = Area{10, -20, 300, 400};
  clear_part.fade_ms = 250;
  Order captions = order_of(OrderKind::captions, 1);
  captions.on = true;
  Order options_off = order_of(OrderKind::options, 1);
  // This kind is spelt "finish-fade" in the document, with a hyphen; the enumerator's own spelling
  // with an underscore is refused.
  Order finish = order_of(OrderKind::finish_fade, 4);
  Order notice = order_of(OrderKind::notice, 1);
  notice.text = "Paused";
  Order standing = order_of(OrderKind::standing_notice, 1);
  std::vector<Order> scrolls;
  // Numbers that are hard to write as text and read back unchanged: a third has no finite binary
  // or decimal form, 65535.999999999993 is the last double below 65536, and 5e-324 is the smallest
  // above zero. A writer that kept too few digits would turn the second into 65536, which is still
  // in range, so the comparison alone would catch it.
  for (auto [dx, dy] :
       std::initializer_list<std::pair<double, double>>{{0, 0},
                                                        {-0.0, 1},
                                                        {0.1, -1.0 / 3},
                                                        {max_pixels, -max_pixels},
                                                        {65535.999999999993, 5e-324},
                                                        {1e-7, 123.456}}) {
    Order order = order_of(OrderKind::scroll, 1);
    order.dx = dx;
    order.dy = dy;
    scrolls.push_back(order);
  }

  // The first value of each is at_us, taken from 0 to the 64-bit limit. The second case mixes
  // kinds in one message, so fields of one order must not leak into the next. The last holds
  // max_orders orders, the most a message may have, and must also fit within max_message_bytes.
  std::vector<Orders> cases = {
      {0, {whole}},
      {int64_max,
       {spanning, bare, clear_all, clear_part, captions, options_off, finish, notice, standing}},
      {1, scrolls},
      {2, std::vector<Order>(max_orders, notice)},
  };
  for (const Orders& message : cases) expect_round_trip(message, read_orders, "orders");
}

TEST(WallMessages, ReportsRequestsAndStatesReadBackAsWritten) {
  // The second path holds names that begin or end with two dots. They are ordinary names; a part
  // that is exactly ".." is what the reader refuses.
  for (const MissingReport& message :
       {MissingReport{"beta", 1, "a"}, MissingReport{"beta", unsigned_max, "dir/sub/..a/b.."}})
    expect_round_trip(message, read_missing, "missing");

  // Monitor 0 is valid in an action request, though orders and missing reports refuse it. No
  // argument and an empty argument are different values and must stay so. The name of 64 hyphens
  // shows that the reader checks an action's length and characters, not whether such an action
  // exists.
  for (const ActionRequest& message :
       {ActionRequest{"beta", 0, "next", std::nullopt}, ActionRequest{"beta", 3, "mode", "2"},
        ActionRequest{"beta", unsigned_max, std::string(64, '-'), ""},
        ActionRequest{"beta", 1, "show", std::string(max_text_bytes, 's')}})
    expect_round_trip(message, read_action, "action");

  // Forty shown pictures, each with its own machine, monitor and path, so a list that came back in
  // another order or cut short would compare unequal.
  std::vector<ShownPicture> shown;
  for (unsigned i = 1; i <= 40; ++i)
    shown.push_back({"m" + std::to_string(i), i, "p/" + std::to_string(i)});
  // An empty current path is valid here, while the path of a missing report may not be empty.
  // Modes 1 to 3 are covered, and 4 is refused. In the last state one machine appears twice with
  // different monitors, which is no duplicate.
  for (const WallState& message :
       {WallState{"", 1, true, {}}, WallState{"a/b c.png", 3, false, shown},
        WallState{"x.jpg", 2, true, {{"left", 1, "x.jpg"}, {"left", 2, "y.jpg"}}}})
    expect_round_trip(message, read_state, "state");
}

// The reason a reader gives for `text`, or none when it reads it.
using ErrorOf = std::optional<MessageError> (*)(std::string_view);
// The readers return different result types, so they cannot share one function pointer type.
// Taking the reader as a template argument makes one plain function for each, all with the
// signature of ErrorOf, and a table can then hold them side by side.
template <auto read>
std::optional<MessageError> error_of(std::string_view text) {
  auto result = read(text);
  if (result) return std::nullopt;
  return result.error();
}

// One document to refuse: `what` names it in a failure, `read` is the reader it is given to, and
// `error` is the one reason that counts as right.
struct BadCase {
  const char* what;
  ErrorOf read;
  std::string text;
  MessageError error;
};

// Replaces the first occurrence of `from` and no other, so `from` must be long enough to hit the
// intended place: "1920" in `machine` is the width. The text is a copy, so the shared documents
// stay whole. When `from` is not there, the check records it and replace() then throws
// std::out_of_range, so a stale edit cannot pass as an unchanged document.
std::string with(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The valid documents that the bad cases are cut from. Their exact spelling matters, since with()
// searches for pieces of it: here claimed_us comes last so that ":5}" and "5}" each match in one
// place. Changing a field or its order means going through the edits as well.
const std::string leader = R"({"v":1,"type":"leader","machine":"alpha","claimed_us":5})";
const std::string machine =
    R"({"v":1,"type":"machine","machine":"alpha","monitors":[)"
    R"({"id":1,"width":1920,"height":1080,"scale":1,"profile":"","x":0,"y":0}]})";
// The shortest sort of present order, without area and colour. The bad cases put those in just
// before "caption" or "blurred", so both fields must stay here.
const std::string present =
    R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"present","monitor":1,)"
    R"("file":{"path":"a.jpg","size":10,"modified_us":20},"fitted":{"width":64,"height":48},)"
    R"("caption":"","name":"a.jpg","blurred":false,"fade_ms":0}]})";
const std::string scroll =
    R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"scroll","monitor":1,"dx":1.5,"dy":-2}]})";
const std::string missing = R"({"v":1,"type":"missing","machine":"alpha","monitor":1,"path":"a"})";
const std::string action =
    R"({"v":1,"type":"action","machine":"alpha","monitor":0,"action":"next"})";
// The empty list is the one "[]" in the text, which lets a case swap in a list of shown pictures.
const std::string state =
    R"({"v":1,"type":"state","current":"a","mode":1,"playing":true,"shown":[]})";

// Puts commas between the items but none at the end, as JSON demands: "a" three times gives
// "a,a,a", and zero times gives an empty text.
std::string repeated(std::string_view item, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += (i ? "," : "") + std::string(item);
  return text;
}

// Each document is wrong in one way, so the reason it gets can be traced to that one flaw. Limits
// are tested one step outside, where the round trips above test them from the inside.
std::vector<BadCase> bad_cases() {
  constexpr auto leader_error = error_of<read_leader>;
  constexpr auto machine_error = error_of<read_machine>;
  constexpr auto orders_error = error_of<read_orders>;
  constexpr auto missing_error = error_of<read_missing>;
  constexpr auto action_error = error_of<read_action>;
  constexpr auto state_error = error_of<read_state>;
  using enum MessageError;
  // It has the same id, 1, as the monitor in `machine`, so appending it there makes the case of
  // two monitors of one id.
  const std::string monitor = R"({"id":1,"width":1,"height":1,"scale":1,"profile":"","x":0,"y":0})";
  const std::string notice = R"({"kind":"notice","monitor":1,"text":""})";
  std::string other_monitors;
  // Ids 2 to max_monitors + 1 are max_monitors entries; with the one already in `machine` that is
  // one too many. All ids differ, so the count is the flaw and not a repeated id.
  for (std::size_t id = 2; id <= max_monitors + 1; ++id)
    other_monitors +=
        (id > 2 ? "," : "") + with(monitor, R"("id":1)", "\"id\":" + std::to_string(id));
  std::string just_over = leader;
  // Spaces after the opening brace are legal JSON, so the length is all that is wrong:
  // leader.size() + (max_message_bytes + 1 - leader.size()) is one byte over the limit.
  just_over.insert(1, max_message_bytes + 1 - leader.size(), ' ');
  // The type is judged before the fields: a scroll order given to read_leader is wrong_type,
  // although it also lacks the claim's fields. A number too large for its field is still JSON,
  // hence bad_field: 4294967296 is 2^32, one past a 32-bit unsigned, and 1e400 is beyond a double.
  // Whole-number fields refuse 5.0 and 5e3 whatever their value. The raw NUL needs its length of 6
  // given, or the string would end after "al". A field name written with an escape is refused even
  // though it decodes to claimed_us.
  return {
      // Not a document of this format.
      {"empty", leader_error, "", not_json},
      {"not JSON", leader_error, "leader alpha", not_json},
      {"an array", leader_error, "[1,2]", not_json},
      {"a string", leader_error, R"("leader")", not_json},
      {"trailing text", leader_error, leader + "x", not_json},
      {"a trailing comma", leader_error, with(leader, "5}", "5,}"), not_json},
      {"a comment", leader_error, "/* a */" + leader, not_json},
      {"an assignment", leader_error, "var x = " + leader, not_json},
      {"single quotes", leader_error, with(leader, R"("alpha")", "'alpha'"), not_json},
      {"a hexadecimal number", leader_error, with(leader, ":5}", ":0x5}"), not_json},
      {"a leading zero", leader_error, with(leader, ":5}", ":05}"), not_json},
      {"a raw NUL", leader_error, with(leader, "alpha", std::string("al\0pha", 6)), not_json},
      {"invalid UTF-8", leader_error, with(leader, "alpha", "al\xff"), not_json},
      {"a lone surrogate", leader_error, with(leader, "alpha", "\\ud800"), not_json},
      {"deep nesting", leader_error,
       with(leader, ":5}", ":" + std::string(100, '[') + std::string(100, ']') + "}"), not_json},
      {"just over the limit", leader_error, just_over, too_large},
      // Versions and types.
      {"no version", leader_error, with(leader, R"("v":1,)", ""), wrong_version},
      {"version 2", leader_error, with(leader, R"("v":1)", R"("v":2)"), wrong_version},
      {"version as a string", leader_error, with(leader, R"("v":1)", R"("v":"1")"), wrong_version},
      {"version as a double", leader_error, with(leader, R"("v":1)", R"("v":1.0)"), wrong_version},
      {"no type", leader_error, with(leader, R"("type":"leader",)", ""), wrong_type},
      {"another type", leader_error, with(leader, R"("leader")", R"("machine")"), wrong_type},
      {"type as a number", leader_error, with(leader, R"("leader")", "3"), wrong_type},
      {"an order read as a claim", leader_error, scroll, wrong_type},
      // Fields of a claim.
      {"no machine", leader_error, with(leader, R"("machine":"alpha",)", ""), missing_field},
      {"no time", leader_error, with(leader, R"(,"claimed_us":5)", ""), missing_field},
      {"an unknown field", leader_error, with(leader, "5}", R"(5,"extra":1})"), bad_field},
      {"a field twice", leader_error, with(leader, "5}", R"(5,"claimed_us":6})"), bad_field},
      {"a field name escaped", leader_error,
       with(leader, R"("claimed_us")", R"("claimed\u005fus")"), bad_field},
      {"time as a string", leader_error, with(leader, ":5}", R"(:"5"})"), bad_field},
      {"time as a double", leader_error, with(leader, ":5}", ":5.0}"), bad_field},
      {"time as an exponent", leader_error, with(leader, ":5}", ":5e3}"), bad_field},
      {"time as null", leader_error, with(leader, ":5}", ":null}"), bad_field},
      {"negative time", leader_error, with(leader, ":5}", ":-1}"), bad_field},
      {"time beyond 64 bits", leader_error, with(leader, ":5}", ":99999999999999999999}"),
       bad_field},
      {"time one past 64 bits", leader_error, with(leader, ":5}", ":9223372036854775808}"),
       bad_field},
      {"machine with a slash", leader_error, with(leader, "alpha", "a/b"), bad_field},
      {"machine +", leader_error, with(leader, "alpha", "+"), bad_field},
      {"machine #", leader_error, with(leader, "alpha", "#"), bad_field},
      {"machine empty", leader_error, with(leader, "alpha", ""), bad_field},
      {"machine of 65", leader_error, with(leader, "alpha", std::string(65, 'm')), bad_field},
      {"machine with an escaped NUL", leader_error, with(leader, "alpha", "a\\u0000b"), bad_field},
      // Announcements.
      {"no monitors", machine_error, R"({"v":1,"type":"machine","machine":"alpha"})",
       missing_field},
      {"monitors as an object", machine_error,
       R"({"v":1,"type":"machine","machine":"alpha","monitors":{}})", bad_field},
      {"a monitor as an array", machine_error, with(machine, R"([{"id")", R"([[],{"id")"),
       bad_field},
      {"a monitor without id", machine_error, with(machine, R"("id":1,)", ""), missing_field},
      {"monitor id 0", machine_error, with(machine, R"("id":1)", R"("id":0)"), bad_field},
      {"monitor id beyond unsigned", machine_error,
       with(machine, R"("id":1)", R"("id":4294967296)"), bad_field},
      {"negative width", machine_error, with(machine, "1920", "-1920"), bad_field},
      {"width 0", machine_error, with(machine, "1920", "0"), bad_field},
      {"width past the largest", machine_error, with(machine, "1920", "65537"), bad_field},
      {"huge height", machine_error, with(machine, "1080", "99999999999"), bad_field},
      {"scale 9", machine_error, with(machine, R"("scale":1)", R"("scale":9)"), bad_field},
      {"x past the wall", machine_error, with(machine, R"("x":0)", R"("x":1048577)"), bad_field},
      {"y before the wall", machine_error, with(machine, R"("y":0)", R"("y":-1048577)"), bad_field},
      {"profile as a number", machine_error, with(machine, R"("profile":"")", R"("profile":0)"),
       bad_field},
      {"profile too long", machine_error,
       with(machine, R"("profile":"")",
            "\"profile\":\"" + std::string(max_text_bytes + 1, 'p') + "\""),
       bad_field},
      {"a monitor's unknown field", machine_error, with(machine, R"("y":0)", R"("y":0,"z":0)"),
       bad_field},
      {"two monitors of one id", machine_error, with(machine, "]}", "," + monitor + "]}"),
       bad_field},
      {"too many monitors", machine_error, with(machine, "]}", "," + other_monitors + "]}"),
       bad_field},
      // Orders.
      {"no orders", orders_error, R"({"v":1,"type":"orders","at_us":7})", missing_field},
      {"an empty list of orders", orders_error, R"({"v":1,"type":"orders","at_us":7,"orders":[]})",
       bad_field},
      {"too many orders", orders_error,
       R"({"v":1,"type":"orders","at_us":7,"orders":[)" + repeated(notice, max_orders + 1) + "]}",
       bad_field},
      {"an unknown kind", orders_error, with(scroll, "scroll", "zoom"), bad_field},
      {"a kind spelt with an underscore", orders_error,
       R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"finish_fade","monitor":1}]})",
       bad_field},
      {"no kind", orders_error, with(scroll, R"("kind":"scroll",)", ""), missing_field},
      {"monitor 0", orders_error, with(scroll, R"("monitor":1)", R"("monitor":0)"), bad_field},
      {"no file", orders_error,
       with(present, R"("file":{"path":"a.jpg","size":10,"modified_us":20},)", ""), missing_field},
      {"file as an array", orders_error,
       with(present, R"({"path":"a.jpg","size":10,"modified_us":20})", "[]"), bad_field},
      {"negative file size", orders_error, with(present, R"("size":10)", R"("size":-10)"),
       bad_field},
      {"no fitted size", orders_error, with(present, R"("fitted":{"width":64,"height":48},)", ""),
       missing_field},
      {"fitted width 0", orders_error, with(present, R"("width":64)", R"("width":0)"), bad_field},
      {"fitted with an x", orders_error, with(present, R"("height":48})", R"("height":48,"x":0})"),
       bad_field},
      {"area without height", orders_error,
       with(present, R"("caption")", R"("area":{"x":0,"y":0,"width":5},"caption")"), missing_field},
      {"area of negative width", orders_error,
       with(present, R"("caption")", R"("area":{"x":0,"y":0,"width":-5,"height":5},"caption")"),
       bad_field},
      {"no caption", orders_error, with(present, R"("caption":"",)", ""), missing_field},
      {"caption too long", orders_error,
       with(present, R"("caption":"")",
            "\"caption\":\"" + std::string(max_text_bytes + 1, 'c') + "\""),
       bad_field},
      {"colour without its hash", orders_error,
       with(present, R"("blurred")", R"("colour":"102030","blurred")"), bad_field},
      {"colour in capitals", orders_error,
       with(present, R"("blurred")", R"("colour":"#A0B0C0","blurred")"), bad_field},
      {"colour short", orders_error, with(present, R"("blurred")", R"("colour":"#fff","blurred")"),
       bad_field},
      {"blurred as a number", orders_error, with(present, R"("blurred":false)", R"("blurred":0)"),
       bad_field},
      {"fade too long", orders_error, with(present, R"("fade_ms":0)", R"("fade_ms":10001)"),
       bad_field},
      {"a scroll's field in a present order", orders_error,
       with(present, R"("fade_ms":0)", R"("fade_ms":0,"dx":1)"), bad_field},
      {"a present order's field in a clear order", orders_error,
       R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"clear","monitor":1,"fade_ms":0,"caption":""}]})",
       bad_field},
      {"text in a finish-fade order", orders_error,
       R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"finish-fade","monitor":1,"text":"x"}]})",
       bad_field},
      {"on as a string", orders_error,
       R"({"v":1,"type":"orders","at_us":7,"orders":[{"kind":"captions","monitor":1,"on":"true"}]})",
       bad_field},
      {"scroll without dy", orders_error, with(scroll, R"(,"dy":-2)", ""), missing_field},
      {"scroll as a string", orders_error, with(scroll, "1.5", "\"1.5\""), bad_field},
      {"scroll too far", orders_error, with(scroll, "1.5", "65536.5"), bad_field},
      {"scroll overflowing a double", orders_error, with(scroll, "1.5", "1e400"), bad_field},
      // The paths of orders, reports and states.
      {"path up and out", orders_error,
       with(present, R"("path":"a.jpg")", R"("path":"../../etc/passwd")"), bad_field},
      {"absolute path", missing_error, with(missing, R"("path":"a")", R"("path":"/etc/passwd")"),
       bad_field},
      {"path through ..", missing_error, with(missing, R"("path":"a")", R"("path":"a/../b")"),
       bad_field},
      {"path with //", missing_error, with(missing, R"("path":"a")", R"("path":"a//b")"),
       bad_field},
      {"path from .", missing_error, with(missing, R"("path":"a")", R"("path":"./a")"), bad_field},
      {"path with a backslash", missing_error, with(missing, R"("path":"a")", R"("path":"a\\b")"),
       bad_field},
      {"path with a line break", missing_error, with(missing, R"("path":"a")", R"("path":"a\nb")"),
       bad_field},
      {"empty path", missing_error, with(missing, R"("path":"a")", R"("path":"")"), bad_field},
      {"report from monitor 0", missing_error, with(missing, R"("monitor":1)", R"("monitor":0)"),
       bad_field},
      {"current path absolute", state_error, with(state, R"("current":"a")", R"("current":"/a")"),
       bad_field},
      {"shown path absolute", state_error,
       with(state, "[]", R"([{"machine":"a","monitor":1,"path":"/a"}])"), bad_field},
      {"shown without machine", state_error, with(state, "[]", R"([{"monitor":1,"path":"a"}])"),
       missing_field},
      {"mode 4", state_error, with(state, R"("mode":1)", R"("mode":4)"), bad_field},
      {"playing as a number", state_error, with(state, "true", "1"), bad_field},
      {"state without shown", state_error, with(state, R"(,"shown":[])", ""), missing_field},
      // Action requests.
      {"action empty", action_error, with(action, R"("next")", R"("")"), bad_field},
      {"action in capitals", action_error, with(action, R"("next")", R"("Next")"), bad_field},
      {"action of 65", action_error, with(action, R"("next")", "\"" + std::string(65, 'a') + "\""),
       bad_field},
      {"argument as a number", action_error, with(action, "\"next\"", R"("mode","argument":2)"),
       bad_field},
      {"argument too long", action_error,
       with(action, "\"next\"",
            "\"show\",\"argument\":\"" + std::string(max_text_bytes + 1, 'a') + "\""),
       bad_field},
      {"negative monitor", action_error, with(action, R"("monitor":0)", R"("monitor":-1)"),
       bad_field},
  };
}

TEST(WallMessages, RefusesEachBadDocumentWithItsReason) {
  for (const BadCase& c : bad_cases()) {
    std::optional<MessageError> error = c.read(c.text);
    // Stops at the first document that is accepted, since there is no error to read from it. A
    // wrong reason, below, is just noted and the remaining cases still run.
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(*error, c.error) << c.what << ": " << message_error_text(*error) << " in "
                               << c.text.substr(0, 300);
  }
}

// The limit itself is allowed. The padding brings the claim to exactly max_message_bytes, and it
// must read as if the spaces were not there.
TEST(WallMessages, ReadsAtTheSizeLimitAndNotOneByteOver) {
  std::string text = leader;
  text.insert(1, max_message_bytes - leader.size(), ' ');
  ASSERT_EQ(text.size(), max_message_bytes);
  auto claim = read_leader(text);
  ASSERT_TRUE(claim.has_value()) << message_error_text(claim.error());
  EXPECT_EQ(*claim, (LeaderClaim{"alpha", 5}));
  // A space after the closing brace is legal JSON too, so the same document now fails for its
  // length alone.
  text.push_back(' ');
  auto over = read_leader(text);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), MessageError::too_large);
}

// The claim has its type and version last, so a reader may not count on meeting them first.
TEST(WallMessages, ReadsWhitespaceAndAnyOrderOfFields) {
  auto claim = read_leader(
      " {\n\t\"claimed_us\" : 5 ,\r\n \"machine\":\"alpha\", \"type\":\"leader\",\"v\":1 }\n");
  ASSERT_TRUE(claim.has_value()) << message_error_text(claim.error());
  EXPECT_EQ(*claim, (LeaderClaim{"alpha", 5}));
  auto orders = read_orders(scroll);
  ASSERT_TRUE(orders.has_value()) << message_error_text(orders.error());
  ASSERT_EQ(orders->orders.size(), 1u);
  EXPECT_EQ(orders->orders[0].dx, 1.5);
  // The document says -2, without a decimal point: a scroll distance may be written as a whole
  // number, whereas a whole-number field may not be written as a double. Both 1.5 and -2 are exact
  // in binary, so plain equality is enough.
  EXPECT_EQ(orders->orders[0].dy, -2.0);
}

struct PathCase {
  const char* path;
  bool allowed;
};

// The rule goes by the parts between slashes: none may be empty, "." or "..", which also rules out
// a leading, doubled or trailing slash. Dots within a longer name are fine, as in "..a/b.." and
// ".hidden". Backslashes and control characters are refused wherever they stand, among them tab,
// escape and 0x7f.
TEST(WallMessages, AllowsOnlyPathsInsideTheFolder) {
  const PathCase cases[] = {
      {"a", true},
      {"a/b/c.jpg", true},
      {"with space/é ∞.png", true},
      {"..a/b..", true},
      {".hidden", true},
      {"", false},
      {"/etc/passwd", false},
      {"../../etc/passwd", false},
      {"..", false},
      {".", false},
      {"a/../b", false},
      {"a/..", false},
      {"a//b", false},
      {"a/", false},
      {"./a", false},
      {"a/./b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a\x1b[2J", false},
  };
  for (const PathCase& c : cases) EXPECT_EQ(relative_path_allowed(c.path), c.allowed) << c.path;
  // Kept out of the table because a PathCase holds a C string, which would end at the NUL and read
  // as the allowed path "a". The given length of 3 keeps all of it.
  EXPECT_FALSE(relative_path_allowed(std::string_view("a\0b", 3)));
}

// Allowed are ASCII letters, digits, hyphen, underscore and dot, from 1 to 64 characters. The
// slash, + and # are refused, as they would not stand as a plain name in a topic, and so is "é", a
// letter outside ASCII.
TEST(WallMessages, NamesMachinesThatCanStandInATopic) {
  for (const std::string& name : {std::string("a"), std::string("A-z_0.9"), std::string(64, 'x')})
    EXPECT_TRUE(valid_machine_name(name)) << name;
  for (const std::string& name :
       {std::string(), std::string("a/b"), std::string("+"), std::string("#"), std::string("a b"),
        std::string("é"), std::string(65, 'x')})
    EXPECT_FALSE(valid_machine_name(name)) << name;
}

// A command text and what it should read as; no command means that it must be refused.
struct TextCase {
  std::string text;
  std::optional<TextCommand> command;
};

// Blanks around the command and one line break at its end are dropped, but a second line break is
// refused. Everything after the action's space is the argument, so a path may itself contain
// spaces. "show ." is accepted, although relative_path_allowed refuses "." on its own. The last
// two cases are over the length limit: "show " adds 5 bytes to max_text_bytes, and the row of
// spaces counts even though trimming would leave just "next".
TEST(TextCommand, ReadsAnActionAndItsArgument) {
  const TextCase cases[] = {
      {"next", TextCommand{"next", std::nullopt}},
      {"next\n", TextCommand{"next", std::nullopt}},
      {"next\r\n", TextCommand{"next", std::nullopt}},
      {"  pause  ", TextCommand{"pause", std::nullopt}},
      {"\ttoggle-pause \n", TextCommand{"toggle-pause", std::nullopt}},
      {"mode 2", TextCommand{"mode", "2"}},
      {"mode 1", TextCommand{"mode", "1"}},
      {"mode 3\n", TextCommand{"mode", "3"}},
      {"show morning", TextCommand{"show", "morning"}},
      {"show summer 2023/beach.jpg", TextCommand{"show", "summer 2023/beach.jpg"}},
      {"show .", TextCommand{"show", "."}},
      {"mode 4", std::nullopt},
      {"mode 0", std::nullopt},
      {"mode 22", std::nullopt},
      {"mode", std::nullopt},
      {"mode ", std::nullopt},
      {"next 1", std::nullopt},
      {"show", std::nullopt},
      {"show ../x", std::nullopt},
      {"show /etc", std::nullopt},
      {"show a/./b", std::nullopt},
      {"show a\nb", std::nullopt},
      {"bogus", std::nullopt},
      {"Next", std::nullopt},
      {"next\n\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"show " + std::string(max_text_bytes, 'a'), std::nullopt},
      {std::string(max_text_bytes + 1, ' ') + "next", std::nullopt},
  };
  for (const TextCase& c : cases) {
    std::optional<TextCommand> command = read_text_command(c.text);
    EXPECT_EQ(command.has_value(), c.command.has_value()) << c.text.substr(0, 40);
    // Whether both have a command was compared above; this keeps a mismatch from reading an empty
    // optional, and the loop goes on.
    if (command && c.command) {
      EXPECT_EQ(command->action, c.command->action) << c.text;
      EXPECT_EQ(command->argument, c.command->argument) << c.text;
    }
  }
}

// Goes through the program's own table, so an action added there is tested without a change here,
// unless it takes a new kind of argument, which would need its own line below.
TEST(TextCommand, ReadsEveryRemoteActionByItsName) {
  for (const RemoteAction& action : remote_actions) {
    std::string text(action.name);
    // An action that takes an argument is refused without one, so each gets the simplest valid
    // value, as in "mode 1". Actions without an argument must be sent bare: "next 1" is refused.
    if (action.argument == ActionArgument::mode) text += " 1";
    if (action.argument == ActionArgument::path) text += " a";
    std::optional<TextCommand> command = read_text_command(text);
    ASSERT_TRUE(command.has_value()) << text;
    EXPECT_EQ(command->action, action.name);
  }
}

}  // namespace
}  // namespace vitrine::testing
