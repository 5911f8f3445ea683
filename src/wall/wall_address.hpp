// Where a wall's broker is and who this computer is on it: the --wall address, the origin
// of this computer's monitors in the wall, and the secrets read from files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vitrine::wall {

// mqtt://[USER@]HOST[:PORT]/NAME, or mqtts:// for TLS.
struct WallAddress {
  bool tls = false;
  std::string user;  // empty: no login
  std::string host;
  int port = 1883;   // 8883 for mqtts when not given
  std::string name;  // the wall's name: the first level of every topic
  friend bool operator==(const WallAddress&, const WallAddress&) = default;
};

// Reads `text`, or says in `error` why not (one sentence, no program name). The host is a
// name or an IPv4 address, or an IPv6 address in brackets; the port 1 to 65535; the name 1 to
// 64 of A-Z a-z 0-9 . _ -, so that it is one topic level without wildcards.
std::optional<WallAddress> parse_wall_address(std::string_view text, std::string& error);

// The broker as messages name it: "HOST:PORT".
std::string broker_name(const WallAddress& address);

// Reads "X,Y" (integers, either may be negative), or says why not.
struct WallOrigin {
  int x = 0;
  int y = 0;
  friend bool operator==(const WallOrigin&, const WallOrigin&) = default;
};
std::optional<WallOrigin> parse_wall_origin(std::string_view text, std::string& error);

// The password in `path`: its first line, without the line break. Refuses a file that is
// not a regular file, one that the group or others may read or write, and one longer than
// 4 KiB, saying why in `error`.
std::optional<std::string> read_password_file(const std::string& path, std::string& error);

}  // namespace vitrine::wall
