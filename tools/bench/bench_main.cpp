// contextsteer-bench: the steering and physics step over the shared scene
// table, the batched step next to the straightforward reference in one run,
// and (with a display) whole frames of the windowed game phase by phase.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "BenchSupport.h"
#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "parallel/SimdLevel.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "steering/LevelChoice.h"
#include "steering/SteeringStep.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"

std::string gRunFolder;

bool enterRunFolder(const SceneSpec& spec, std::string& error)
{
  const std::string folder = gRunFolder + "/" + spec.name;
  if (!prepareRunFolder(folder, spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
    return false;
  std::filesystem::current_path(folder);
  return true;
}

bool enterCrowd(benchmark::State& state, SceneSpec& spec)
{
  std::string error;
  if (findScene("crowd", spec) && enterRunFolder(spec, error))
    return true;
  state.SkipWithError(("crowd: " + error).c_str());
  return false;
}

namespace
{
// Every repetition of a step benchmark times the same frames on every path:
// the scene is built afresh from its seed and advanced warmUp frames on the
// batched step (which gives the reference step's bits, so that every path
// starts from the same state, with the crowd in motion), then window frames
// are timed on the path measured. The published figure is the median of the
// repetitions, with the fastest and slowest beside it.
struct StepTiming
{
  std::int64_t warmUp;
  std::int64_t window;
  int repetitions;
};
constexpr StepTiming TABLE_TIMING{30, 10, 7};
// A family scene can reach 5000 units with 500 obstacles and 64 directions,
// where the reference step takes seconds a frame; on the 16 scenes timed it
// takes up to about 300 ms a frame, and fewer repetitions than the table's
// keep the 48 benchmarks of each family (with bursts, spread) to a minute or
// two. (The report's text states these numbers too.)
constexpr StepTiming FAMILY_TIMING{30, 10, 5};

// What the report shows of a family scene, from the world that ran it (as
// words, not counters: see registerStep).
std::string familyLabel(Game& game)
{
  char text[256];
  std::snprintf(text, sizeof(text),
                "units=%u obstacles=%zu interests=%zu directions=%d obstacle_range=%g interest_range=%g "
                "tolerance=%g",
                game.getUnitManager()->getUnitCount(), game.getConcernManager()->getObstacles().size(),
                game.getConcernManager()->getInterests().size(), GlobalConstantManager::getInt("NUMBER_OF_DIRECTIONS"),
                static_cast<double>(GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE")),
                static_cast<double>(GlobalConstantManager::getFloat("INTEREST_MAX_DISTANCE")),
                static_cast<double>(GlobalConstantManager::getFloat("DANGER_TOLERANCE")));
  return text;
}

// level: the instruction-set level the timed frames run at; none = the
// level the step picks for the number of directions (measured fastest).
void runStep(benchmark::State& state, const SceneSpec& spec, SteeringPath path, unsigned int threads,
             const StepTiming& timing, const SimdLevel* level, bool family)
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
  for (; frame <= timing.warmUp; ++frame)
    runner.runFrame(frame);
  runner.getGame()->setSteeringPath(path);
  // The decision kernels' vector work over the timed frames.
  KernelWork work;
  std::int64_t workFrames = 0;
  {
    std::optional<ScopedSimdLevel> scoped;
    if (level != nullptr)
    {
      scoped.emplace(*level);
      if (!scoped->isSet())
      {
        state.SkipWithError((std::string("this processor cannot run ") + simdLevelName(*level)).c_str());
        return;
      }
    }
    for (auto _ : state)
    {
      double ms = 0.0;
      for (std::int64_t k = 0; k < timing.window; ++k)
      {
        ms += runner.runFrame(frame++);
        work.add(runner.getGame()->getSteeringStep()->getKernelWork());
        ++workFrames;
      }
      state.SetIterationTime(ms / static_cast<double>(timing.window) / 1000.0);
    }
  }
  if (family)
  {
    state.SetLabel(familyLabel(*runner.getGame()));
    runner.finish();
    return;
  }
  // A label, not counters: the CSV output takes its counter columns from
  // the frame benchmarks, which run first.
  std::int64_t units = 0;
  std::int64_t concerns = 0;
  for (const SceneEntry& entry : spec.scene.actions)
  {
    const WorldCommand& command = entry.command;
    if (command.kind == WorldCommand::PLACE_UNITS)
      units += command.count;
    else if (command.kind == WorldCommand::PLACE_OBSTACLE || command.kind == WorldCommand::PLACE_INTEREST)
      ++concerns;
  }
  std::string label = std::to_string(units) + " units, " + std::to_string(concerns) + " concerns";
  if (level != nullptr)
  {
    // Which level the step picks for this many directions when none is set.
    const unsigned int directions =
        static_cast<unsigned int>(GlobalConstantManager::getInt("NUMBER_OF_DIRECTIONS"));
    label += "; directions=" + std::to_string(directions) +
             " picked=" + simdLevelName(fastestLevelFor(directions));
  }
  if (level != nullptr && workFrames > 0)
  {
    // Lanes per frame of each kind of kernel work, for the report's
    // arithmetic per frame.
    const auto perFrame = [workFrames](std::uint64_t lanes) { return std::to_string(lanes / workFrames); };
    label += "; per frame: scan_lanes=" + perFrame(work.scanLanes) + " ray_lanes=" + perFrame(work.rayLanes) +
             " danger_lanes=" + perFrame(work.dangerLanes) + " align_lanes=" + perFrame(work.alignLanes);
  }
  state.SetLabel(label);
  runner.finish();
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One window per repetition; only the median, mean, spread, fastest and
// slowest are reported.
void registerStep(const std::string& name, const SceneSpec& spec, SteeringPath path, unsigned int threads,
                  const StepTiming& timing = TABLE_TIMING, std::optional<SimdLevel> level = std::nullopt,
                  bool family = false)
{
  benchmark::RegisterBenchmark(name.c_str(),
                               [spec, path, threads, timing, level, family](benchmark::State& state) {
                                 runStep(state, spec, path, threads, timing, level ? &*level : nullptr, family);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(timing.repetitions)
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
    // crowd once more at each instruction-set level this processor runs.
    if (spec.name == "crowd")
      for (SimdLevel level : availableSimdLevels())
        registerStep("step/crowd/optimised-" + std::string(simdLevelName(level)), spec, SteeringPath::OPTIMIZED, 2,
                     TABLE_TIMING, level);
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

// crowd with other numbers of directions, at each level, for the table of
// which level is fastest per direction count and which one the step picks.
void registerLevels()
{
  for (int directions : {8, 12, 16, 24, 32, 48, 64})
  {
    SceneSpec spec;
    spec.name = "crowd-directions-" + std::to_string(directions);
    spec.scene = makeUniformScene(1, 5000, 100, 50);
    SceneConstants constants;
    constants.numberOfDirections = directions;
    spec.aiData = makeAiData(constants);
    for (SimdLevel level : availableSimdLevels())
      registerStep("levels/" + std::to_string(directions) + "/" + simdLevelName(level), spec, SteeringPath::OPTIMIZED,
                   2, FAMILY_TIMING, level);
  }
}

// The seeded family (seeds 1 to FAMILY_SCENES), each scene on the batched
// step with 2 threads and with 1, and on the reference step: family/SEED/
// with bursts, then family-spread/SEED/ with every unit alone.
void registerFamily()
{
  for (const bool spread : {false, true})
  {
    for (std::uint32_t seed = 1; seed <= FAMILY_SCENES; ++seed)
    {
      const SceneSpec spec = makeFamilyScene(seed, spread);
      const std::string prefix = std::string(spread ? "family-spread/" : "family/") + std::to_string(seed) + "/";
      registerStep(prefix + "optimised", spec, SteeringPath::OPTIMIZED, 2, FAMILY_TIMING, std::nullopt, true);
      registerStep(prefix + "optimised-1thread", spec, SteeringPath::OPTIMIZED, 1, FAMILY_TIMING, std::nullopt,
                   true);
      registerStep(prefix + "reference", spec, SteeringPath::REFERENCE, 1, FAMILY_TIMING, std::nullopt, true);
    }
  }
}
} // namespace

int main(int argc, char** argv)
{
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
  registerFamily();
  registerLevels();
  registerPhaseBenchmarks();
  registerPeakBenchmarks();
  registerWorldBenchmarks();
  registerJournalBenchmarks();
  registerReplayBenchmarks();
  registerFacingBenchmarks();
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
