#include <gtest/gtest.h>

#include <climits>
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

}  // namespace
