/*
 * Turns the messages of a monitor wall into compact JSON text and back. A reading function passes
 * its text to read_document, where Document::open checks size, encoding, grammar, version and type
 * before any field is read. The field readers share one Check that keeps the first error; they
 * return a default value on failure, and the message is handed back only if no error was recorded.
 * For writing, a Writer opens the root object when constructed, and finish() closes it and returns
 * the text. Both directions must agree on the members, because the readers refuse a name they do
 * not know.
 */
#include "wall/messages.hpp"

#include <json-glib/json-glib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>

#include "support/gref.hpp"

namespace vitrine {

// A JsonNode is boxed, counted with its own functions and never floating.
template <>
struct GRefTraits<JsonNode> {
  static void ref(JsonNode* ptr) { json_node_ref(ptr); }
  static void unref(JsonNode* ptr) { json_node_unref(ptr); }
  static void sink_owned(JsonNode*) {}
  // With no floating reference to take over, a node borrowed from elsewhere gains an ordinary
  // count of its own.
  static void ref_sink(JsonNode* ptr) { json_node_ref(ptr); }
};

}  // namespace vitrine

namespace vitrine::wall {

namespace {

// The deepest nesting of arrays and objects read, far beyond the documents' own (four), so
// that the parser's recursion stays small; and the most members one object may have.
constexpr int max_depth = 32;
// Also bounds the search for repeated names in SyntaxCheck::object(), which compares each new name
// with all the earlier ones.
constexpr std::size_t max_members = 64;
// Shared by machine names and action names, and counted in bytes.
constexpr std::size_t max_name_bytes = 64;
// Positions may be negative, so this bounds x and y in both directions.
constexpr int max_position = max_pixels * 16;
constexpr int max_fade_ms = 10000;
constexpr std::size_t max_shown = max_monitors * 16;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
// Held in 64 bits so that read_unsigned can compare a value with it before narrowing; with a
// 32-bit unsigned, 4294967296 is refused instead of wrapping to 0.
constexpr std::int64_t unsigned_max = std::numeric_limits<unsigned>::max();

// ---- Checking the text before json-glib parses it ------------------------------------------
//
// json-glib reads more than JSON (comments, single quotes, hexadecimal and leading zeros, an
// assignment before the value) and wraps an integer that does not fit 64 bits. The text is
// first checked against JSON's own grammar, so that json-glib only ever parses JSON; the
// check also refuses what json-glib would silently change: integers beyond 64 bits, an
// escaped NUL (which would cut the string short), a member given twice (the last one would
// win) or spelt with escapes (so that two spellings of one name cannot hide a repeat).
class SyntaxCheck {
 public:
  // Keeps a view and copies nothing, so the text has to outlive the check.
  explicit SyntaxCheck(std::string_view text) : m_text(text) {}

  // Accepts exactly one value with optional space around it. Anything left after the value, as in
  // "{} x", is not_json.
  std::optional<MessageError> run() {
    skip_space();
    value(1);
    skip_space();
    if (!m_error && m_at != m_text.size()) m_error = MessageError::not_json;
    return m_error;
  }

 private:
  bool at_end() const { return m_at >= m_text.size(); }
  // The '\0' given at the end looks the same as a NUL byte inside the text, so callers for whom
  // the difference matters also ask at_end().
  char peek() const { return at_end() ? '\0' : m_text[m_at]; }
  // Keeps the first error and jumps to the end of the text, so that loops still running find
  // nothing more to read and stop.
  void fail(MessageError error) {
    if (!m_error) m_error = error;
    m_at = m_text.size();
  }
  // Moves on only when the next character is the one asked for; after a false answer the position
  // is unchanged and another character can be tried.
  bool take(char c) {
    if (peek() != c || at_end()) return false;
    ++m_at;
    return true;
  }
  // These four are the only white space JSON knows; a form feed or a no-break space ends up as a
  // syntax error.
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++m_at;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // The outermost value has depth 1, and a plain value counts as a level too. Thirty-two nested
  // arrays pass if the innermost is empty, but a number inside the innermost would be at depth 33
  // and is refused.
  void value(int depth) {
    if (depth > max_depth) return fail(MessageError::not_json);
    if (at_end()) return fail(MessageError::not_json);
    switch (peek()) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        string();
        return;
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        // Every other character lands here, and number() refuses those that cannot begin a number.
        return number();
    }
  }

  // A text that ends early gives a shorter piece, so "tru" compares unequal. What follows the word
  // is left to the caller: in "truex" the x is refused when a comma, a bracket or the end is
  // expected.
  void literal(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return fail(MessageError::not_json);
    m_at += word.size();
  }

