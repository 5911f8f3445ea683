// File names written into messages: one line each, whatever bytes they hold.
#include "support/printable.hpp"

#include <gtest/gtest.h>

namespace vitrine::testing {
namespace {

// Valid UTF-8 stays as it is, while control characters and bytes that form no whole character are
// escaped, such as the first two of a three-byte sequence. Backslashes are not doubled. The
// explicit length 10 keeps the text after the embedded nul.
TEST(PrintableName, EscapesWhatWouldBreakALine) {
  const std::pair<std::string, std::string> cases[] = {
      {"/photos/beach.jpg", "/photos/beach.jpg"},
      {"/photos/Ærø – 北京.jpg", "/photos/Ærø – 北京.jpg"},
      {"two\nlines.jpg", "two\\nlines.jpg"},
      {"tab\there\r.jpg", "tab\\there\\r.jpg"},
      {"bell\x07.jpg", "bell\\x07.jpg"},
      {"latin1-\xe9t\xe9.jpg", "latin1-\\xe9t\\xe9.jpg"},
      {"cut-\xe5\x8c.jpg", "cut-\\xe5\\x8c.jpg"},
      {std::string("nul-\0-byte", 10), "nul-\\x00-byte"},
      {"C:\\Pictures\\a.jpg", "C:\\Pictures\\a.jpg"},
  };
  for (const auto& [name, printed] : cases) EXPECT_EQ(printable_name(name), printed) << name;
}

}  // namespace
}  // namespace vitrine::testing
