// contextsteer-sim: runs a scene of the steering world without a window and
// prints the units' state as CSV (or, with --bench, the step's timing; with
// --metrics, the run's outcome; with --sweep, the outcome of a grid of
// constant values, one run per combination).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <vector>
#include <chrono>
#include <unistd.h>

#include "world/ConcernManager.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "parallel/SimdLevel.h"
#include "sim/SceneRunner.h"
#include "steering/LevelChoice.h"
#include "sim/SceneSource.h"
#include "sim/SceneTable.h"
#include "sim/Sweep.h"
#include "steering/SteeringSettings.h"
#include "steering/SteeringStep.h"
#include "units/UnitManager.h"
#include "world/World.h"

namespace
{
const char* USAGE =
    "usage: contextsteer-sim [--frames N] [--dt SECONDS] [--every K] [--bench] [--digest] [--vis]\n"
    "                        [--threads T] [--reference] [--metrics] [--set NAME=VALUE]...\n"
    "                        [--sweep NAME=V1,V2,...]... [--jobs J] [--shard K/N]\n"
    "                        [--simd LEVEL]\n"
    "                        (SCENE | --table NAME | --family SEED [--spread])\n"
    "Runs SCENE (one action per line: obstacle X Y | interest X Y | units X Y COUNT |\n"
    "erase X Y MODE | reset | dt SECONDS | constants NAME=VALUE... | refresh |\n"
    "delete_units_randomly DRAWS | at F ACTION... | frames N) in the current folder,\n"
    "which must hold assets/ (and ai_data.xml unless the scene gives its constants),\n"
    "and prints frame,id,x,y,facing,vx,vy after every K-th frame (default: after the\n"
    "last one). Without --frames a scene's \"frames\" line, else 600, gives the count;\n"
    "a scene's \"dt\" lines override --dt from their frame on. A scene saved with F5 in\n"
    "the program replays to the CSV saved beside it.\n"
    "--digest prints, instead of the CSV, digests of every unit's whole records after\n"
    "every frame and of the visualisation lines, and how many decisions were made\n"
    "(and how many of them by the batched step).\n"
    "--table NAME runs a scene of the built-in table (crowd, dense, sparse, vis) with\n"
    "its own constants instead of ./ai_data.xml's; --family SEED\n"
    "runs the scene family-SEED (SEED 0 to 4294967295) of the benchmark's seeded\n"
    "family of scenes the same way; with --spread, family-spread-SEED: the same\n"
    "concerns, constants and number of units, every unit alone at a point of its own.\n"
    "--metrics prints the run's outcome as one CSV row instead. --set overrides a\n"
    "constant of ai_data.xml; --sweep runs every combination of the values given\n"
    "(J runs side by side, default one per core) and prints one metrics row each;\n"
    "--shard K/N runs only the K-th of N disjoint parts of the grid.\n"
    "--simd LEVEL (sse2, avx2 or avx512) runs the batched step's kernels at that\n"
    "instruction-set level instead of the one measured fastest for the number of\n"
    "directions; every level gives the same bits.\n";

int usageError(const std::string& message)
{
  std::fprintf(stderr, "contextsteer-sim: %s\n%s", message.c_str(), USAGE);
  return 2;
}

bool parseCount(const char* text, std::int64_t minimum, std::int64_t& value)
{
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || parsed < minimum)
    return false;
  value = parsed;
  return true;
}

// The progress line of a sweep, on standard error when it is a terminal.
class Progress
{
public:
  explicit Progress(bool enabled) : mEnabled(enabled), mStart(std::chrono::steady_clock::now()) {}
  void update(std::size_t done, std::size_t total)
  {
    if (!mEnabled)
      return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    std::string line = "contextsteer-sim: " + std::to_string(done) + "/" + std::to_string(total) + " runs, " +
                       clock(elapsed) + " elapsed";
    if (done > 0 && done < total)
      line += ", about " + clock(elapsed / static_cast<double>(done) * static_cast<double>(total - done)) + " left";
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    if (done == total)
      std::fputc('\n', stderr);
    std::fflush(stderr);
  }

private:
  static std::string clock(double seconds)
  {
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    return text;
  }
  bool mEnabled;
  std::chrono::steady_clock::time_point mStart;
};

