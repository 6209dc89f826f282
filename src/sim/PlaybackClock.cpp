/*
 * Turns wall time into recorded frames, and timeline pixels into frame numbers.
 * PlaybackClock::advance adds scaled wall time to mOwed and spends it one recorded step at a time,
 * while jumps go through seek, which clamps the frame and drops the owed time. Timeline maps both
 * ways between frames and its bar.
 */
#include "sim/PlaybackClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

PlaybackClock::PlaybackClock(const SceneTimes& times, std::int64_t lastFrame) : mTimes(times), mLast(lastFrame) {}

double PlaybackClock::speed() const
{
  return std::ldexp(1.0, mSpeedSteps);
}

std::string PlaybackClock::speedText() const
{
  char text[16];
  // Negative steps print as a fraction: -2 gives 1 << 2, hence x1/4.
  if (mSpeedSteps < 0)
    std::snprintf(text, sizeof(text), "x1/%d", 1 << -mSpeedSteps);
  else
    std::snprintf(text, sizeof(text), "x%g", speed());
  return text;
}

void PlaybackClock::togglePlay()
{
  mPlaying = !mPlaying;
  if (mPlaying && mFrame >= mLast)
    seek(0);
  mOwed = 0.0;
}

void PlaybackClock::stepFrame(int direction)
{
  mPlaying = false;
  seek(mFrame + direction);
}

void PlaybackClock::stepSeconds(double seconds)
{
  seek(mTimes.frameSecondsAway(mFrame, seconds, mLast));
}

void PlaybackClock::seek(std::int64_t f)
{
  mFrame = std::clamp<std::int64_t>(f, 0, mLast);
  mOwed = 0.0;
}

void PlaybackClock::slower()
{
  mSpeedSteps = std::max(SPEED_STEPS_MIN, mSpeedSteps - 1);
}

void PlaybackClock::faster()
{
  mSpeedSteps = std::min(SPEED_STEPS_MAX, mSpeedSteps + 1);
}

bool PlaybackClock::advance(double wallSeconds, bool held)
{
  if (!mPlaying || held)
    return false;
  mOwed += wallSeconds * speed();
  const std::int64_t before = mFrame;
  // With 0.05 s owed and steps of 0.02 s, two frames pass and 0.01 s stays owed.
  while (mFrame < mLast && mOwed >= mTimes.dt(mFrame + 1))
    mOwed -= mTimes.dt(++mFrame);
  if (mFrame >= mLast)
    mPlaying = false;
  return mFrame != before;
}

float Timeline::xOf(std::int64_t frame) const
{
  // At least 1, so that a run with only frame 0 does not divide by zero.
  const std::int64_t last = std::max<std::int64_t>(1, mLast);
  return LEFT + (RIGHT - LEFT) * static_cast<float>(static_cast<double>(frame) / static_cast<double>(last));
}

std::int64_t Timeline::frameAt(float x) const
{
  const double share = std::clamp((x - LEFT) / (RIGHT - LEFT), 0.0f, 1.0f);
  return static_cast<std::int64_t>(std::llround(share * static_cast<double>(mLast)));
}

bool Timeline::grabs(float x, float y) const
{
  return y >= TOP - GRAB_MARGIN && y <= BOTTOM + GRAB_MARGIN && x >= LEFT - GRAB_MARGIN && x <= RIGHT + GRAB_MARGIN;
}
