/*
 * Carries framed messages and file descriptors over a stream socket. Sending and receiving both
 * loop over non-blocking calls until the whole frame has moved, since a stream may split it
 * anywhere, and turn to wait_for only when the socket would block. A deadline is therefore looked
 * at only then: a message that moves without waiting succeeds even after it has passed. Failing
 * midway leaves the stream inside a frame, so the channel cannot carry another message.
 */
#include "picture/confined/channel.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vitrine {

namespace {

// A frame: the body's length (4 bytes, little-endian), the kind, then the body.
constexpr std::size_t header_bytes = 5;

void put_length(std::uint8_t* out, std::uint32_t length) {
  // Lowest byte first, whatever the machine's own order: 258 goes out as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

std::uint32_t get_length(const std::uint8_t* in) {
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint32_t{in[i]} << (8 * i);
  return length;
}

}  // namespace

std::optional<std::pair<UniqueFd, UniqueFd>> socket_pair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

bool Channel::wait_for(short events, Deadline deadline) const {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // Rounded up, so that 0.3 ms left waits 1 ms; rounded down it would be 0 and count as
      // passed.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      // Capped to fit poll's int; when a capped wait runs out, the loop works out the time left
      // again.
      timeout = left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
    }
    pollfd watched{m_socket.get(), events, 0};
    const int ready = ::poll(&watched, 1, timeout);
    if (ready > 0) return true;  // ready, or hung up: the call that follows tells
    // An interrupted wait starts over; after another error the caller's next socket call reports
    // the failure.
    if (ready < 0 && errno != EINTR) return true;
  }
}

bool Channel::send(std::uint8_t kind, std::span<const std::uint8_t> body,
                   std::span<const int> fds, Deadline deadline) {
  // The length must fit the header's four bytes, and the descriptors the control buffer.
  if (!m_socket || fds.size() > max_fds || body.size() > 0xffffffffu) return false;
  std::uint8_t header[header_bytes];
  put_length(header, static_cast<std::uint32_t>(body.size()));
  header[4] = kind;

  // The descriptors ride with the header's bytes.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds)];
  std::size_t sent = 0;
  const std::size_t total = header_bytes + body.size();
  while (sent < total) {
    iovec parts[2];
    int count = 0;
    if (sent < header_bytes) {
      parts[count++] = {header + sent, header_bytes - sent};
      if (!body.empty()) parts[count++] = {const_cast<std::uint8_t*>(body.data()), body.size()};
    } else {
      const std::size_t offset = sent - header_bytes;
      parts[count++] = {const_cast<std::uint8_t*>(body.data()) + offset, body.size() - offset};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    // Only until the first byte has gone: it takes the descriptors along, and attaching them to a
    // later part would send them twice.
    if (sent == 0 && !fds.empty()) {
      std::memset(control, 0, sizeof control);
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* rights = CMSG_FIRSTHDR(&message);
      rights->cmsg_level = SOL_SOCKET;
      rights->cmsg_type = SCM_RIGHTS;
      rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    }
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, and MSG_DONTWAIT
    // leaves the waiting to wait_for, which knows the deadline.
    const ssize_t done = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done > 0) {
      sent += static_cast<std::size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

Expected<ChannelMessage, ChannelError> Channel::receive(std::size_t max_body, Deadline deadline) {
  if (!m_socket) return ChannelError::closed;
  ChannelMessage received;
  std::uint8_t header[header_bytes];
  std::vector<std::uint8_t> body;
  std::size_t got = 0;
  std::size_t wanted = header_bytes;
  bool malformed = false;
  while (got < wanted) {
    // No read asks beyond this frame, so the next message's bytes stay in the socket. With a body
    // of 10 and 7 bytes got, 8 more are wanted, from body offset 2.
    std::uint8_t* into = got < header_bytes ? header + got : body.data() + (got - header_bytes);
    const std::size_t room = got < header_bytes ? header_bytes - got : wanted - got;
    iovec part{into, room};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t done =
        ::recvmsg(m_socket.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(POLLIN, deadline)) return ChannelError::timed_out;
      continue;
    }
    if (done <= 0) return ChannelError::closed;
    // Whatever descriptors came are taken, so that none leaks, also from a bad frame.
    for (cmsghdr* each = CMSG_FIRSTHDR(&message); each; each = CMSG_NXTHDR(&message, each)) {
      if (each->cmsg_level != SOL_SOCKET || each->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (each->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(each) + i * sizeof(int), sizeof fd);
        received.fds.emplace_back(fd);
      }
    }
    if (message.msg_flags & MSG_CTRUNC) malformed = true;
    const bool had_header = got >= header_bytes;
    got += static_cast<std::size_t>(done);
    if (!had_header && got >= header_bytes) {
      const std::uint32_t length = get_length(header);
      // Checked before the resize, so a peer's claimed length cannot make this side allocate more
      // than max_body.
      if (length > max_body) return ChannelError::malformed;
      body.resize(length);
      wanted = header_bytes + length;
    }
  }
  // Descriptors may come with several reads, each within the control buffer's room, so their sum
  // is checked here.
  if (malformed || received.fds.size() > max_fds) return ChannelError::malformed;
  received.kind = header[4];
  received.body = std::move(body);
  return received;
}

}  // namespace vitrine
