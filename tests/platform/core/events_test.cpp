#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/core/clock.h"

namespace {

TEST(EventQueue, RunsDueEventsInTimeOrderTiesAsScheduledAndSkipsCancelled) {
  pc::EventQueue q;
  std::string ran;
  q.schedule(50, [&] { ran += "a"; });
  q.schedule(30, [&] { ran += "b"; });
  pc::EventQueue::Id gone = q.schedule(40, [&] { ran += "x"; });
  q.schedule(50, [&] { ran += "c"; });
  // An event may schedule another that is already due; it runs in the same pass.
  q.schedule(20, [&] {
    ran += "d";
    q.schedule(45, [&] { ran += "e"; });
  });
  q.cancel(gone);
  q.cancel(gone);  // twice is harmless
  EXPECT_EQ(q.next_time(), 20);
  EXPECT_EQ(q.run_due(49), 3);
  EXPECT_EQ(ran, "dbe");
  EXPECT_EQ(q.run_due(50), 2);
  EXPECT_EQ(ran, "dbeac");
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.next_time(), INT64_MAX);
}

// The queue keeps the nodes of past events for later ones: what an event
// held must still go the moment it has run or been cancelled, and the id of
// an event that has run must not reach the event that took over its node.
TEST(EventQueue, AnEventRunOrCancelledLetsGoOfWhatItHeldAndItsIdNoLongerReachesItsNode) {
  pc::EventQueue q;
  auto held = std::make_shared<int>(0);
  pc::EventQueue::Id ran = q.schedule(10, [held] { ++*held; });
  pc::EventQueue::Id cancelled = q.schedule(20, [held] { ++*held; });
  EXPECT_EQ(held.use_count(), 3);
  EXPECT_EQ(q.run_due(10), 1);
  EXPECT_EQ(held.use_count(), 2);
  q.cancel(cancelled);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 1);

  std::string later;
  q.schedule(30, [&] { later += "a"; });
  q.schedule(40, [&] { later += "b"; });
  q.cancel(ran);
  q.cancel(cancelled);
  EXPECT_EQ(q.run_due(40), 2);
  EXPECT_EQ(later, "ab");
}

}  // namespace
