/*
 * Copies a name in one pass, escaping single bytes where needed and keeping valid multi-byte
 * sequences whole. A backslash in the name is copied as it is, so the result is for reading and
 * cannot be reliably turned back into the name.
 */
#include "support/printable.hpp"

#include <glib.h>

#include <cstdio>

namespace vitrine {

namespace {

void append_escaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      // Room for a backslash, x, two hex digits and the ending null: 0x1b becomes \x1b.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
}

}  // namespace

std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const char* at = name.data();
  const char* const end = name.data() + name.size();
  while (at < end) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte == 0x7f) {
      append_escaped(out, byte);
      ++at;
      continue;
    }
    if (byte < 0x80) {
      out += *at++;
      continue;
    }
    // One UTF-8 sequence, kept whole when it is valid.
    const gunichar character = g_utf8_get_char_validated(at, end - at);
    // GLib returns -1 for an invalid sequence and -2 for one cut off by the end. Only one byte is
    // escaped, so valid text right after a stray byte survives: 0xc3 then "A" gives \xc3A.
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
      append_escaped(out, byte);
      ++at;
      continue;
    }
    const char* next = g_utf8_next_char(at);
    out.append(at, next);
    at = next;
  }
  return out;
}

}  // namespace vitrine
