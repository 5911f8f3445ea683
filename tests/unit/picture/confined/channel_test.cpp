// Messages between processes: whole, with descriptors, and never a wait without end.
#include "picture/confined/channel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

std::pair<Channel, Channel> connected() {
  std::optional<std::pair<UniqueFd, UniqueFd>> ends = socket_pair();
  EXPECT_TRUE(ends);
  return {Channel(std::move(ends->first)), Channel(std::move(ends->second))};
}

TEST(Channel, CarriesBodiesWholeAndDescriptorsAlong) {
  auto [one, other] = connected();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  // A body larger than the socket's buffer arrives whole, while the other side reads.
  const std::vector<std::uint8_t> big(3 << 20, 0x5a);
  // `one` is captured by name because not every compiler lets a plain [&] take a structured
  // binding.
  std::thread sender([&, &one = one] {
    const int fd = write_end.get();
    EXPECT_TRUE(one.send(7, big, std::span<const int>(&fd, 1)));
    EXPECT_TRUE(one.send(8, {}));
  });
  Expected<ChannelMessage, ChannelError> first = other.receive(4 << 20);
  // Joined before the first ASSERT, which returns on failure and would destroy a joinable thread,
  // ending the whole program. The empty second message needs no reader yet: it waits in the
  // socket's buffer.
  sender.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, 7);
  EXPECT_EQ(first->body, big);
  ASSERT_EQ(first->fds.size(), 1u);
  // The descriptor's number may differ from the one sent, so it is tested by use: a byte written
  // to it must come out of the original pipe.
  ASSERT_EQ(::write(first->fds.front().get(), "x", 1), 1);
  char got = 0;
  ASSERT_EQ(::read(read_end.get(), &got, 1), 1);
  EXPECT_EQ(got, 'x');
  Expected<ChannelMessage, ChannelError> second = other.receive(16);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, 8);
  EXPECT_TRUE(second->body.empty());
  EXPECT_TRUE(second->fds.empty());
}

TEST(Channel, EndsOnSilenceAPeerGoneOrAFrameTooLarge) {
  {
    auto [one, other] = connected();
    // Taken before the deadline is worked out, so a receive that waits until its deadline always
    // measures at least 100ms.
    const auto before = std::chrono::steady_clock::now();
    const auto silent = other.receive(16, std::chrono::steady_clock::now() + 100ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), ChannelError::timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
  }
  {
    auto [one, other] = connected();
    // Dropping this end must be reported as closed, well before the 5s deadline would give
    // timed_out.
    one = Channel();
    const auto gone = other.receive(16, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), ChannelError::closed);
    EXPECT_FALSE(other.send(1, std::vector<std::uint8_t>{1}));
  }
  {
    auto [one, other] = connected();
    // One byte over the limit of 99 below, yet small enough to be sent with nobody reading.
    ASSERT_TRUE(one.send(1, std::vector<std::uint8_t>(100, 1)));
    const auto large = other.receive(99, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), ChannelError::malformed);
  }
  {
    // A peer that never reads: sending gives up at the deadline rather than wait for room.
    auto [one, other] = connected();
    const std::vector<std::uint8_t> big(16 << 20, 1);
    EXPECT_FALSE(one.send(1, big, {}, std::chrono::steady_clock::now() + 100ms));
  }
}

}  // namespace
}  // namespace vitrine::testing
