#include <gtest/gtest.h>

#include <thread>

#include "app/PerformanceTracker.h"
#include "platform/Platform.h"
#include "app/Timer.h"

namespace
{
void busyWaitMS(double ms)
{
  std::int64_t start = platform::getTicks();
  while (static_cast<double>(platform::getTicks() - start) / 1e6 < ms)
  {
  }
}
} // namespace

TEST(Timer, NeverStartedTimerReportsTheCounterAsAClock)
{
  Timer clock;
  double first = clock.getElapsedTime();
  double expected = static_cast<double>(platform::getTicks()) / 1e6;
  EXPECT_NEAR(first, expected, 50.0);
  busyWaitMS(1.0);
  EXPECT_GT(clock.getElapsedTime(), first);
}

TEST(Timer, PauseAccumulatesAndResumeDoesNotAddTheRunningInterval)
{
  Timer timer;
  timer.start();
  busyWaitMS(5.0);
  timer.pause(true);
  double afterFirstPause = timer.getElapsedTime();
  EXPECT_GE(afterFirstPause, 5.0);

  // A second pause adds nothing.
  busyWaitMS(2.0);
  timer.pause(true);
  EXPECT_EQ(timer.getElapsedTime(), afterFirstPause);

  // Resumed: the total up to the last pause is still reported.
  timer.pause(false);
  busyWaitMS(5.0);
  EXPECT_EQ(timer.getElapsedTime(), afterFirstPause);
  timer.pause(true);
  EXPECT_GE(timer.getElapsedTime(), afterFirstPause + 5.0);

  // start clears everything.
  timer.start();
  EXPECT_LT(timer.getElapsedTime(), afterFirstPause);
}

TEST(Timer, SleepUntilElapsedWaitsAtLeastTheTarget)
{
  Timer timer;
  timer.start();
  const std::uint64_t sleepsBefore = platform::getSleepCount();
  timer.sleepUntilElapsed(25.0);
  EXPECT_GE(timer.getElapsedTime(), 25.0);
  // More than 10 ms remained: it slept rather than spun.
  EXPECT_GT(platform::getSleepCount(), sleepsBefore);
  // Already past the target: returns without sleeping. (Counted, not timed:
  // a busy machine may hold up any call for longer than a sleep.)
  const std::uint64_t sleepsPast = platform::getSleepCount();
  const std::int64_t callStart = platform::getTicks();
  timer.sleepUntilElapsed(1.0);
  const double callMs = static_cast<double>(platform::getTicks() - callStart) / 1e6;
  EXPECT_EQ(platform::getSleepCount(), sleepsPast) << "the call took " << callMs << " ms";
  EXPECT_GE(timer.getElapsedTime(), 25.0);
}

TEST(PerformanceTracker, TracksByNameAndResumesWithoutClearing)
{
  PerformanceTracker tracker;
  EXPECT_EQ(tracker.getElapsedTime("never"), 0.0);
  tracker.stopTracking("never");
  EXPECT_EQ(tracker.getElapsedTime("never"), 0.0);

  tracker.startTracking("init");
  busyWaitMS(3.0);
  tracker.stopTracking("init");
  double stopped = tracker.getElapsedTime("init");
  EXPECT_GE(stopped, 3.0);

  tracker.startTracking("init"); // resumes, keeps the accumulated time
  busyWaitMS(3.0);
  tracker.stopTracking("init");
  EXPECT_GE(tracker.getElapsedTime("init"), stopped + 3.0);
}