double percentile(std::vector<double> values, double fraction)
{
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// The most runs of a sweep side by side.
constexpr std::int64_t MAX_JOBS = 256;
// The most frames whose step times --bench keeps.
constexpr std::size_t MAX_TIMED_FRAMES = std::size_t(1) << 20;

// What the command line asks for.
struct Command
{
  RunOptions options;
  bool bench = false;
  bool digest = false;
  bool metrics = false; // also set by a sweep
  bool sweeping = false;
  bool threadsGiven = false;
  bool everyGiven = false;
  bool framesGiven = false;
  std::int64_t jobs = 0; // 0 = one per core
  bool jobsGiven = false;
  Shard shard;
  bool shardGiven = false;
  Sweep sweep;
  SceneSourceParser sourceParser;
  SceneSource source;
  std::string sceneName; // the scene file; "table:NAME" for --table; the family scene's name
};

// Reads the command line's options into command, each checked on its own.
// Returns the exit code when the program ends here (a usage error, --help),
// nothing when it goes on.
std::optional<int> parseCommandLine(int argc, char** argv, Command& command)
{
  RunOptions& options = command.options;
  Sweep& sweep = command.sweep;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    std::string problem;
    const SceneSourceParser::Take taken = command.sourceParser.take(argc, argv, i, problem);
    if (taken == SceneSourceParser::Take::BAD)
      return usageError(problem);
    if (taken == SceneSourceParser::Take::TAKEN)
      continue;
    if (arg == "--frames" || arg == "--every" || arg == "--threads")
    {
      const char* text = value();
      std::int64_t number = 0;
      const std::int64_t minimum = arg == "--threads" ? 0 : 1;
      const std::string threadsRange = " from 0 to " + std::to_string(MAX_STEERING_THREADS);
      if (text == nullptr || !parseCount(text, minimum, number) || (arg == "--threads" && number > MAX_STEERING_THREADS))
        return usageError(arg + " needs a whole number" + (arg == "--threads" ? threadsRange : " of 1 or more"));
      if (arg == "--frames")
      {
        options.frames = number;
        command.framesGiven = true;
      }
      else if (arg == "--every")
      {
        options.every = number;
        command.everyGiven = true;
      }
      else
      {
        options.threads = static_cast<unsigned int>(number);
        command.threadsGiven = true;
      }
    }
    else if (arg == "--jobs")
    {
      const char* text = value();
      if (text == nullptr || !parseCount(text, 1, command.jobs) || command.jobs > MAX_JOBS)
        return usageError("--jobs needs a whole number from 1 to " + std::to_string(MAX_JOBS));
      command.jobsGiven = true;
    }
    else if (arg == "--metrics")
      command.metrics = true;
    else if (arg == "--set" || arg == "--sweep")
    {
      const char* text = value();
      if (text == nullptr)
        return usageError(arg + (arg == "--set" ? " needs NAME=VALUE" : " needs NAME=V1,V2,..."));
      std::string problem;
      if (arg == "--set")
      {
        GlobalConstantManager::Override override;
        if (!parseOverride(text, override, problem))
          return usageError(problem);
        sweep.fixed.push_back(override);
      }
      else
      {
        SweepAxis axis;
        if (!parseSweepAxis(text, axis, problem))
          return usageError(problem);
        sweep.axes.push_back(axis);
      }
    }
    else if (arg == "--shard")
    {
      const char* text = value();
      std::string problem;
      if (text == nullptr)
        return usageError("--shard needs K/N");
      if (!parseShard(text, command.shard, problem))
        return usageError(problem);
      command.shardGiven = true;
    }
    else if (arg == "--dt")
    {
      const char* text = value();
      char* end = nullptr;
      double seconds = text ? std::strtod(text, &end) : 0.0;
      if (text == nullptr || *text == '\0' || *end != '\0' || !std::isfinite(seconds))
        return usageError("--dt needs a number of seconds");
      options.dt = static_cast<float>(seconds);
    }
    else if (arg == "--bench")
      command.bench = true;
    else if (arg == "--digest")
      command.digest = true;
    else if (arg == "--vis")
      options.visualize = true;
    else if (arg == "--reference")
      options.path = SteeringPath::REFERENCE;
    else if (arg == "--simd")
    {
      const char* text = value();
      SimdLevel level = SimdLevel::SSE2;
      if (text == nullptr || !parseSimdLevel(text, level))
        return usageError("--simd needs sse2, avx2 or avx512");
      if (!setSimdLevel(level))
      {
        std::string available;
        for (SimdLevel candidate : availableSimdLevels())
          available += std::string(available.empty() ? "" : ", ") + simdLevelName(candidate);
        return usageError(std::string("this processor cannot run --simd ") + text + " (it can run " + available +
                          ")");
      }
    }
    else if (arg == "--help" || arg == "-h")
    {
      std::fputs(USAGE, stdout);
      return 0;
    }
    else // the scene source took every argument that does not start with '-'
      return usageError("unknown option " + arg);
  }
  return std::nullopt;
}