  // Starts on the opening brace. The names are views into the text and are compared byte by byte,
  // which is enough because names with escapes are refused.
  void object(int depth) {
    ++m_at;
    skip_space();
    if (take('}')) return;
    std::vector<std::string_view> names;
    do {
      skip_space();
      // A comma has to be followed by another name, so {"a":1,} is refused here.
      if (peek() != '"') return fail(MessageError::not_json);
      // The name lies between the quotes. In {"id":1} the start is 2 and string() leaves m_at at
      // 5, just past the closing quote, so the length is 5 - 1 - 2 = 2.
      std::size_t start = m_at + 1;
      bool escaped = string();
      // After a failure m_at is the end of the text and no longer marks a closing quote, so the
      // name must not be cut out.
      if (m_error) return;
      std::string_view name = m_text.substr(start, m_at - 1 - start);
      for (std::string_view seen : names)
        if (seen == name) return fail(MessageError::bad_field);
      // The size is compared before the name is added, so the 64th member is still taken and the
      // 65th is refused.
      if (escaped || names.size() == max_members) return fail(MessageError::bad_field);
      names.push_back(name);
      skip_space();
      if (!take(':')) return fail(MessageError::not_json);
      skip_space();
      value(depth + 1);
      if (m_error) return;
      skip_space();
    } while (take(','));
    if (!take('}')) fail(MessageError::not_json);
  }

  // Starts on the opening bracket. A trailing comma, as in [1,], is refused because value() then
  // meets the closing bracket and number() fails on it.
  void array(int depth) {
    ++m_at;
    skip_space();
    if (take(']')) return;
    do {
      skip_space();
      value(depth + 1);
      if (m_error) return;
      skip_space();
    } while (take(','));
    if (!take(']')) fail(MessageError::not_json);
  }

  // Reads a string from its opening quote; whether it has an escape.
  bool string() {
    ++m_at;
    bool escaped = false;
    while (!at_end()) {
      auto c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"') return escaped;
      // JSON wants control characters escaped. Leaving the loop leads to the not_json below, as
      // does a text that ends before the closing quote.
      if (c < 0x20) break;
      if (c != '\\') continue;
      escaped = true;
      if (at_end()) break;
      char e = m_text[m_at++];
      if (e == 'u') {
        // All four digits must be there before from_chars is given their range, or it would read
        // past the text.
        if (m_text.size() - m_at < 4) break;
        unsigned code = 0;
        auto [end, status] =
            std::from_chars(m_text.data() + m_at, m_text.data() + m_at + 4, code, 16);
        // from_chars stops without an error at the first character that is not a digit: for "00g1"
        // it reads two and reports success. Comparing the end as well makes sure that all four
        // were used.
        if (status != std::errc() || end != m_text.data() + m_at + 4) break;
        if (code == 0) {
          fail(MessageError::bad_field);
          return escaped;
        }
        m_at += 4;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        break;
      }
    }
    fail(MessageError::not_json);
    return escaped;
  }

