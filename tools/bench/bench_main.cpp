// contextsteer-bench: the steering and physics step over the shared scene
// table, the batched step next to the straightforward reference in one run,
// and (with a display) whole frames of the windowed game phase by phase.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "BenchSupport.h"
#include "app/Game.h"
#include "foundation/MemoryTracker.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"

std::string gRunFolder;

bool enterRunFolder(const SceneSpec& spec, std::string& error)
{
  const std::string folder = gRunFolder + "/" + spec.name;
  if (!prepareRunFolder(folder, spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
    return false;
  std::filesystem::current_path(folder);
  return true;
}

namespace
{
// Every repetition of a step benchmark times the same frames on every path:
// the scene is built afresh from its seed and advanced WARM_UP_FRAMES frames
// on the batched step (which gives the reference step's bits, so that every
// path starts from the same state, with the crowd in motion), then
// WINDOW_FRAMES frames are timed on the path measured. The published figure
// is the median of the repetitions, with the fastest and slowest beside it.
constexpr std::int64_t WARM_UP_FRAMES = 30;
constexpr std::int64_t WINDOW_FRAMES = 10;
constexpr int REPETITIONS = 7;

void runStep(benchmark::State& state, const SceneSpec& spec, SteeringPath path, unsigned int threads)
{
  std::string error;
  if (!enterRunFolder(spec, error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  RunOptions options;
  options.path = SteeringPath::OPTIMIZED;
  options.threads = threads;
  options.visualize = spec.visualize;
  SceneRunner runner(spec.scene, options);
  if (!runner.start(error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  std::int64_t frame = 1;
  for (; frame <= WARM_UP_FRAMES; ++frame)
    runner.runFrame(frame);
  runner.getGame()->setSteeringPath(path);
  for (auto _ : state)
  {
    double ms = 0.0;
    for (std::int64_t k = 0; k < WINDOW_FRAMES; ++k)
      ms += runner.runFrame(frame++);
    state.SetIterationTime(ms / static_cast<double>(WINDOW_FRAMES) / 1000.0);
  }
  // A label, not counters: the CSV output takes its counter columns from
  // the frame benchmarks, which run first.
  std::int64_t units = 0;
  std::int64_t concerns = 0;
  for (const SceneAction& action : spec.scene.actions)
  {
    if (action.kind == SceneAction::UNITS)
      units += action.count;
    else if (action.kind == SceneAction::OBSTACLE || action.kind == SceneAction::INTEREST)
      ++concerns;
  }
  state.SetLabel(std::to_string(units) + " units, " + std::to_string(concerns) + " concerns");
  runner.finish();
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One window per repetition; only the median, mean, spread, fastest and
// slowest are reported.
void registerStep(const std::string& name, const SceneSpec& spec, SteeringPath path, unsigned int threads)
{
  benchmark::RegisterBenchmark(name.c_str(),
                               [spec, path, threads](benchmark::State& state) { runStep(state, spec, path, threads); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(REPETITIONS)
      ->ComputeStatistics("min", fastest)
      ->ComputeStatistics("max", slowest)
      ->ReportAggregatesOnly(true);
}

void registerTable()
{
  for (const SceneSpec& spec : getSceneTable())
  {
    registerStep("step/" + spec.name + "/optimised", spec, SteeringPath::OPTIMIZED, 0);
    registerStep("step/" + spec.name + "/optimised-1thread", spec, SteeringPath::OPTIMIZED, 1);
    registerStep("step/" + spec.name + "/reference", spec, SteeringPath::REFERENCE, 1);
  }
  // How the step grows with the crowd: crowd's obstacles and points of
  // interest with 1000 .. 5000 units.
  for (int units = 1000; units <= 5000; units += 1000)
  {
    SceneSpec spec;
    spec.name = "crowd-" + std::to_string(units);
    spec.scene = makeUniformScene(1, units, 100, 50);
    spec.aiData = makeAiData(SceneConstants());
    registerStep("scaling/optimised/" + std::to_string(units), spec, SteeringPath::OPTIMIZED, 0);
    registerStep("scaling/reference/" + std::to_string(units), spec, SteeringPath::REFERENCE, 1);
  }
}
} // namespace

int main(int argc, char** argv)
{
  gMemoryTracker.setFinalReportStream(&std::cerr);
  char pattern[] = "/tmp/contextsteer-bench-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr)
  {
    std::cerr << "contextsteer-bench: cannot make a scratch folder\n";
    return 1;
  }
  gRunFolder = folder;
  // Frames first: Google Benchmark's CSV takes its counter columns from the
  // first run and refuses new ones later. The frame benchmarks all name the
  // same counters (or, skipped without a display, none); the steps name none.
  registerFrameBenchmarks();
  registerTable();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(gRunFolder, ec);
  return 0;
}
