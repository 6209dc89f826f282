/*
 * Turns the recorder's running results into current figures and a short graph history. Each step
 * replaces the figures, and each frame copies them into one sample, so a frame without a step
 * repeats the last ones.
 */
#include "hud/LiveMeasures.h"

void LiveMeasures::restart()
{
  mRecorder = MetricsRecorder();
  mSteps = 0;
  mInside = 0;
  mStuck = 0;
  mArrived = 0;
  mOverlaps = 0.0;
  mJitter = 0.0;
  mStepped = false;
  mStuckUnits.clear();
  mHistory.clear();
}

void LiveMeasures::observeStep(const World& world, double stepMs, bool wantUnits)
{
  ++mSteps;
  mRecorder.observe(world, mSteps, stepMs);
  const RunMetrics metrics = mRecorder.result(world);
  mInside = static_cast<std::int64_t>(mRecorder.getInsideNow().size());
  mStuck = metrics.stuck;
  mArrived = metrics.arrived;
  mOverlaps = metrics.overlaps;
  mJitter = metrics.jitter;
  if (wantUnits)
    mRecorder.findStuck(world, mStuckUnits);
  else
    mStuckUnits.clear();
  mLastStepMs = stepMs;
  mStepped = true;
}

void LiveMeasures::endFrame(double now, double frameMs)
{
  Sample sample;
  sample.time = now;
  sample.inside = static_cast<float>(mInside);
  sample.stuck = static_cast<float>(mStuck);
  sample.arrived = static_cast<float>(mArrived);
  sample.overlaps = static_cast<float>(mOverlaps);
  sample.jitter = static_cast<float>(mJitter);
  // Without a step this is 0 while the other figures carry over.
  sample.stepMs = mStepped ? static_cast<float>(mLastStepMs) : 0.0f;
  sample.frameMs = static_cast<float>(frameMs);
  mStepped = false;
  mHistory.push_back(sample);
  // At now = 25.0 samples before 15.0 go; one at exactly 15.0 stays.
  while (!mHistory.empty() && mHistory.front().time < now - HISTORY_SECONDS)
    mHistory.pop_front();
}