  void number() {
    std::size_t start = m_at;
    take('-');
    // A leading zero stands alone. For "01" the number ends after the 0, and the caller then
    // refuses the 1.
    if (take('0')) {
    } else if (is_digit(peek()) && !at_end()) {
      while (is_digit(peek()) && !at_end()) ++m_at;
    } else {
      return fail(MessageError::not_json);
    }
    // Stays true only without a fraction or an exponent; just those numbers have to fit 64 bits.
    bool integer = true;
    if (take('.')) {
      integer = false;
      if (!is_digit(peek()) || at_end()) return fail(MessageError::not_json);
      while (is_digit(peek()) && !at_end()) ++m_at;
    }
    if (take('e') || take('E')) {
      integer = false;
      // At most one sign is taken, so in "1e+-5" the digit test below meets the minus and fails.
      if (!take('+')) take('-');
      if (!is_digit(peek()) || at_end()) return fail(MessageError::not_json);
      while (is_digit(peek()) && !at_end()) ++m_at;
    }
    if (!integer) return;
    std::int64_t parsed = 0;
    // from_chars reads the leading minus itself, so the range begins at the sign.
    // 9223372036854775807 passes; one more is out of range and gives bad_field, since the text is
    // still valid JSON.
    auto [end, status] = std::from_chars(m_text.data() + start, m_text.data() + m_at, parsed);
    if (status != std::errc() || end != m_text.data() + m_at) fail(MessageError::bad_field);
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::optional<MessageError> m_error;
};

// ---- Reading fields ------------------------------------------------------------------------

// The first error met while reading one document; later checks keep it.
struct Check {
  // Empty as long as all is well. Readers carry on after a failure with default values, so what
  // they return counts only if this is still empty at the end.
  std::optional<MessageError> error;
  void fail(MessageError e) {
    if (!error) error = e;
  }
};

// Frees the list cells alone; the names they point to belong to the JSON object.
struct GListDeleter {
  void operator()(GList* list) const { g_list_free(list); }
};

// Refuses members of `object` not among `known`.
void only_fields(Check& check, JsonObject* object, std::initializer_list<std::string_view> known) {
  // Looks for unknown members only. One that is absent is reported by the reader that asks for it,
  // which is how optional members can be listed here too. An empty object gives a null list and
  // the loop does not run.
  std::unique_ptr<GList, GListDeleter> names(json_object_get_members(object));
  for (GList* item = names.get(); item; item = item->next) {
    std::string_view name = static_cast<const char*>(item->data);
    bool found = false;
    for (std::string_view k : known) found = found || k == name;
    if (!found) return check.fail(MessageError::bad_field);
  }
}

// The node still belongs to the object. A member whose value is null does exist, so it is not
// missing_field; the type check of the reader refuses it as bad_field.
JsonNode* member(Check& check, JsonObject* object, const char* name) {
  JsonNode* node = json_object_get_member(object, name);
  if (!node) check.fail(MessageError::missing_field);
  return node;
}

// Rules out arrays, objects and null first, then wants the exact type: an integer does not pass as
// a double, nor the other way round.
bool holds(JsonNode* node, GType type) {
  return JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == type;
}

// Gives min after any failure, so the result is within min and max even when it must not be used.
std::int64_t read_integer(Check& check, JsonObject* object, const char* name, std::int64_t min,
                          std::int64_t max) {
  JsonNode* node = member(check, object, name);
  if (!node) return min;
  if (!holds(node, G_TYPE_INT64)) {
    check.fail(MessageError::bad_field);
    return min;
  }
  std::int64_t value = json_node_get_int(node);
  if (value < min || value > max) {
    check.fail(MessageError::bad_field);
    return min;
  }
  return value;
}

int read_int(Check& check, JsonObject* object, const char* name, int min, int max) {
  // The cast loses nothing: both limits are ints, and a failure gives min.
  return static_cast<int>(read_integer(check, object, name, min, max));
}

// The upper limit is the largest unsigned value, so the cast keeps the number whole. Most callers
// pass a min of 1 for ids; read_action allows 0.
unsigned read_unsigned(Check& check, JsonObject* object, const char* name, unsigned min) {
  return static_cast<unsigned>(read_integer(check, object, name, min, unsigned_max));
}

// A finite number within ±limit, written as an integer or not.
double read_number(Check& check, JsonObject* object, const char* name, double limit) {
  JsonNode* node = member(check, object, name);
  if (!node) return 0;
  double value = 0;
  // json-glib holds 3 as an integer and 3.5 as a double, so both types have to be taken for a
  // number to be written either way.
  if (holds(node, G_TYPE_DOUBLE)) {
    value = json_node_get_double(node);
  } else if (holds(node, G_TYPE_INT64)) {
    std::int64_t integer = json_node_get_int(node);
    if (integer < -limit || integer > limit) {
      check.fail(MessageError::bad_field);
      return 0;
    }
    value = static_cast<double>(integer);
  } else {
    check.fail(MessageError::bad_field);
    return 0;
  }
  // Comparisons with a NaN are all false, so the limits alone would let one through; isfinite
  // refuses it.
  if (!std::isfinite(value) || value < -limit || value > limit) {
    check.fail(MessageError::bad_field);
    return 0;
  }
  return value;
}

bool read_boolean(Check& check, JsonObject* object, const char* name) {
  JsonNode* node = member(check, object, name);
  if (!node) return false;
  // The numbers 0 and 1 and the string "true" are not taken for booleans.
  if (!holds(node, G_TYPE_BOOLEAN)) {
    check.fail(MessageError::bad_field);
    return false;
  }
  return json_node_get_boolean(node);
}

// Both limits count bytes, not characters: "é" takes two in UTF-8. With a min_bytes of 0 an empty
// string is accepted.
std::string read_string_node(Check& check, JsonNode* node, std::size_t min_bytes,
                             std::size_t max_bytes) {
  if (!holds(node, G_TYPE_STRING)) {
    check.fail(MessageError::bad_field);
    return {};
  }
  // A copy, so the value stays valid after the parser and its tree are gone.
  std::string value = json_node_get_string(node);
  if (value.size() < min_bytes || value.size() > max_bytes ||
      !g_utf8_validate_len(value.data(), value.size(), nullptr)) {
    check.fail(MessageError::bad_field);
    return {};
  }
  return value;
}

// Unless the caller says otherwise, the string may be empty and may hold up to max_text_bytes; the
// member itself is required.
std::string read_string(Check& check, JsonObject* object, const char* name,
                        std::size_t min_bytes = 0, std::size_t max_bytes = max_text_bytes) {
  JsonNode* node = member(check, object, name);
  if (!node) return {};
  return read_string_node(check, node, min_bytes, max_bytes);
}

std::string read_path(Check& check, JsonObject* object, const char* name) {
  std::string path = read_string(check, object, name, 1);
  // Skipped after any earlier error: the string may then be just the empty default, and the error
  // already recorded would be kept anyway.
  if (!check.error && !relative_path_allowed(path)) check.fail(MessageError::bad_field);
  return path;
}

// The member is called "machine" in every document that has one, so the name is not a parameter.
std::string read_machine_name(Check& check, JsonObject* object) {
  std::string name = read_string(check, object, "machine", 1, max_name_bytes);
  if (!check.error && !valid_machine_name(name)) check.fail(MessageError::bad_field);
  return name;
}

// The object still belongs to the node. Null means that the error is already recorded, and
// read_area, read_size and read_file accept that null.
JsonObject* read_object(Check& check, JsonNode* node) {
  if (!JSON_NODE_HOLDS_OBJECT(node)) {
    check.fail(MessageError::bad_field);
    return nullptr;
  }
  return json_node_get_object(node);
}

// Null covers both a missing member and one that is not an object; `check` tells which.
JsonObject* read_object(Check& check, JsonObject* object, const char* name) {
  JsonNode* node = member(check, object, name);
  return node ? read_object(check, node) : nullptr;
}

// The array called `name`, of min_length to max_length elements.
JsonArray* read_array(Check& check, JsonObject* object, const char* name, std::size_t min_length,
                      std::size_t max_length) {
  JsonNode* node = member(check, object, name);
  if (!node) return nullptr;
  if (!JSON_NODE_HOLDS_ARRAY(node)) {
    check.fail(MessageError::bad_field);
    return nullptr;
  }
  JsonArray* array = json_node_get_array(node);
  std::size_t length = json_array_get_length(array);
  // The length is checked before any element is read, so an overlong array costs no further work.
  if (length < min_length || length > max_length) {
    check.fail(MessageError::bad_field);
    return nullptr;
  }
  return array;
}

// Calls read_element(object) on each element of `array`, each of which must be an object.
template <typename ReadElement>
void for_each_object(Check& check, JsonArray* array, ReadElement read_element) {
  // A null array comes from a failed read_array, whose error is already in `check`.
  if (!array) return;
  unsigned length = json_array_get_length(array);
  // Stops at the first error, whether from the element's type or from read_element, so later
  // elements are not looked at.
  for (unsigned i = 0; i < length && !check.error; ++i)
    if (JsonObject* element = read_object(check, json_array_get_element(array, i)))
      read_element(element);
}

// A null object gives a default Area; read_object has recorded the error by then. Positions may be
// negative, but width and height start at 1, so an empty area is refused.
Area read_area(Check& check, JsonObject* object) {
  Area area;
  if (!object) return area;
  only_fields(check, object, {"x", "y", "width", "height"});
  area.x = read_int(check, object, "x", -max_position, max_position);
  area.y = read_int(check, object, "y", -max_position, max_position);
  area.width = read_int(check, object, "width", 1, max_pixels);
  area.height = read_int(check, object, "height", 1, max_pixels);
  return area;
}

// Handles a null object as read_area does, and likewise refuses a side of zero.
Size read_size(Check& check, JsonObject* object) {
  Size size;
  if (!object) return size;
  only_fields(check, object, {"width", "height"});
  size.width = read_int(check, object, "width", 1, max_pixels);
  size.height = read_int(check, object, "height", 1, max_pixels);
  return size;
}

// Takes lower case only, which is what Writer::colour writes; "#FF0000" is therefore refused.
// Anything that is not a digit gives -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Colour read_colour(Check& check, JsonObject* object, const char* name) {
  std::string text = read_string(check, object, name);
  if (check.error) return {};
  std::array<int, 6> digits{};
  // The length is tested first, so that text[0] and the six digits after it exist. The loop below
  // stops at the first character that is no digit.
  bool good = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 0; good && i < digits.size(); ++i) {
    digits[i] = hex_digit(text[i + 1]);
    good = digits[i] >= 0;
  }
  if (!good) {
    check.fail(MessageError::bad_field);
    return {};
  }
  // Two digits make one channel. For "#1a2b3c" the digits are 1, 10, 2, 11, 3, 12, so red is 1 *
  // 16 + 10 = 26, green 2 * 16 + 11 = 43 and blue 3 * 16 + 12 = 60.
  auto channel = [&](int i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
  return Colour{channel(0), channel(2), channel(4)};
}

// ---- Documents -----------------------------------------------------------------------------

// One parsed document and its root object, checked for its version and type.
class Document {
 public:
  // Parses `text` and checks it; the error, or none when root() may be read.
  std::optional<MessageError> open(std::string_view text, std::string_view type) {
    // The size comes first because it costs nothing and bounds the work of every later step.
    if (text.size() > max_message_bytes) return MessageError::too_large;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return MessageError::not_json;
    // Has to come before json-glib sees the text, since the differences it looks for can no longer
    // be seen in the parsed tree.
    if (std::optional<MessageError> error = SyntaxCheck(text).run()) return error;
    m_parser = GRef<JsonParser>::adopt(json_parser_new());
    GError* raw_error = nullptr;
    bool parsed = json_parser_load_from_data(m_parser.get(), text.data(),
                                             static_cast<gssize>(text.size()), &raw_error);
    // Frees the parser's error, if there is one; its wording is dropped and the caller gets
    // not_json.
    GErrorPtr error(raw_error);
    JsonNode* root = parsed ? json_parser_get_root(m_parser.get()) : nullptr;
    // A bare number, string or array is valid JSON and passes SyntaxCheck, but a message has to be
    // an object.
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return MessageError::not_json;
    m_root = json_node_get_object(root);
    JsonNode* version = json_object_get_member(m_root, "v");
    // Tested before the type, so a document of another version is reported as such even if its
    // type is also unknown. A missing "v" counts as wrong_version, not as missing_field.
    if (!version || !holds(version, G_TYPE_INT64) || json_node_get_int(version) != message_version)
      return MessageError::wrong_version;
    JsonNode* type_node = json_object_get_member(m_root, "type");
    // The right-hand side is a string_view, so the comparison is of the characters and not of
    // pointers.
    if (!type_node || !holds(type_node, G_TYPE_STRING) || json_node_get_string(type_node) != type)
      return MessageError::wrong_type;
    return std::nullopt;
  }

