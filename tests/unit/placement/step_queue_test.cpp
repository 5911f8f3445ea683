// The order in which the show's changes run: at once when nothing waits, in turn behind a
// held queue, operations asked for by a running one ahead of those asked for before.
#include "placement/step_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrine::testing {
namespace {

// What each case does to a queue, writing what ran into `ran`.
struct QueueCase {
  // Becomes the suffix of the generated test's name, so it must be unique among the cases and hold
  // only characters GoogleTest accepts there.
  const char* name;
  // Must release every hold it takes, since the test body afterwards expects an operation to run
  // at once.
  std::function<void(StepQueue& queue, std::vector<std::string>& ran)> script;
  std::vector<std::string> expected;
};

// The name is captured by value because a held operation runs after this call has returned; `ran`
// is captured by reference and must outlive the queue's use of the operation.
StepQueue::Operation note(std::vector<std::string>& ran, std::string name) {
  return [&ran, name] { ran.push_back(name); };
}

class StepQueueOrder : public ::testing::TestWithParam<QueueCase> {};

TEST_P(StepQueueOrder, RunsWhatWaitsInItsTurn) {
  StepQueue queue;
  std::vector<std::string> ran;
  GetParam().script(queue, ran);
  EXPECT_EQ(ran, GetParam().expected);
  // Nothing holds the queue and nothing waits in it: the next operation runs at once.
  queue.in_turn(note(ran, "next"));
  EXPECT_EQ(ran.back(), "next");
  // The size catches a leftover that runs late or an operation that runs twice: the first case
  // expects three entries, so there must be four here.
  EXPECT_EQ(ran.size(), GetParam().expected.size() + 1);
}

const QueueCase queue_cases[] = {
    {"AtOnceWhenNothingWaits",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.in_turn(note(ran, "a"));
       // Written directly, not through the queue, so its place in `ran` shows that "a" had already
       // run when `in_turn` returned.
       ran.push_back("after a");
       queue.in_turn(note(ran, "b"));
     },
     {"a", "after a", "b"}},
    {"HeldOperationsRunInTheOrderAskedOnRelease",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.hold();
       queue.in_turn(note(ran, "a"));
       queue.in_turn(note(ran, "b"));
       ran.push_back("released");
       queue.release();
     },
     {"released", "a", "b"}},
    {"EveryHoldMustBeReleased",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.hold();
       // Holds are counted: two are taken, so the first release leaves one and "a" still waits.
       queue.hold();
       queue.in_turn(note(ran, "a"));
       queue.release();
       ran.push_back("one left");
       queue.release();
     },
     {"one left", "a"}},
    {"AskedForByTheRunningOneGoAheadOfTheWaitingOnes",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.hold();
       // Runs only on the release below, when "b" is already waiting. "a1" and "a2" don't run
       // nested inside it, hence "a ends" comes before them, yet they keep their own order and
       // pass "b".
       queue.in_turn([&queue, &ran] {
         ran.push_back("a");
         queue.in_turn(note(ran, "a1"));
         queue.in_turn(note(ran, "a2"));
         ran.push_back("a ends");
       });
       queue.in_turn(note(ran, "b"));
       queue.release();
     },
     {"a", "a ends", "a1", "a2", "b"}},
    {"AnOperationThatHoldsStopsTheOnesBehindIt",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       // Nothing holds the queue yet, so this runs immediately; the hold it takes outlasts it and
       // keeps "b" and "c" waiting until the release at the end.
       queue.in_turn([&queue, &ran] {
         ran.push_back("step asks");
         queue.hold();
       });
       queue.in_turn(note(ran, "b"));
       queue.in_turn(note(ran, "c"));
       ran.push_back("pictures came");
       queue.release();
     },
     {"step asks", "pictures came", "b", "c"}},
    {"AReleaseDuringTheRunningOneLetsTheRestFollowIt",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.hold();
       queue.in_turn([&queue, &ran] {
         ran.push_back("a holds and is served at once");
         // The outer release has started this operation, so the pair takes a new hold and drops it
         // while the operation is still running; "b" must then follow once, without another
         // release.
         queue.hold();
         queue.release();
       });
       queue.in_turn(note(ran, "b"));
       queue.release();
     },
     {"a holds and is served at once", "b"}},
    {"FirstInTurnGoesAheadOfEverythingWaiting",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       queue.hold();
       queue.in_turn(note(ran, "a"));
       // Asked for last but run first: the order is "first", "a", where `in_turn` would have given
       // "a", "first".
       queue.in_turn_first(note(ran, "first"));
       queue.release();
     },
     {"first", "a"}},
    {"ReleasingAnUnheldQueueChangesNothing",
     [](StepQueue& queue, std::vector<std::string>& ran) {
       // No hold matches this release. A count that dropped below zero could read as held and keep
       // "a" from running.
       queue.release();
       queue.in_turn(note(ran, "a"));
     },
     {"a"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StepQueueOrder, ::testing::ValuesIn(queue_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vitrine::testing