// The rules on what goes with what, once every option is read; settles the
// mode (a sweep prints metrics) and the overrides every run gets. Returns
// the exit code of a usage error, nothing when the command is whole.
std::optional<int> checkCommand(Command& command)
{
  const Sweep& sweep = command.sweep;
  {
    std::string problem;
    if (!command.sourceParser.finish(command.source, problem) || !sweep.check(problem))
      return usageError(problem);
  }
  command.sweeping = !sweep.axes.empty();
  command.metrics = command.metrics || command.sweeping;
  const std::string metricsOption = command.sweeping ? "--sweep" : "--metrics";
  if (command.bench && command.digest)
    return usageError("--bench and --digest print different things; give one");
  if ((command.bench || command.digest) && command.metrics)
    return usageError(metricsOption + " and " + (command.bench ? "--bench" : "--digest") + " do not go together");
  if (command.metrics && command.everyGiven)
    return usageError(metricsOption + " prints one row per run; --every does not apply");
  if (!command.sweeping && (command.shardGiven || command.jobsGiven))
    return usageError(std::string(command.shardGiven ? "--shard" : "--jobs") + " needs --sweep");
  command.options.overrides = sweep.fixed;
  return std::nullopt;
}

// Loads the scene of a scene file, or makes the --table or --family scene,
// and settles the options that depend on the scene (a built scene's
// constants among them). Returns the exit code when the program ends here,
// nothing when it goes on.
std::optional<int> prepareScene(Command& command, Scene& scene)
{
  RunOptions& options = command.options;
  std::string error;
  SourcedScene loaded;
  const SceneLoad load = loadSceneSource(command.source, loaded, error);
  if (load == SceneLoad::NO_SUCH_TABLE_SCENE)
    return usageError(error);
  if (load == SceneLoad::FAILED)
  {
    std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
    return 2;
  }
  if (!loaded.cutNote.empty())
  {
    // A journal cut by a crash or a kill: the run goes on with what was
    // written whole.
    std::fprintf(stderr, "contextsteer-sim: %s\n", loaded.cutNote.c_str());
  }
  // A table or family scene runs on its own constants, not ./ai_data.xml's.
  applySceneConstants(loaded, options);
  command.sceneName =
      command.source.kind == SceneSource::Kind::TABLE ? "table:" + command.source.tableName : loaded.name;
  options.visualize = options.visualize || loaded.visualize;
  applySceneFrames(loaded.scene, options, command.framesGiven);
  scene = std::move(loaded.scene);
  if (command.bench && options.frames < 1)
    return usageError("--bench needs at least one frame");
  options.summarize = command.digest;
  return std::nullopt;
}