  // Borrowed from the tree that m_parser owns: it is valid only while this Document lives, and
  // null until open() has got as far as the root.
  JsonObject* root() const { return m_root; }

 private:
  GRef<JsonParser> m_parser;
  JsonObject* m_root = nullptr;
};

// Reads a document of `type` with read_fields(check, root), which fills `message`.
template <typename Message, typename ReadFields>
Expected<Message, MessageError> read_document(std::string_view text, std::string_view type,
                                              ReadFields read_fields) {
  // Must outlive the call of read_fields, whose nodes and objects all point into its tree.
  Document document;
  if (std::optional<MessageError> error = document.open(text, type)) return *error;
  Check check;
  Message message;
  read_fields(check, document.root(), message);
  // A message filled only in part is dropped here, so the caller gets a complete one or an error.
  if (check.error) return *check.error;
  return message;
}

// ---- Writing -------------------------------------------------------------------------------

// Builds one document, its version and type first.
class Writer {
 public:
  // Leaves the root object open: members are added after this, and finish() closes it. Each begin_
  // call in between needs its matching end_ call.
  explicit Writer(std::string_view type) : m_builder(GRef<JsonBuilder>::adopt(json_builder_new())) {
    json_builder_begin_object(m_builder.get());
    integer("v", message_version);
    string("type", type);
  }

