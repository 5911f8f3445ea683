/*
 * Turns the texts a user gives for joining a wall (broker address, monitor origin, password file)
 * into checked values. Each reader returns an empty optional after writing a reason to its
 * caller's error string, which stays untouched on success. Both parsers read their numbers through
 * one strict integer reader, and no state is kept between calls. The address can also be turned
 * back into text for messages.
 */
#include "wall/wall_address.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>

#include "support/unique_fd.hpp"

namespace vitrine::wall {

namespace {

// Plain ASCII ranges keep the answer independent of the locale. Leaving out '/', '+' and '#' is
// what keeps a wall's name to one topic level without wildcards.
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool host_character(char c) { return name_character(c); }

// The whole text must be one number: from_chars skips no spaces and takes no '+', an overflow sets
// the failure code, and in "80x" it stops before the end, so all of these give nullopt.
std::optional<int> read_int(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (text.empty() || failure != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<WallAddress> parse_wall_address(std::string_view text, std::string& error) {
  WallAddress address;
  constexpr std::string_view plain = "mqtt://";
  constexpr std::string_view secure = "mqtts://";
  if (text.starts_with(plain)) {
    text.remove_prefix(plain.size());
  } else if (text.starts_with(secure)) {
    text.remove_prefix(secure.size());
    address.tls = true;
    address.port = 8883;
  } else {
    error = "the address must begin with mqtt:// or mqtts://";
    return std::nullopt;
  }
  // The first slash ends the authority, so a second one falls into the name and is refused there.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) {
    error = "the address must end with /NAME, the wall's name";
    return std::nullopt;
  }
  std::string_view authority = text.substr(0, slash);
  const std::string_view name = text.substr(slash + 1);
  if (name.empty() || name.size() > 64) {
    error = "the wall's name must have 1 to 64 characters";
    return std::nullopt;
  }
  for (char c : name)
    if (!name_character(c)) {
      error = "the wall's name may hold only letters, digits, '.', '_' and '-'";
      return std::nullopt;
    }
  address.name = std::string(name);
  // The last '@' separates the user, so "a@b@host" gives user "a@b". This must come off before the
  // test for '[' below, which looks at the first character of the host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    address.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
    if (address.user.empty() || address.user.find_first_of(":/") != std::string::npos) {
      error = "the user name must not be empty nor hold ':' (the password goes in a file)";
      return std::nullopt;
    }
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "an IPv6 address must end with ']'";
      return std::nullopt;
    }
    // For "[::1]:1884" the bracket closes at 4, so the host is the 3 characters "::1" and the rest
    // is ":1884".
    address.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      error = "only a port may follow the host";
      return std::nullopt;
    }
    if (!rest.empty()) port = rest.substr(1);
    for (char c : address.host)
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) {
        error = "the IPv6 address holds other characters than hexadecimal digits and ':'";
        return std::nullopt;
      }
  } else {
    // An IPv6 address without brackets fails: "fe80::1" splits into host "fe80" and port ":1",
    // which is no number.
    const auto colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    for (char c : address.host)
      if (!host_character(c)) {
        error = "the host may hold only letters, digits, '.', '_' and '-'";
        return std::nullopt;
      }
  }
  if (address.host.empty()) {
    error = "the address names no host";
    return std::nullopt;
  }
  // "host:" leaves the port empty but still comes in here and is refused; without a colon the
  // scheme's default port stands.
  if (!port.empty() || authority.ends_with(':')) {
    const std::optional<int> number = read_int(port);
    if (!number || *number < 1 || *number > 65535) {
      error = "the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    address.port = *number;
  }
  return address;
}

std::string broker_name(const WallAddress& address) {
  // The parser lets a colon into a host only from brackets, so a colon here means they must be put
  // back.
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::optional<WallOrigin> parse_wall_origin(std::string_view text, std::string& error) {
  const auto comma = text.find(',');
  constexpr int limit = 1 << 20;
  // A second comma stays in the Y part, so "1,2,3" is refused.
  if (comma != std::string_view::npos) {
    const std::optional<int> x = read_int(text.substr(0, comma));
    const std::optional<int> y = read_int(text.substr(comma + 1));
    if (x && y && *x > -limit && *x < limit && *y > -limit && *y < limit)
      return WallOrigin{*x, *y};
  }
  error = "give X,Y in device pixels, such as 1920,0";
  return std::nullopt;
}

std::optional<std::string> read_password_file(const std::string& path, std::string& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The checks below use the
  // open descriptor, so they concern the very file that is read.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    error = "cannot be opened";
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "is not a regular file";
    return std::nullopt;
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = "can be read or changed by other users: make it private with chmod 600";
    return std::nullopt;
  }
  constexpr std::size_t limit = 4096;
  // One byte more than the limit tells a file of exactly 4096 bytes, accepted, from a longer one.
  std::string text(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0) {
      error = "cannot be read";
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) {
    error = "is longer than 4 KiB";
    return std::nullopt;
  }
  text.resize(filled);
  // Cutting at either character handles CRLF files too. An empty first line gives an empty
  // password, not an error.
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace vitrine::wall
