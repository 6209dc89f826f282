// Capturing and restoring the whole world of the crowd scene (5000 units),
// next to its step: the costs a keyframe and a seek pay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "world/World.h"

namespace
{
// Like the step benchmarks: 30 frames of motion first, then each repetition
// times a window of operations; the report shows the median repetition.
constexpr std::int64_t WARM_UP_FRAMES = 30;
constexpr int WINDOW = 10;
constexpr int REPETITIONS = 7;

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

enum class Operation
{
  CAPTURE,         // into a new WorldState, its vectors allocated
  RESTORE,         // into the same world one step later (the units kept)
  RESTORE_REBUILD  // into the world after a reset (every unit made anew)
};

void runWorld(benchmark::State& state, Operation operation)
{
  SceneSpec spec;
  if (!enterCrowd(state, spec))
    return;
  std::string error;
  RunOptions options;
  options.threads = 2;
  SceneRunner runner(spec.scene, options);
  if (!runner.start(error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  std::int64_t frame = 1;
  for (; frame <= WARM_UP_FRAMES; ++frame)
    runner.runFrame(frame);
  World& world = *runner.getWorld();
  const WorldState kept = world.capture();
  std::size_t bytes = 0;
  for (auto _ : state)
  {
    double seconds = 0.0;
    for (int k = 0; k < WINDOW; ++k)
    {
      if (operation == Operation::RESTORE)
        runner.runFrame(frame);
      else if (operation == Operation::RESTORE_REBUILD)
        world.apply(WorldCommand::reset());
      const auto begin = std::chrono::steady_clock::now();
      if (operation == Operation::CAPTURE)
      {
        WorldState fresh = world.capture();
        bytes = fresh.bytes();
        benchmark::DoNotOptimize(fresh);
      }
      else
      {
        world.restore(kept);
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.SetIterationTime(seconds / WINDOW);
  }
  state.SetLabel("units=" + std::to_string(kept.units.size()) +
                 " capture_bytes=" + std::to_string(bytes ? bytes : kept.bytes()));
  runner.finish();
}
} // namespace

void registerWorldBenchmarks()
{
  const std::pair<const char*, Operation> operations[] = {
      {"world/crowd/capture", Operation::CAPTURE},
      {"world/crowd/restore", Operation::RESTORE},
      {"world/crowd/restore-rebuild", Operation::RESTORE_REBUILD},
  };
  for (const auto& entry : operations)
  {
    const Operation operation = entry.second;
    benchmark::RegisterBenchmark(entry.first, [operation](benchmark::State& state) { runWorld(state, operation); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->ComputeStatistics("min", fastest)
        ->ComputeStatistics("max", slowest)
        ->ReportAggregatesOnly(true);
  }
}