  void integer(const char* name, std::int64_t value) {
    json_builder_set_member_name(m_builder.get(), name);
    json_builder_add_int_value(m_builder.get(), value);
  }
  // A whole value needs no special care here, since read_number accepts integers and doubles
  // alike.
  void number(const char* name, double value) {
    json_builder_set_member_name(m_builder.get(), name);
    json_builder_add_double_value(m_builder.get(), value);
  }
  void boolean(const char* name, bool value) {
    json_builder_set_member_name(m_builder.get(), name);
    json_builder_add_boolean_value(m_builder.get(), value);
  }
  void string(const char* name, std::string_view value) {
    json_builder_set_member_name(m_builder.get(), name);
    // json-glib wants a terminated string and a view need not end in a NUL, hence the copy.
    json_builder_add_string_value(m_builder.get(), std::string(value).c_str());
  }
  void begin_object(const char* name) {
    json_builder_set_member_name(m_builder.get(), name);
    json_builder_begin_object(m_builder.get());
  }
  // The form without a name is for the elements of an array, which have none.
  void begin_object() { json_builder_begin_object(m_builder.get()); }
  void end_object() { json_builder_end_object(m_builder.get()); }
  void begin_array(const char* name) {
    json_builder_set_member_name(m_builder.get(), name);
    json_builder_begin_array(m_builder.get());
  }
  void end_array() { json_builder_end_array(m_builder.get()); }

  void area(const char* name, const Area& area) {
    begin_object(name);
    integer("x", area.x);
    integer("y", area.y);
    integer("width", area.width);
    integer("height", area.height);
    end_object();
  }

  void size(const char* name, const Size& size) {
    begin_object(name);
    integer("width", size.width);
    integer("height", size.height);
    end_object();
  }

  // Writes the form that read_colour takes. A channel of 26 gives 26 >> 4 = 1 and 26 & 15 = 10, so
  // "1a"; small values keep their leading zero, so there are always six digits.
  void colour(const char* name, const Colour& colour) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text = "#";
    for (std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
      text += digits[channel >> 4];
      text += digits[channel & 15];
    }
    string(name, text);
  }

  // The compact text of the document.
  std::string finish() {
    // Closes the root object opened by the constructor, so this is the last call on a Writer and
    // is made once.
    json_builder_end_object(m_builder.get());
    // The builder hands over its tree, so the reference is adopted without adding a count.
    auto root = GRef<JsonNode>::adopt(json_builder_get_root(m_builder.get()));
    auto generator = GRef<JsonGenerator>::adopt(json_generator_new());
    json_generator_set_root(generator.get(), root.get());
    gsize length = 0;
    GCharPtr text(json_generator_to_data(generator.get(), &length));
    return std::string(text.get(), length);
  }

 private:
  GRef<JsonBuilder> m_builder;
};

// ---- Orders --------------------------------------------------------------------------------

constexpr std::pair<OrderKind, std::string_view> order_kinds[] = {
    {OrderKind::present, "present"},   {OrderKind::clear, "clear"},
    {OrderKind::captions, "captions"}, {OrderKind::finish_fade, "finish-fade"},
    {OrderKind::scroll, "scroll"},     {OrderKind::options, "options"},
    {OrderKind::notice, "notice"},     {OrderKind::standing_notice, "standing-notice"},
};

