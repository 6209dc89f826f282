#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "record/Scene.h"

// The recorded time of every frame, from the scene's time steps: a step
// holds from its frame on (a recording may change it every frame).
class SceneTimes
{
public:
  SceneTimes(const Scene& scene, float initialDt)
  {
    std::vector<Step> given;
    given.push_back({1, initialDt, 0.0});
    for (const SceneEntry& entry : scene.actions)
    {
      if (entry.command.kind == WorldCommand::STEP)
        given.push_back({std::max<std::int64_t>(1, entry.frame), entry.command.dt, 0.0});
    }
    // Actions of one frame act in file order: the last dt of a frame counts.
    std::stable_sort(given.begin(), given.end(), [](const Step& a, const Step& b) { return a.from < b.from; });
    for (const Step& step : given)
    {
      if (!mSteps.empty() && mSteps.back().from == step.from)
        mSteps.back().dt = step.dt;
      else
        mSteps.push_back(step);
    }
    for (std::size_t i = 1; i < mSteps.size(); ++i)
      mSteps[i].startTime = mSteps[i - 1].startTime + static_cast<double>(mSteps[i].from - mSteps[i - 1].from) *
                                                          static_cast<double>(mSteps[i - 1].dt);
  }
  // The time step of frame f's update.
  double dt(std::int64_t f) const { return static_cast<double>(stepOf(f).dt); }
  // Seconds after frame f's update (0 at frame 0).
  double time(std::int64_t f) const
  {
    if (f < 1)
      return 0.0;
    const Step& step = stepOf(f);
    return step.startTime + static_cast<double>(f - step.from + 1) * static_cast<double>(step.dt);
  }
  // The nearest frame at least |seconds| of recorded time after (seconds >
  // 0) or before (< 0) frame `from`, within 0..last.
  std::int64_t frameSecondsAway(std::int64_t from, double seconds, std::int64_t last) const
  {
    std::int64_t f = from;
    double passed = 0.0;
    if (seconds > 0.0)
    {
      while (f < last && passed < seconds)
        passed += dt(++f);
    }
    else
    {
      while (f > 0 && passed < -seconds)
        passed += dt(f--);
    }
    return f;
  }

private:
  struct Step
  {
    std::int64_t from;
    float dt;
    double startTime; // seconds before frame `from`'s update
  };
  const Step& stepOf(std::int64_t f) const
  {
    auto after = std::upper_bound(mSteps.begin(), mSteps.end(), f,
                                  [](std::int64_t frame, const Step& s) { return frame < s.from; });
    return after == mSteps.begin() ? mSteps.front() : *(after - 1);
  }
  std::vector<Step> mSteps;
};

