/*
 * Measures time as differences between tick counter readings. Pausing closes the interval that
 * began at mStartTime and adds it to mElapsedTime; resuming opens a new interval by moving
 * mStartTime.
 */
#include "app/Timer.h"

#include "platform/Platform.h"

Timer::Timer()
    : mStartTime(0), mEndTime(0), mTimerFrequency(platform::getTickFrequency()), mElapsedTime(0.0),
      mFactor(1.0), mLastFactor(1.0), mPaused(true)
{
}

void Timer::start()
{
  mStartTime = platform::getTicks();
  mEndTime = 0;
  mElapsedTime = 0.0;
  pause(false);
}

void Timer::pause(bool shouldPause)
{
  if (shouldPause)
  {
    if (mPaused)
      return;
    mPaused = true;
    mEndTime = platform::getTicks();
    mElapsedTime += calcDifferenceInMS(mStartTime, mEndTime);
  }
  else if (mPaused)
  {
    mPaused = false;
    mStartTime = platform::getTicks();
  }
}

double Timer::getElapsedTime() const
{
  // mEndTime stays 0 from start() until the first pause.
  if (mEndTime != 0)
    return mElapsedTime;
  return calcDifferenceInMS(mStartTime, platform::getTicks());
}

void Timer::sleepUntilElapsed(double ms)
{
  std::int64_t now = platform::getTicks();
  double remaining = ms - calcDifferenceInMS(mStartTime, now);
  if (remaining <= 0.0)
    return;
  do
  {
    std::int64_t previous = now;
    now = platform::getTicks();
    // Subtracting measured ticks, not a nominal 10 ms, accounts for sleeps that run long.
    remaining -= calcDifferenceInMS(previous, now);
    if (remaining > 10.0)
      platform::sleepTenMilliseconds();
  } while (remaining > 0.0);
}

double Timer::calcDifferenceInMS(std::int64_t from, std::int64_t to) const
{
  double difference = static_cast<double>(to - from);
  // With 1,000,000 ticks per second and a factor of 1.0, 2,500 ticks give 2.5 ms.
  return difference / static_cast<double>(mTimerFrequency) * mFactor * 1000.0;
}