// Searches the same table as kind_called, so the two directions cannot drift apart. A new kind
// needs an entry there as well as a case in write_order and in read_order; without the entry its
// name would be written empty.
std::string_view kind_name(OrderKind kind) {
  for (const auto& [known, name] : order_kinds)
    if (known == kind) return name;
  return {};
}

std::optional<OrderKind> kind_called(std::string_view name) {
  for (const auto& [kind, known] : order_kinds)
    if (known == name) return kind;
  return std::nullopt;
}

// Used by "present" orders and by the preload hint; read_file is its counterpart.
void write_file(Writer& writer, const FileMention& file) {
  writer.begin_object("file");
  writer.string("path", file.path);
  writer.integer("size", file.size);
  writer.integer("modified_us", file.modified_us);
  writer.end_object();
}

// The kind decides which members follow. Each case writes what the same case in read_order lists
// for only_fields; a member added here alone would make the reader refuse the whole document.
void write_order(Writer& writer, const Order& order) {
  writer.begin_object();
  writer.string("kind", kind_name(order.kind));
  writer.integer("monitor", order.monitor);
  switch (order.kind) {
    case OrderKind::present:
      write_file(writer, order.file);
      writer.size("fitted", order.fitted);
      // An unset area or colour is left out and not written as null, because the reader takes a
      // member that is present as one that must be valid.
      if (order.area) writer.area("area", *order.area);
      writer.string("caption", order.caption);
      writer.string("name", order.name);
      if (order.colour) writer.colour("colour", *order.colour);
      writer.boolean("blurred", order.blurred);
      writer.integer("fade_ms", order.fade_ms);
      break;
    case OrderKind::clear:
      if (order.area) writer.area("area", *order.area);
      writer.integer("fade_ms", order.fade_ms);
      break;
    case OrderKind::captions:
    case OrderKind::options:
      writer.boolean("on", order.on);
      break;
    // Needs nothing beyond the kind and the monitor written above.
    case OrderKind::finish_fade:
      break;
    case OrderKind::scroll:
      writer.number("dx", order.dx);
      writer.number("dy", order.dy);
      break;
    case OrderKind::notice:
    case OrderKind::standing_notice:
      writer.string("text", order.text);
      break;
  }
  writer.end_object();
}

// A null object gives a default mention, its error being recorded already. Neither the size nor
// the time may be negative.
FileMention read_file(Check& check, JsonObject* file) {
  FileMention mention;
  if (!file) return mention;
  only_fields(check, file, {"path", "size", "modified_us"});
  mention.path = read_path(check, file, "path");
  mention.size = read_integer(check, file, "size", 0, int64_max);
  mention.modified_us = read_integer(check, file, "modified_us", 0, int64_max);
  return mention;
}

// Reads the kind first, since it settles which other members are allowed. After an error the order
// may be filled only in part; for_each_object then stops and read_document drops it all.
Order read_order(Check& check, JsonObject* object) {
  Order order;
  JsonNode* kind_node = member(check, object, "kind");
  if (!kind_node) return order;
  // A kind that is not a string gives the empty default, which is not in the table. The second
  // failure below then changes nothing, as `check` keeps the first.
  std::optional<OrderKind> kind = kind_called(read_string_node(check, kind_node, 1, 64));
  if (!kind) {
    check.fail(MessageError::bad_field);
    return order;
  }
  order.kind = *kind;
  order.monitor = read_unsigned(check, object, "monitor", 1);
  // An absent area leaves order.area unset, while one that is present but malformed is an error.
  auto read_optional_area = [&] {
    if (json_object_has_member(object, "area"))
      order.area = read_area(check, read_object(check, object, "area"));
  };
  switch (order.kind) {
    case OrderKind::present: {
      // Lists the optional area and colour too; the other members are required by the readers that
      // follow.
      only_fields(check, object,
                  {"kind", "monitor", "file", "fitted", "area", "caption", "name", "colour",
                   "blurred", "fade_ms"});
      order.file = read_file(check, read_object(check, object, "file"));
      order.fitted = read_size(check, read_object(check, object, "fitted"));
      read_optional_area();
      order.caption = read_string(check, object, "caption");
      order.name = read_string(check, object, "name");
      if (json_object_has_member(object, "colour"))
        order.colour = read_colour(check, object, "colour");
      order.blurred = read_boolean(check, object, "blurred");
      order.fade_ms = read_int(check, object, "fade_ms", 0, max_fade_ms);
      break;
    }
    case OrderKind::clear:
      only_fields(check, object, {"kind", "monitor", "area", "fade_ms"});
      read_optional_area();
      order.fade_ms = read_int(check, object, "fade_ms", 0, max_fade_ms);
      break;
    case OrderKind::captions:
    case OrderKind::options:
      only_fields(check, object, {"kind", "monitor", "on"});
      order.on = read_boolean(check, object, "on");
      break;
    case OrderKind::finish_fade:
      only_fields(check, object, {"kind", "monitor"});
      break;
    case OrderKind::scroll:
      only_fields(check, object, {"kind", "monitor", "dx", "dy"});
      // May be negative and may have a fraction; at most max_pixels either way.
      order.dx = read_number(check, object, "dx", max_pixels);
      order.dy = read_number(check, object, "dy", max_pixels);
      break;
    case OrderKind::notice:
    case OrderKind::standing_notice:
      only_fields(check, object, {"kind", "monitor", "text"});
      order.text = read_string(check, object, "text");
      break;
  }
  return order;
}

