// Where a step of crowd spends its time, phase by phase, on one thread: the
// decision's phases (each timed as the decision up to it, less the decision
// up to the phase before), the blend, the physics without the facing, and
// the facing (a block of units at once, and beside it the library's
// arctangent one unit at a time). Every phase runs over every unit of the frame the step last
// decided, at one instruction-set level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/Game.h"
#include "parallel/SimdLevel.h"
#include "sim/SceneRunner.h"
#include "steering/DecisionKernel.h"
#include "steering/SteeringFrame.h"
#include "steering/SteeringStep.h"
#include "units/ComponentManager.h"
#include "units/FacingAngle.h"
#include "units/PhysicsComponent.h"
#include "units/UnitManager.h"

namespace
{
// The step's time is taken from the last 10 of these frames, so the count must stay above 10 for
// the earlier ones to serve as warm-up.
constexpr int WARM_UP_FRAMES = 30;
// Each phase is timed this many times and the smallest time is kept, which filters out
// interruptions by other work on the machine.
constexpr int ROUNDS = 15;

// Copies of the units' state as parallel arrays: index i is the same unit in all three, so they
// must be filled together.
struct UnitInputs
{
  std::vector<Vector2D> positions;
  std::vector<PositionData> positionRecords;
  std::vector<PhysicsData> physics;
};

// Wall time of a single call of f. The callable's result is discarded, so the work has to leave
// its mark through what it captures.
template <typename F>
double milliseconds(F f)
{
  const auto begin = std::chrono::steady_clock::now();
  f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

void runPhases(benchmark::State& state, SimdLevel level)
{
  SceneSpec spec;
  if (!enterCrowd(state, spec))
    return;
  std::string error;
  // Set before the runner is created, so the warm-up steps already run under it, and, being a
  // local, destroyed after the runner.
  ScopedSimdLevel scoped(level);
  if (!scoped.isSet())
  {
    state.SkipWithError((std::string("this processor cannot run ") + simdLevelName(level)).c_str());
    return;
  }
  RunOptions options;
  options.path = SteeringPath::OPTIMIZED;
  // One thread keeps the whole step's time comparable with the phases, which are timed on this
  // thread alone.
  options.threads = 1;
  SceneRunner runner(spec.scene, options);
  if (!runner.start(error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  // Larger than any real measurement, so the first one replaces it; the other minimums below start
  // the same way.
  double stepMs = 1e300;
  for (int frame = 1; frame <= WARM_UP_FRAMES; ++frame)
  {
    const double ms = runner.runFrame(frame);
    // With 30 frames this keeps the fastest of frames 21 to 30.
    if (frame > WARM_UP_FRAMES - 10)
      stepMs = std::min(stepMs, ms);
  }
  Game& game = *runner.getGame();
  // A reference, not a copy: the phases read the frame the last warm-up step left, so the runner
  // must not step again or finish before the timing is over.
  const SteeringFrame& frame = game.getSteeringStep()->getFrame();
  UnitInputs units;
  game.getUnitManager()->forEachUnitState(*game.getComponentManager(),
                                          [&units](UnitID, const PositionData& position, const PhysicsData& physics) {
                                            units.positions.push_back(position.pos);
                                            units.positionRecords.push_back(position);
                                            units.physics.push_back(physics);
                                            return true;
                                          });
  const KernelSet kernels = kernelsFor(level);
  KernelScratch scratch;
  // The scratch is sized from this frame's counts before the first decision uses it.
  scratch.fit(frame.obstacleCount, frame.interestCount, frame.count);
  // The blend's rows, from the units' own decisions.
  std::vector<BlendBlock> blocks((units.positions.size() + BlendBlock::SIZE - 1) / BlendBlock::SIZE);
  Decision decision;
  for (std::size_t i = 0; i < units.positions.size(); ++i)
  {
    kernels.decide(frame, units.positions[i], scratch, false, decision);
    // Unit i goes to block i / SIZE, row i % SIZE; unit SIZE + 2, for example, lands in block 1,
    // row 2.
    blocks[i / BlendBlock::SIZE].set(i % BlendBlock::SIZE, decision, frame.directions, units.physics[i]);
  }
  // The timed blend processes SIZE rows of every block, so the rows past the last unit must be
  // cleared first. The test also keeps back() from being called on an empty vector when there are
  // no units.
  if (units.positions.size() % BlendBlock::SIZE != 0)
    blocks.back().clearFrom(units.positions.size() % BlendBlock::SIZE);

  // The order matters: each entry's time includes those before it, and the label subtracts
  // neighbours. The names below must keep the same order.
  const KernelPhase phases[] = {KernelPhase::CANDIDATES, KernelPhase::POINTS, KernelPhase::RAYS,
                                KernelPhase::DANGER,     KernelPhase::INTEREST, KernelPhase::CHOICE};
  const char* names[] = {"candidates", "points", "rays", "danger", "interest", "choice"};
  std::vector<double> upTo(6, 1e300);
  double blend = 1e300;
  double motion = 1e300;
  double facing = 1e300;
  double libraryFacing = 1e300;
  std::size_t sink = 0;
  std::vector<float> headingsOut(units.physics.size());
  for (auto _ : state)
  {
    for (int round = 0; round < ROUNDS; ++round)
    {
      for (int phase = 0; phase < 6; ++phase)
        upTo[phase] = std::min(upTo[phase], milliseconds([&] {
                                 // Adding up the results gives the calls a visible effect, so they
                                 // cannot be optimised away.
                                 for (const Vector2D& p : units.positions)
                                   sink += kernels.phases(frame, p, scratch, phases[phase]);
                               }));
      blend = std::min(blend, milliseconds([&] {
                         for (BlendBlock& block : blocks)
                           kernels.blend(block, BlendBlock::SIZE);
                       }));
      // Fresh copies each round, made outside the timed call, so every round integrates the same
      // single step from the same state.
      std::vector<PhysicsData> physics = units.physics;
      std::vector<PositionData> positions = units.positionRecords;
      motion = std::min(motion, milliseconds([&] {
                          for (std::size_t i = 0; i < physics.size(); ++i)
                            integrateMotion(physics[i], positions[i], 1.0f / 60.0f, 1200.0f, 700.0f);
                        }));
      // Velocities as they stand after the motion step, split into separate x and y arrays for the
      // block version before its timing starts.
      std::vector<float> vx(physics.size());
      std::vector<float> vy(physics.size());
      for (std::size_t i = 0; i < physics.size(); ++i)
      {
        vx[i] = physics[i].vel.x;
        vy[i] = physics[i].vel.y;
      }
      // The last call gets only the units that remain, so it does not run past the arrays' ends.
      facing = std::min(facing, milliseconds([&] {
                          for (std::size_t i = 0; i < vx.size(); i += BlendBlock::SIZE)
                            ::headings(&vx[i], &vy[i], &headingsOut[i], std::min(BlendBlock::SIZE, vx.size() - i), level);
                        }));
      libraryFacing = std::min(libraryFacing, milliseconds([&] {
                                 for (std::size_t i = 0; i < vx.size(); ++i)
                                   headingsOut[i] = libraryHeading(vx[i], vy[i]);
                               }));
    }
    // The last entry covers the whole decision, so the reported time excludes blend, motion and
    // facing, which appear only in the label. The library expects seconds, hence the division.
    state.SetIterationTime(upTo[5] / 1000.0);
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(headingsOut.data());
  char text[96];
  std::string label = "units=" + std::to_string(units.positions.size());
  for (int phase = 0; phase < 6; ++phase)
  {
    // If the decision takes 0.5 ms up to candidates and 0.8 ms up to points, points is reported as
    // 0.3000. The minimums may come from different rounds, so a difference can fall slightly below
    // zero and is held at 0.
    std::snprintf(text, sizeof(text), " %s=%.4f", names[phase],
                  std::max(0.0, upTo[phase] - (phase > 0 ? upTo[phase - 1] : 0.0)));
    label += text;
  }
  std::snprintf(text, sizeof(text), " blend=%.4f motion=%.4f facing=%.4f library_facing=%.4f step=%.4f", blend,
                motion, facing, libraryFacing, stepMs);
  label += text;
  state.SetLabel(label);
  runner.finish();
}
} // namespace

// A single iteration is enough, since runPhases repeats its measurements itself.
void registerPhaseBenchmarks()
{
  for (SimdLevel level : availableSimdLevels())
    benchmark::RegisterBenchmark((std::string("phases/crowd/") + simdLevelName(level)).c_str(),
                                 [level](benchmark::State& state) { runPhases(state, level); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}