int runFailed(const std::string& error)
{
  std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
  return 2;
}

// The metrics' header line: the overridden constants' names (--set, then
// --sweep) before the metrics' own columns.
std::string metricsHeader(const Sweep& sweep)
{
  const std::string overrideColumns = sweep.headerColumns();
  return (overrideColumns.empty() ? "" : overrideColumns + ",") + MetricsRecorder::csvHeader() + "\n";
}

// The CSV, streamed to standard output as the run makes it.
int runCsv(const Scene& scene, const Command& command)
{
  std::string error;
  const CsvSink toStdout = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  if (!runSceneToCsv(scene, command.options, toStdout, error))
    return runFailed(error);
  std::fflush(stdout);
  return 0;
}

// --digest: the run's digests and decision counts.
int runDigest(const Scene& scene, const Command& command)
{
  std::string error;
  RunSummary summary;
  if (!runSceneToCsv(scene, command.options, CsvSink(), error, &summary))
    return runFailed(error);
  std::printf("state-digest %016llx\nline-digest %016llx\ndecisions %llu\nbatched-decisions %llu\n",
              static_cast<unsigned long long>(summary.stateDigest), static_cast<unsigned long long>(summary.lineDigest),
              static_cast<unsigned long long>(summary.decisions),
              static_cast<unsigned long long>(summary.batchedDecisions));
  std::fflush(stdout);
  return 0;
}

// What --bench reports of a run: the step times and the world at the end.
class BenchTimer : public SceneRunObserver
{
public:
  explicit BenchTimer(std::int64_t frames)
  {
    stepMs.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frames, MAX_TIMED_FRAMES)));
  }
  void frameDone(const SceneRunner&, std::int64_t, double ms) override
  {
    if (stepMs.size() < MAX_TIMED_FRAMES)
      stepMs.push_back(ms);
  }
  void ended(const SceneRunner& runner) override
  {
    const World* world = runner.getWorld();
    units = world->getUnitManager()->getUnitCount();
    directions = world->getSteeringSettings()->directions().count();
    obstacles = world->getConcernManager()->getObstacles().size();
    interests = world->getConcernManager()->getInterests().size();
    linesLastFrame = runner.getLinesLastFrame();
  }

  std::vector<double> stepMs;
  unsigned int units = 0;
  unsigned int directions = 0;
  std::size_t obstacles = 0;
  std::size_t interests = 0;
  std::size_t linesLastFrame = 0;
};

// --bench: the step's timing.
int runBench(const Scene& scene, const Command& command)
{
  const RunOptions& options = command.options;
  std::string error;
  BenchTimer timer(options.frames);
  if (!runScene(scene, options, timer, error))
    return runFailed(error);
  const std::vector<double>& stepMs = timer.stepMs;
  // The first tenth of the frames (at least one) warms caches and threads.
  std::size_t warmUp = std::max<std::size_t>(1, stepMs.size() / 10);
  std::vector<double> measured(stepMs.begin() + static_cast<std::ptrdiff_t>(std::min(warmUp, stepMs.size() - 1)),
                               stepMs.end());
  std::printf("scene: %s\n", command.sceneName.c_str());
  std::printf("units: %u  directions: %u  obstacles: %zu  interests: %zu\n", timer.units, timer.directions,
              timer.obstacles, timer.interests);
  const bool reference = options.path == SteeringPath::REFERENCE;
  // The level the kernels ran at: the one set, or the one measured fastest
  // here for this many directions.
  std::string simdText = std::string(", ") + simdLevelName(activeSimdLevel());
  if (!isSimdLevelSet())
    simdText = std::string(", ") + simdLevelName(fastestLevelFor(timer.directions)) + " (fastest here for " +
               std::to_string(timer.directions) + " directions)";
  std::printf("step: %s, %u thread(s)%s%s\n", reference ? "reference" : "optimised",
              reference ? 1u : (options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency())),
              reference ? "" : simdText.c_str(), options.visualize ? ", visualisation on" : "");
  std::printf("frames measured: %zu (after %zu warm-up)\n", measured.size(), stepMs.size() - measured.size());
  std::printf("ms per frame: min %.3f  median %.3f  max %.3f\n", percentile(measured, 0.0), percentile(measured, 0.5),
              percentile(measured, 1.0));
  if (options.visualize)
    std::printf("visualisation lines in the last frame: %zu\n", timer.linesLastFrame);
  std::fflush(stdout);
  return 0;
}

