#include "steering/LevelChoice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "steering/DecisionKernel.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/SteeringFrame.h"

namespace
{
constexpr unsigned int PROBE_UNITS = 200;
constexpr int ROUNDS = 3;

// The same numbers on every run: the measuring scene does not change.
class Sequence
{
public:
  float next(float limit)
  {
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return static_cast<float>(mState % 100000u) / 100000.0f * limit;
  }

private:
  std::uint32_t mState = 0x2545F491u;
};

void pad(std::vector<float>& column) { column.resize(roundUp(column.size(), MAX_LANES) + MAX_LANES, 0.0f); }

struct MeasuringScene
{
  SteeringFrame frame;
  std::vector<Vector2D> directions;
  std::vector<Vector2D> units;

  explicit MeasuringScene(unsigned int count)
  {
    Sequence random;
    for (int i = 0; i < 100; ++i)
    {
      const float x = random.next(1200.0f);
      const float y = random.next(700.0f);
      frame.obstacleX.push_back(x);
      frame.obstacleY.push_back(y);
      frame.obstacleRight.push_back(x + 32.0f);
      frame.obstacleBottom.push_back(y + 32.0f);
    }
    frame.obstacleCount = 100;
    frame.obstacleRange = 120.0f;
    frame.falloffDistance = 120.0f;
    for (int i = 0; i < 50; ++i)
    {
      frame.interestX.push_back(random.next(1200.0f));
      frame.interestY.push_back(random.next(700.0f));
    }
    frame.interestCount = 50;
    frame.interestRange = 400.0f;
    frame.interestRangeSquared = 400.0f * 400.0f;
    const InterestNearness nearness(frame.interestRange);
    frame.nearnessK = nearness.k;
    frame.nearnessOffset = nearness.offset;
    frame.tolerance = 0.5f;
    for (std::vector<float>* column : {&frame.obstacleX, &frame.obstacleY, &frame.obstacleRight,
                                       &frame.obstacleBottom, &frame.interestX, &frame.interestY})
      pad(*column);
    for (unsigned int i = 0; i < count; ++i)
    {
      const double angle = 6.283185307179586 * i / count;
      directions.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
      frame.directionX.push_back(directions.back().x);
      frame.directionY.push_back(directions.back().y);
    }
    pad(frame.directionX);
    pad(frame.directionY);
    frame.directions = directions.data();
    frame.count = count;
    for (unsigned int i = 0; i < PROBE_UNITS; ++i)
      units.emplace_back(random.next(1200.0f), random.next(700.0f));
  }
};

// Per direction count: the level measured fastest, plus one (0: not yet
// measured).
std::array<std::atomic<int>, MAX_DIRECTIONS + 1> gFastest{};
} // namespace

std::vector<LevelTiming> measureLevels(unsigned int count)
{
  MeasuringScene scene(count);
  KernelScratch scratch;
  scratch.fit(scene.frame.obstacleCount, scene.frame.interestCount, count);
  std::vector<LevelTiming> timings;
  for (SimdLevel level : availableSimdLevels())
    timings.push_back(LevelTiming{level, 0.0});
  float sink = 0.0f;
  for (int round = 0; round < ROUNDS; ++round)
  {
    for (LevelTiming& timing : timings)
    {
      const DecisionKernel decide = kernelsFor(timing.level).decide;
      Decision decision;
      const auto begin = std::chrono::steady_clock::now();
      for (const Vector2D& p : scene.units)
      {
        decide(scene.frame, p, scratch, false, decision);
        sink += static_cast<float>(decision.chosen);
      }
      const auto end = std::chrono::steady_clock::now();
      const double ns = std::chrono::duration<double, std::nano>(end - begin).count() / PROBE_UNITS;
      if (round == 0 || ns < timing.nanosecondsPerDecision)
        timing.nanosecondsPerDecision = ns;
    }
  }
  // Keeps the decisions from being optimised away.
  if (sink == -1.0f)
    timings.front().nanosecondsPerDecision += 0.0;
  return timings;
}

SimdLevel fastestLevelFor(unsigned int count)
{
  if (count == 0)
    return SimdLevel::SSE2;
  count = std::min(count, MAX_DIRECTIONS);
  std::atomic<int>& slot = gFastest[count];
  int known = slot.load(std::memory_order_acquire);
  if (known > 0)
    return static_cast<SimdLevel>(known - 1);
  // One measurement per count, even when several threads ask at once.
  static std::mutex measuring;
  std::lock_guard<std::mutex> lock(measuring);
  known = slot.load(std::memory_order_acquire);
  if (known == 0)
  {
    const std::vector<LevelTiming> timings = measureLevels(count);
    const LevelTiming* best = &timings.front();
    for (const LevelTiming& timing : timings)
      if (timing.nanosecondsPerDecision < best->nanosecondsPerDecision)
        best = &timing;
    known = static_cast<int>(best->level) + 1;
    slot.store(known, std::memory_order_release);
  }
  return static_cast<SimdLevel>(known - 1);
}

SimdLevel stepLevelFor(unsigned int count)
{
  return isSimdLevelSet() ? activeSimdLevel() : fastestLevelFor(count);
}
