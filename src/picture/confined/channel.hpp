// Messages between the program and a helper process over a connected stream socket: each
// a kind, a body of bytes and up to a few file descriptors passed along. Every wait has a
// deadline on the side that must not be held up; a peer that sends nonsense, too much or
// nothing at all only ends the conversation. POSIX systems only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/expected.hpp"
#include "support/unique_fd.hpp"

namespace vitrine {

struct ChannelMessage {
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> body;
  std::vector<UniqueFd> fds;
};

enum class ChannelError {
  closed,     // the peer is gone, or the socket failed
  timed_out,  // the deadline passed first
  malformed,  // a frame larger than allowed, or descriptors that did not fit
};

class Channel {
 public:
  using Clock = std::chrono::steady_clock;
  // No deadline: wait for as long as it takes.
  using Deadline = std::optional<Clock::time_point>;

  // The most descriptors one message carries.
  static constexpr std::size_t max_fds = 4;

  Channel() = default;
  explicit Channel(UniqueFd socket) : m_socket(std::move(socket)) {}

  int fd() const { return m_socket.get(); }
  explicit operator bool() const { return static_cast<bool>(m_socket); }

  // Sends one message; false when the peer is gone or the deadline passes first (the
  // conversation is then over: part of the message may have gone).
  bool send(std::uint8_t kind, std::span<const std::uint8_t> body, std::span<const int> fds = {},
            Deadline deadline = std::nullopt);

  // The next message, of at most `max_body` bytes; descriptors received are closed on exec.
  Expected<ChannelMessage, ChannelError> receive(std::size_t max_body,
                                                 Deadline deadline = std::nullopt);

 private:
  // Waits until the socket is ready for `events`; false when the deadline passes first.
  bool wait_for(short events, Deadline deadline) const;
  UniqueFd m_socket;
};

// A connected pair of stream sockets, both closed on exec; none when they cannot be had.
std::optional<std::pair<UniqueFd, UniqueFd>> socket_pair();

}  // namespace vitrine
