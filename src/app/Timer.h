#pragma once

#include <cstdint>

#include "foundation/Trackable.h"

// A stopwatch on the monotonic tick counter, reporting milliseconds.
// A timer that was never started reports the counter's absolute time, which is
// what the message clock relies on.
class Timer : public Trackable
{
public:
  Timer();

  void start();
  void pause(bool shouldPause);
  void stop() { pause(true); }
  // After a pause since the last start: the time accumulated up to that pause.
  // Otherwise: the time since mStartTime, without the accumulated time.
  double getElapsedTime() const;
  // Blocks until ms milliseconds have passed since mStartTime; sleeps in 10 ms
  // steps while more than 10 ms remain, then re-reads the counter.
  void sleepUntilElapsed(double ms);

  bool isPaused() const { return mPaused; }

private:
  double calcDifferenceInMS(std::int64_t from, std::int64_t to) const;

  std::int64_t mStartTime;
  std::int64_t mEndTime;
  std::int64_t mTimerFrequency;
  double mElapsedTime;
  double mFactor;
  [[maybe_unused]] double mLastFactor; // a second time-scale slot nothing reads yet
  bool mPaused;
};
