// The loading service's queue: what a worker takes next, and which job a path has pending.
#include "picture/loading/job_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrine::testing {
namespace {

struct FakeJob {
  std::string path;
};
using Queue = JobQueue<FakeJob>;

std::shared_ptr<FakeJob> job(const std::string& path) {
  return std::make_shared<FakeJob>(FakeJob{path});
}

// The paths of the jobs a worker would take, in order, emptying the queue.
std::vector<std::string> taken(Queue& queue) {
  std::vector<std::string> paths;
  while (const Queue::JobRef next = queue.take()) paths.push_back(next->path);
  return paths;
}

TEST(JobQueue, AskedForComeFirstInTheirOrderThenTheExpected) {
  Queue queue;
  queue.add_expected("e1", job("e1"));
  queue.add_wanted("w1", job("w1"));
  queue.add_expected("e2", job("e2"));
  queue.add_wanted("w2", job("w2"));
  // An expected one asked for goes behind those asked for, ahead of the other expected.
  queue.promote(queue.pending("e2"));
  EXPECT_TRUE(queue.has_queued());
  EXPECT_EQ(taken(queue), (std::vector<std::string>{"w1", "w2", "e2", "e1"}));
  EXPECT_FALSE(queue.has_queued());
  EXPECT_EQ(queue.take(), nullptr);
  // Taken jobs stay pending for their paths until forgotten.
  EXPECT_NE(queue.pending("w1"), nullptr);
}

TEST(JobQueue, AWithdrawnJobIsExpectedAgainOrDropped) {
  Queue queue;
  const Queue::JobRef kept = job("kept");
  const Queue::JobRef dropped = job("dropped");
  queue.add_wanted("kept", kept);
  queue.add_wanted("dropped", dropped);
  queue.add_expected("other", job("other"));
  queue.withdraw("kept", kept, Queue::Withdrawn::expected);
  queue.withdraw("dropped", dropped, Queue::Withdrawn::dropped);
  EXPECT_EQ(queue.pending("kept"), kept);
  EXPECT_EQ(queue.pending("dropped"), nullptr);
  EXPECT_EQ(taken(queue), (std::vector<std::string>{"other", "kept"}));
}

TEST(JobQueue, ForgettingAnOlderJobLeavesTheNewerPending) {
  Queue queue;
  const Queue::JobRef older = job("a");
  const Queue::JobRef newer = job("a");
  queue.add_wanted("a", older);
  ASSERT_EQ(queue.take(), older);
  queue.add_wanted("a", newer);
  queue.forget("a", older);
  EXPECT_EQ(queue.pending("a"), newer);
  queue.forget("a", newer);
  EXPECT_EQ(queue.pending("a"), nullptr);
}

}  // namespace
}  // namespace vitrine::testing
