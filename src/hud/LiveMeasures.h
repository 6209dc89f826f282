#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "units/Unit.h"
#include "world/Metrics.h"

class World;

// The tuning panel's outcome measures, with the headless runner's metric
// definitions (world/Metrics.h), taken while the panel is open: they start
// afresh when it opens, with the world's next step as their frame 1, so the
// stuck measure needs STUCK_FRAMES steps (5 s at 60 steps a second) of
// history before it counts anyone. After F steps they are what
// `contextsteer-sim --metrics --frames F` reports for the same steps.
class LiveMeasures
{
public:
  // How far back the graphs reach, in seconds of the frame clock.
  static constexpr double HISTORY_SECONDS = 10.0;

  struct Sample
  {
    double time = 0.0;        // the frame clock, seconds
    float inside = 0.0f;      // units inside an obstacle now
    float stuck = 0.0f;       // units stuck now
    float arrived = 0.0f;     // units arrived since the measures started
    float overlaps = 0.0f;    // overlapping pairs, mean over the steps so far
    float jitter = 0.0f;      // turn per step of the moving units (radians), mean so far
    float stepMs = 0.0f;      // the world step's time (0 for a frame without one)
    float frameMs = 0.0f;     // the frame's time
  };

  void restart();
  // After a world step: observes the world (wantUnits: also list the units
  // inside and stuck, for marking them).
  void observeStep(const World& world, double stepMs, bool wantUnits);
  // Once a frame, after the step if there was one: adds a sample.
  void endFrame(double now, double frameMs);

  std::int64_t getSteps() const { return mSteps; }
  std::int64_t getInsideNow() const { return mInside; }
  std::int64_t getStuckNow() const { return mStuck; }
  std::int64_t getArrived() const { return mArrived; }
  double getOverlaps() const { return mOverlaps; }
  double getJitter() const { return mJitter; }
  const std::vector<UnitID>& getInsideUnits() const { return mRecorder.getInsideNow(); }
  const std::vector<UnitID>& getStuckUnits() const { return mStuckUnits; }
  // The last HISTORY_SECONDS of samples, oldest first.
  const std::deque<Sample>& getHistory() const { return mHistory; }

private:
  MetricsRecorder mRecorder;
  std::int64_t mSteps = 0;
  std::int64_t mInside = 0;
  std::int64_t mStuck = 0;
  std::int64_t mArrived = 0;
  double mOverlaps = 0.0;
  double mJitter = 0.0;
  double mLastStepMs = 0.0;
  bool mStepped = false;
  std::vector<UnitID> mStuckUnits;
  std::deque<Sample> mHistory;
};
