/*
 * Times the decision kernels of each available instruction-set level on a fixed scene and
 * remembers the fastest level per direction count. stepLevelFor prefers a level that has been set
 * and otherwise asks fastestLevelFor. That measures a count the first time it is asked for and
 * keeps the answer in gFastest, where later calls find it without taking the lock.
 */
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
#include "steering/SteeringFrame.h"

namespace
{
constexpr unsigned int PROBE_UNITS = 200;
constexpr int ROUNDS = 3;

// The same numbers on every run: the measuring scene does not change.
class Sequence
{
public:
  // A xorshift step: a nonzero state never becomes 0, where it would stick. The result lies from 0
  // to just below a positive limit; a remainder of 25000 with limit 1200 gives 300.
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

// A crowd-shaped frame (100 obstacles, 50 points of interest, the default
// ranges), built as the step builds its frames.
struct MeasuringScene
{
  SteeringFrame frame;
  std::vector<Vector2D> directions;
  std::vector<Vector2D> units;

  explicit MeasuringScene(unsigned int count)
  {
    Sequence random;
    frame.clearConcerns();
    for (int i = 0; i < 100; ++i)
    {
      // x and y are drawn in separate statements because the evaluation order of function
      // arguments is unspecified, and swapped draws would change the scene between compilers.
      const float x = random.next(1200.0f);
      const float y = random.next(700.0f);
      frame.addObstacle(Vector2D(x, y), Vector2D(32.0f, 32.0f));
    }
    frame.finishObstacles(120.0f);
    frame.falloffDistance = 120.0f;
    for (int i = 0; i < 50; ++i)
    {
      const float x = random.next(1200.0f);
      const float y = random.next(700.0f);
      frame.addInterest(Vector2D(x, y));
    }
    frame.finishInterests(400.0f, 400.0f * 400.0f);
    frame.tolerance = 0.5f;
    for (unsigned int i = 0; i < count; ++i)
    {
      const double angle = 6.283185307179586 * i / count;
      directions.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    // Comes after the vector is full, since further growth could move the elements this pointer
    // refers to.
    frame.setDirections(directions.data(), count);
    for (unsigned int i = 0; i < PROBE_UNITS; ++i)
    {
      const float x = random.next(1200.0f);
      const float y = random.next(700.0f);
      units.emplace_back(x, y);
    }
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
  // Sizing the columns here keeps their allocation out of the timed loop.
  scratch.fit(scene.frame.obstacleCount, scene.frame.interestCount, count);
  std::vector<LevelTiming> timings;
  for (SimdLevel level : availableSimdLevels())
    timings.push_back(LevelTiming{level, 0.0});
  float sink = 0.0f;
  // Every round visits each level in turn, so a passing slowdown is less likely to spoil all the
  // rounds of one level.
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
      // Keeps the shortest round, the one least disturbed by other work. Round 0 must always store
      // its time, as the initial 0.0 would beat any measurement.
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
  // Without directions there is nothing to time.
  if (count == 0)
    return SimdLevel::SSE2;
  // Keeps the index inside gFastest, whose last entry is MAX_DIRECTIONS.
  count = std::min(count, MAX_DIRECTIONS);
  std::atomic<int>& slot = gFastest[count];
  int known = slot.load(std::memory_order_acquire);
  if (known > 0)
    return static_cast<SimdLevel>(known - 1);
  // One measurement per count, even when several threads ask at once.
  static std::mutex measuring;
  // One lock serves all counts, so measurements of two different counts cannot run together and
  // distort each other.
  std::lock_guard<std::mutex> lock(measuring);
  // Read again under the lock: another thread may have stored the answer while this one waited.
  known = slot.load(std::memory_order_acquire);
  if (known == 0)
  {
    const std::vector<LevelTiming> timings = measureLevels(count);
    const LevelTiming* best = &timings.front();
    // The strict comparison keeps the earlier level when two times are equal.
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
  // fastestLevelFor is reached only when no level is set, so a set level never costs a
  // measurement.
  return isSimdLevelSet() ? activeSimdLevel() : fastestLevelFor(count);
}