// Checks the form alone: lower-case ASCII letters and hyphens, such as "finish-fade". Whether an
// action of that name exists is not asked here.
bool is_action_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

}  // namespace

std::string_view message_error_text(MessageError error) {
  // Has no default case, so that a compiler can warn when a new error lacks its text; the return
  // after the switch serves values outside the enumeration.
  switch (error) {
    case MessageError::too_large:
      return "a document too large";
    case MessageError::not_json:
      return "not a JSON object";
    case MessageError::wrong_version:
      return "another version of the format";
    case MessageError::wrong_type:
      return "a document of another type";
    case MessageError::missing_field:
      return "a field missing";
    case MessageError::bad_field:
      // Covers more than the type: values out of range, unknown or repeated members and integers
      // beyond 64 bits are reported this way too.
      return "a field of the wrong type";
  }
  return "an unknown error";
}

// Spells out the ASCII ranges, so the answer does not depend on the locale and accented letters,
// spaces and slashes are refused.
bool valid_machine_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return false;
  for (char c : name) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Judges the text alone and does not look at the file system, so a path that is allowed need not
// exist.
bool relative_path_allowed(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (char c : path) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would count as below
    // 0x20; the cast lets UTF-8 names through.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
  }
  // Goes through the components between slashes. In "a/../b" the second one is ".." and is
  // refused. "a//b" and "a/" fail on an empty component: for "a/" the start becomes 2, the length
  // of the path, and the rest is empty.
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view component =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// ---- Writing -------------------------------------------------------------------------------

std::string write_message(const MachineAnnouncement& message) {
  // Values are written as they are, without the limits that the readers apply: a scale of 9 would
  // be written here and then refused by read_machine.
  Writer writer("machine");
  writer.string("machine", message.machine);
  writer.begin_array("monitors");
  for (const MonitorAnnouncement& monitor : message.monitors) {
    writer.begin_object();
    writer.integer("id", monitor.id);
    writer.integer("width", monitor.width);
    writer.integer("height", monitor.height);
    writer.integer("scale", monitor.scale);
    writer.string("profile", monitor.profile);
    writer.integer("x", monitor.x);
    writer.integer("y", monitor.y);
    writer.end_object();
  }
  writer.end_array();
  return writer.finish();
}

std::string write_message(const LeaderClaim& message) {
  Writer writer("leader");
  writer.string("machine", message.machine);
  writer.integer("claimed_us", message.claimed_us);
  return writer.finish();
}

std::string write_message(const Orders& message) {
  Writer writer("orders");
  // The reader wants from one to max_orders orders, so a message with none can be written but not
  // read back.
  writer.integer("at_us", message.at_us);
  writer.begin_array("orders");
  for (const Order& order : message.orders) write_order(writer, order);
  writer.end_array();
  return writer.finish();
}

std::string write_message(const MissingReport& message) {
  Writer writer("missing");
  writer.string("machine", message.machine);
  writer.integer("monitor", message.monitor);
  writer.string("path", message.path);
  return writer.finish();
}

std::string write_message(const ActionRequest& message) {
  Writer writer("action");
  writer.string("machine", message.machine);
  writer.integer("monitor", message.monitor);
  writer.string("action", message.action);
  // An unset argument is left out, while an empty one is written as "", so the reader can tell
  // them apart.
  if (message.argument) writer.string("argument", *message.argument);
  return writer.finish();
}

std::string write_message(const WallState& message) {
  Writer writer("state");
  // May be empty, which read_state accepts; otherwise it has to pass relative_path_allowed to be
  // read back.
  writer.string("current", message.current);
  writer.integer("mode", message.mode);
  writer.boolean("playing", message.playing);
  writer.begin_array("shown");
  for (const ShownPicture& shown : message.shown) {
    writer.begin_object();
    writer.string("machine", shown.machine);
    writer.integer("monitor", shown.monitor);
    writer.string("path", shown.path);
    writer.end_object();
  }
  writer.end_array();
  return writer.finish();
}

std::string write_message(const PreloadHint& message) {
  Writer writer("preload");
  write_file(writer, message.file);
  return writer.finish();
}

// ---- Reading -------------------------------------------------------------------------------