// --metrics: the run's outcome as one CSV row, after the --set columns.
int runMetrics(const Scene& scene, const Command& command)
{
  std::string error;
  RunMetrics result;
  if (!runSceneMetrics(scene, command.options, result, error))
    return runFailed(error);
  const std::string header = metricsHeader(command.sweep);
  std::fputs(header.c_str(), stdout);
  // Without --sweep the overrides are those of --set.
  const bool overridden = !command.sweep.fixed.empty();
  std::printf("%s%s\n", overridden ? (Sweep::valueColumns(command.sweep.fixed) + ",").c_str() : "",
              MetricsRecorder::csvRow(result).c_str());
  std::fflush(stdout);
  return 0;
}

// --sweep: one metrics row per combination of the grid (or of its shard),
// the runs as worlds on threads of this process, side by side.
int runSweep(const Scene& scene, const Command& command)
{
  RunOptions options = command.options;
  const Sweep& sweep = command.sweep;
  const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned int jobs = command.jobs == 0 ? cores : static_cast<unsigned int>(command.jobs);
  // Runs side by side share the cores: each steers on its share of them.
  if (!command.threadsGiven)
    options.threads = std::max(1u, cores / jobs);
  std::vector<std::uint64_t> items;
  for (std::uint64_t i = 0; i < sweep.size(); ++i)
    if (command.shard.contains(i))
      items.push_back(i);
  const std::string header = metricsHeader(sweep);
  bool headerWritten = false;
  auto writeHeader = [&]() {
    if (!headerWritten)
      std::fputs(header.c_str(), stdout);
    headerWritten = true;
  };
  const bool terminal = isatty(STDERR_FILENO) == 1;
  Progress progress(terminal);
  progress.update(0, items.size());
  std::string error;
  const bool ok = runOnThreads(
      items, jobs,
      [&](std::uint64_t item, std::string& output) {
        RunOptions run = options;
        run.overrides = sweep.combination(item);
        RunMetrics result;
        std::string problem;
        if (!runSceneMetrics(scene, run, result, problem))
        {
          std::fprintf(stderr, "contextsteer-sim: %s\n", problem.c_str());
          return false;
        }
        output = Sweep::valueColumns(run.overrides) + "," + MetricsRecorder::csvRow(result) + "\n";
        return true;
      },
      [&](std::uint64_t, const std::string& row) {
        writeHeader();
        std::fputs(row.c_str(), stdout);
        std::fflush(stdout);
      },
      [&](std::size_t done, std::size_t total) { progress.update(done, total); }, error);
  if (!ok)
  {
    std::fflush(stdout);
    // A progress line in the making ends first.
    std::fprintf(stderr, "%scontextsteer-sim: %s\n", terminal ? "\n" : "", error.c_str());
    return 2;
  }
  writeHeader();
  std::fflush(stdout);
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  Command command;
  if (const std::optional<int> exitCode = parseCommandLine(argc, argv, command))
    return *exitCode;
  if (const std::optional<int> exitCode = checkCommand(command))
    return *exitCode;
  Scene scene;
  if (const std::optional<int> exitCode = prepareScene(command, scene))
    return *exitCode;
  if (command.sweeping)
    return runSweep(scene, command);
  if (command.metrics)
    return runMetrics(scene, command);
  if (command.bench)
    return runBench(scene, command);
  if (command.digest)
    return runDigest(scene, command);
  return runCsv(scene, command);
}
