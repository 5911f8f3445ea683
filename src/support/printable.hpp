// File names as the program writes them in its messages. A name is any bytes; written
// out as they are, a newline in one would start a line of its own and bytes that are
// not UTF-8 would garble the line.
#pragma once

#include <string>
#include <string_view>

namespace vitrine {

// `name` with its control characters written as \n, \r, \t or \xNN and every byte that
// is not part of valid UTF-8 as \xNN; everything else as it is.
std::string printable_name(std::string_view name);

}  // namespace vitrine
