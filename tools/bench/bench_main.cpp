// contextsteer-bench: the steering and physics step over the shared scene
// table, the batched step next to the straightforward reference in one run,
// and (with a display) whole frames of the windowed game phase by phase.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "BenchSupport.h"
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

void runStep(benchmark::State& state, const SceneSpec& spec, SteeringPath path, unsigned int threads)
{
  std::string error;
  if (!enterRunFolder(spec, error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  RunOptions options;
  options.path = path;
  options.threads = threads;
  options.visualize = spec.visualize;
  SceneRunner runner(spec.scene, options);
  if (!runner.start(error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  // Frame 1 places everything; a few more settle the crowd in motion.
  std::int64_t frame = 1;
  for (; frame <= 5; ++frame)
    runner.runFrame(frame);
  for (auto _ : state)
  {
    double ms = runner.runFrame(frame++);
    state.SetIterationTime(ms / 1000.0);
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

void registerTable()
{
  for (const SceneSpec& spec : getSceneTable())
  {
    benchmark::RegisterBenchmark(("step/" + spec.name + "/optimised").c_str(),
                                 [spec](benchmark::State& state) { runStep(state, spec, SteeringPath::OPTIMIZED, 0); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("step/" + spec.name + "/optimised-1thread").c_str(),
                                 [spec](benchmark::State& state) { runStep(state, spec, SteeringPath::OPTIMIZED, 1); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("step/" + spec.name + "/reference").c_str(),
                                 [spec](benchmark::State& state) { runStep(state, spec, SteeringPath::REFERENCE, 1); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  // How the step grows with the crowd: crowd's obstacles and points of
  // interest with 1000 .. 5000 units.
  for (int units = 1000; units <= 5000; units += 1000)
  {
    SceneSpec spec;
    spec.name = "crowd-" + std::to_string(units);
    spec.scene = makeUniformScene(1, units, 100, 50);
    spec.aiData = makeAiData(SceneConstants());
    benchmark::RegisterBenchmark(("scaling/optimised/" + std::to_string(units)).c_str(),
                                 [spec](benchmark::State& state) { runStep(state, spec, SteeringPath::OPTIMIZED, 0); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scaling/reference/" + std::to_string(units)).c_str(),
                                 [spec](benchmark::State& state) { runStep(state, spec, SteeringPath::REFERENCE, 1); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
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