Expected<MachineAnnouncement, MessageError> read_machine(std::string_view text) {
  return read_document<MachineAnnouncement>(
      text, "machine", [](Check& check, JsonObject* root, MachineAnnouncement& message) {
        // The list has to include "v" and "type": Document::open has checked them, but they are
        // still members of the root.
        only_fields(check, root, {"v", "type", "machine", "monitors"});
        message.machine = read_machine_name(check, root);
        // A machine may announce no monitors at all, hence the lower limit of 0.
        JsonArray* monitors = read_array(check, root, "monitors", 0, max_monitors);
        for_each_object(check, monitors, [&](JsonObject* object) {
          only_fields(check, object, {"id", "width", "height", "scale", "profile", "x", "y"});
          MonitorAnnouncement monitor;
          monitor.id = read_unsigned(check, object, "id", 1);
          monitor.width = read_int(check, object, "width", 1, max_pixels);
          monitor.height = read_int(check, object, "height", 1, max_pixels);
          monitor.scale = read_int(check, object, "scale", 1, 8);
          monitor.profile = read_string(check, object, "profile");
          monitor.x = read_int(check, object, "x", -max_position, max_position);
          monitor.y = read_int(check, object, "y", -max_position, max_position);
          // An id may appear once in an announcement. Comparing with all earlier monitors stays
          // cheap because their number is limited by max_monitors. After a repeat the monitor is
          // still added, but the whole message is then dropped.
          for (const MonitorAnnouncement& earlier : message.monitors)
            if (earlier.id == monitor.id) check.fail(MessageError::bad_field);
          message.monitors.push_back(std::move(monitor));
        });
      });
}

Expected<LeaderClaim, MessageError> read_leader(std::string_view text) {
  return read_document<LeaderClaim>(
      text, "leader", [](Check& check, JsonObject* root, LeaderClaim& message) {
        only_fields(check, root, {"v", "type", "machine", "claimed_us"});
        message.machine = read_machine_name(check, root);
        message.claimed_us = read_integer(check, root, "claimed_us", 0, int64_max);
      });
}

Expected<Orders, MessageError> read_orders(std::string_view text) {
  return read_document<Orders>(text, "orders", [](Check& check, JsonObject* root, Orders& message) {
    only_fields(check, root, {"v", "type", "at_us", "orders"});
    message.at_us = read_integer(check, root, "at_us", 0, int64_max);
    // Unlike the other arrays, this one may not be empty.
    JsonArray* orders = read_array(check, root, "orders", 1, max_orders);
    for_each_object(check, orders, [&](JsonObject* object) {
      // Keeps the orders in the sequence of the array. One bad order refuses the whole document,
      // so a caller never gets just some of them.
      message.orders.push_back(read_order(check, object));
    });
  });
}

Expected<MissingReport, MessageError> read_missing(std::string_view text) {
  return read_document<MissingReport>(
      text, "missing", [](Check& check, JsonObject* root, MissingReport& message) {
        only_fields(check, root, {"v", "type", "machine", "monitor", "path"});
        message.machine = read_machine_name(check, root);
        message.monitor = read_unsigned(check, root, "monitor", 1);
        message.path = read_path(check, root, "path");
      });
}

Expected<ActionRequest, MessageError> read_action(std::string_view text) {
  return read_document<ActionRequest>(
      text, "action", [](Check& check, JsonObject* root, ActionRequest& message) {
        only_fields(check, root, {"v", "type", "machine", "monitor", "action", "argument"});
        message.machine = read_machine_name(check, root);
        // Accepts 0 here, whereas the other documents number their monitors from 1.
        message.monitor = read_unsigned(check, root, "monitor", 0);
        message.action = read_string(check, root, "action", 1, max_name_bytes);
        // read_string has limited the length already; this adds the rule on characters, and is
        // skipped when an earlier error has been recorded.
        if (!check.error && !is_action_name(message.action)) check.fail(MessageError::bad_field);
        if (json_object_has_member(root, "argument"))
          message.argument = read_string(check, root, "argument");
      });
}

Expected<WallState, MessageError> read_state(std::string_view text) {
  return read_document<WallState>(
      text, "state", [](Check& check, JsonObject* root, WallState& message) {
        only_fields(check, root, {"v", "type", "current", "mode", "playing", "shown"});
        message.current = read_string(check, root, "current");
        // An empty string is let through before the path rules apply, since relative_path_allowed
        // would refuse it.
        if (!check.error && !message.current.empty() && !relative_path_allowed(message.current))
          check.fail(MessageError::bad_field);
        message.mode = read_int(check, root, "mode", 1, 3);
        message.playing = read_boolean(check, root, "playing");
        JsonArray* shown = read_array(check, root, "shown", 0, max_shown);
        // Each entry is checked on its own; two entries for the same machine and monitor are both
        // kept.
        for_each_object(check, shown, [&](JsonObject* object) {
          only_fields(check, object, {"machine", "monitor", "path"});
          ShownPicture picture;
          picture.machine = read_machine_name(check, object);
          picture.monitor = read_unsigned(check, object, "monitor", 1);
          picture.path = read_path(check, object, "path");
          message.shown.push_back(std::move(picture));
        });
      });
}

Expected<PreloadHint, MessageError> read_preload(std::string_view text) {
  return read_document<PreloadHint>(
      text, "preload", [](Check& check, JsonObject* root, PreloadHint& message) {
        only_fields(check, root, {"v", "type", "file"});
        // If "file" is missing or not an object, read_file gets null and returns a default, and
        // the error in `check` refuses the document.
        message.file = read_file(check, read_object(check, root, "file"));
      });
}

}  // namespace vitrine::wall
