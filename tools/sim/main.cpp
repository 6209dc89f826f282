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
#include <iostream>
#include <thread>
#include <string>
#include <vector>
#include <chrono>
#include <unistd.h>

#include "world/ConcernManager.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "foundation/MemoryTracker.h"
#include "parallel/SimdLevel.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "sim/Sweep.h"
#include "units/UnitManager.h"

namespace
{
const char* USAGE =
    "usage: contextsteer-sim [--frames N] [--dt SECONDS] [--every K] [--bench] [--digest] [--vis]\n"
    "                        [--threads T] [--reference] [--metrics] [--set NAME=VALUE]...\n"
    "                        [--sweep NAME=V1,V2,...]... [--jobs J] [--shard K/N]\n"
    "                        [--simd LEVEL]\n"
    "                        (SCENE | --table NAME | --family SEED)\n"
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
    "its own constants instead, in a scratch folder linked to ./assets; --family SEED\n"
    "runs the scene family-SEED (SEED 0 to 4294967295) of the benchmark's seeded\n"
    "family of scenes the same way.\n"
    "--metrics prints the run's outcome as one CSV row instead. --set overrides a\n"
    "constant of ai_data.xml; --sweep runs every combination of the values given\n"
    "(J runs side by side, default one per core) and prints one metrics row each;\n"
    "--shard K/N runs only the K-th of N disjoint parts of the grid.\n"
    "--simd LEVEL (sse2, avx2 or avx512) runs the batched step's kernels at that\n"
    "instruction-set level instead of the one it picks by the number of directions;\n"
    "every level gives the same bits.\n";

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
} // namespace

int main(int argc, char** argv)
{
  // Standard output carries the CSV and nothing else.
  gMemoryTracker.setFinalReportStream(&std::cerr);
  RunOptions options;
  bool bench = false;
  bool digest = false;
  bool metrics = false;
  bool threadsGiven = false;
  bool everyGiven = false;
  std::int64_t jobs = 0; // 0 = one per core
  bool jobsGiven = false;
  Shard shard;
  bool shardGiven = false;
  Sweep sweep;
  std::string scenePath;
  std::string tableName;
  bool familyGiven = false;
  std::uint32_t familySeed = 0;
  bool framesGiven = false;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc)
        return nullptr;
      (void)name;
      return argv[++i];
    };
    if (arg == "--frames" || arg == "--every" || arg == "--threads")
    {
      const char* text = value(arg.c_str());
      std::int64_t number = 0;
      const std::int64_t minimum = arg == "--frames" ? 1 : (arg == "--every" ? 1 : 0);
      if (text == nullptr || !parseCount(text, minimum, number) || (arg == "--threads" && number > 64))
        return usageError(arg + " needs a whole number" + (arg == "--threads" ? " from 0 to 64" : " of 1 or more"));
      if (arg == "--frames")
      {
        options.frames = number;
        framesGiven = true;
      }
      else if (arg == "--every")
      {
        options.every = number;
        everyGiven = true;
      }
      else
      {
        options.threads = static_cast<unsigned int>(number);
        threadsGiven = true;
      }
    }
    else if (arg == "--jobs")
    {
      const char* text = value("--jobs");
      if (text == nullptr || !parseCount(text, 1, jobs) || jobs > 256)
        return usageError("--jobs needs a whole number from 1 to 256");
      jobsGiven = true;
    }
    else if (arg == "--metrics")
      metrics = true;
    else if (arg == "--set" || arg == "--sweep")
    {
      const char* text = value(arg.c_str());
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
      const char* text = value("--shard");
      std::string problem;
      if (text == nullptr)
        return usageError("--shard needs K/N");
      if (!parseShard(text, shard, problem))
        return usageError(problem);
      shardGiven = true;
    }
    else if (arg == "--dt")
    {
      const char* text = value("--dt");
      char* end = nullptr;
      double seconds = text ? std::strtod(text, &end) : 0.0;
      if (text == nullptr || *text == '\0' || *end != '\0' || !std::isfinite(seconds))
        return usageError("--dt needs a number of seconds");
      options.dt = static_cast<float>(seconds);
    }
    else if (arg == "--bench")
      bench = true;
    else if (arg == "--digest")
      digest = true;
    else if (arg == "--vis")
      options.visualize = true;
    else if (arg == "--reference")
      options.path = SteeringPath::REFERENCE;
    else if (arg == "--table")
    {
      const char* text = value("--table");
      if (text == nullptr)
        return usageError("--table needs a scene name");
      tableName = text;
    }
    else if (arg == "--family")
    {
      const char* text = value("--family");
      std::int64_t seed = 0;
      if (text == nullptr || !parseCount(text, 0, seed) || seed > 0xFFFFFFFFll)
        return usageError("--family needs a seed from 0 to 4294967295");
      familySeed = static_cast<std::uint32_t>(seed);
      familyGiven = true;
    }
    else if (arg == "--simd")
    {
      const char* text = value("--simd");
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
    else if (!arg.empty() && arg[0] == '-')
      return usageError("unknown option " + arg);
    else if (scenePath.empty())
      scenePath = arg;
    else
      return usageError("only one scene file, please (got " + scenePath + " and " + arg + ")");
  }
  if (int(!scenePath.empty()) + int(!tableName.empty()) + int(familyGiven) != 1)
    return usageError("give one of a scene file, --table NAME and --family SEED");
  {
    std::string problem;
    if (!sweep.check(problem))
      return usageError(problem);
  }
  const bool sweeping = !sweep.axes.empty();
  metrics = metrics || sweeping;
  if (bench && digest)
    return usageError("--bench and --digest print different things; give one");
  if ((bench || digest) && metrics)
    return usageError(std::string(sweeping ? "--sweep" : "--metrics") + " and " + (bench ? "--bench" : "--digest") +
                      " do not go together");
  if (metrics && everyGiven)
    return usageError(std::string(sweeping ? "--sweep" : "--metrics") + " prints one row per run; --every does not apply");
  if (!sweeping && (shardGiven || jobsGiven))
    return usageError(std::string(shardGiven ? "--shard" : "--jobs") + " needs --sweep");
  options.overrides = sweep.fixed;

  Scene scene;
  std::string error;
  std::string scratch;
  if (!tableName.empty() || familyGiven)
  {
    SceneSpec spec;
    if (familyGiven)
      spec = makeFamilyScene(familySeed);
    else if (!findScene(tableName, spec))
      return usageError("no table scene named '" + tableName + "' (crowd, dense, sparse, vis)");
    char pattern[] = "/tmp/contextsteer-sim-XXXXXX";
    if (mkdtemp(pattern) == nullptr ||
        !prepareRunFolder(pattern, spec.aiData, (std::filesystem::current_path() / "assets").string(), error))
    {
      std::fprintf(stderr, "contextsteer-sim: cannot prepare a scratch folder: %s\n", error.c_str());
      return 2;
    }
    scratch = pattern;
    std::filesystem::current_path(scratch);
    scene = spec.scene;
    options.visualize = options.visualize || spec.visualize;
    scenePath = familyGiven ? spec.name : "table:" + tableName;
  }
  else if (!loadSceneFile(scenePath, scene, error))
  {
    std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
    return 2;
  }

  if (!framesGiven && scene.frames >= 0)
    options.frames = scene.frames;
  if (bench && options.frames < 1)
    return usageError("--bench needs at least one frame");
  options.summarize = digest;
  auto removeScratch = [&scratch]() {
    if (!scratch.empty())
    {
      std::error_code ec;
      std::filesystem::current_path("/", ec);
      std::filesystem::remove_all(scratch, ec);
    }
  };
  const std::string overrideColumns = sweep.headerColumns();
  const std::string header =
      (overrideColumns.empty() ? "" : overrideColumns + ",") + MetricsRecorder::csvHeader() + "\n";

  if (sweeping)
  {
    const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    if (jobs == 0)
      jobs = cores;
    // Runs side by side share the cores: each steers on its share of them.
    if (!threadsGiven)
      options.threads = std::max(1u, cores / static_cast<unsigned int>(jobs));
    std::vector<std::uint64_t> items;
    for (std::uint64_t i = 0; i < sweep.size(); ++i)
      if (shard.contains(i))
        items.push_back(i);
    bool headerWritten = false;
    auto writeHeader = [&]() {
      if (!headerWritten)
        std::fputs(header.c_str(), stdout);
      headerWritten = true;
    };
    const bool terminal = isatty(STDERR_FILENO) == 1;
    Progress progress(terminal);
    progress.update(0, items.size());
    const bool ok = runInChildProcesses(
        items, static_cast<unsigned int>(jobs),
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
      removeScratch();
      return 2;
    }
    writeHeader();
    std::fflush(stdout);
    removeScratch();
    return 0;
  }

  SceneRunner runner(scene, options);
  if (!runner.start(error))
  {
    std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
    removeScratch();
    return 2;
  }

  if (metrics)
  {
    MetricsRecorder recorder;
    for (std::int64_t frame = 1; frame <= options.frames; ++frame)
    {
      const double ms = runner.runFrame(frame);
      recorder.observe(*runner.getGame(), frame, ms);
    }
    const RunMetrics result = recorder.result(*runner.getGame());
    runner.finish();
    std::fputs(header.c_str(), stdout);
    std::printf("%s%s\n", overrideColumns.empty() ? "" : (Sweep::valueColumns(sweep.fixed) + ",").c_str(),
                MetricsRecorder::csvRow(result).c_str());
    std::fflush(stdout);
    removeScratch();
    return 0;
  }

  std::vector<double> stepMs;
  stepMs.reserve(static_cast<std::size_t>(std::min<std::int64_t>(options.frames, 1 << 20)));
  if (!bench && !digest)
    SceneRunner::writeCsvHeader(stdout);
  for (std::int64_t frame = 1; frame <= options.frames; ++frame)
  {
    double ms = runner.runFrame(frame);
    if (bench)
    {
      if (stepMs.size() < stepMs.capacity())
        stepMs.push_back(ms);
    }
    else if (!digest && options.every > 0 && frame % options.every == 0)
    {
      runner.writeCsvRows(stdout, frame);
    }
  }
  if (scene.frames >= 0)
    runner.performTrailingActions(options.frames);
  if (!bench && !digest && options.every <= 0)
    runner.writeCsvRows(stdout, options.frames);

  if (bench)
  {
    Game* game = runner.getGame();
    // The first tenth of the frames (at least one) warms caches and threads.
    std::size_t warmUp = std::max<std::size_t>(1, stepMs.size() / 10);
    std::vector<double> measured(stepMs.begin() + static_cast<std::ptrdiff_t>(std::min(warmUp, stepMs.size() - 1)),
                                 stepMs.end());
    std::printf("scene: %s\n", scenePath.c_str());
    std::printf("units: %u  directions: %u  obstacles: %zu  interests: %zu\n", game->getUnitManager()->getUnitCount(),
                gNumDirections, game->getConcernManager()->getObstacles().size(),
                game->getConcernManager()->getInterests().size());
    // The level the kernels ran at: the one set, or the one the step picks
    // for this many directions.
    std::string simdText = std::string(", ") + simdLevelName(activeSimdLevel());
    if (!isSimdLevelSet())
      simdText = std::string(", ") + simdLevelName(simdLevelFor(gNumDirections)) + " (picked for " +
                 std::to_string(gNumDirections) + " directions)";
    std::printf("step: %s, %u thread(s)%s%s\n", options.path == SteeringPath::REFERENCE ? "reference" : "optimised",
                options.path == SteeringPath::REFERENCE ? 1u
                                                         : (options.threads ? options.threads
                                                                            : std::max(1u, std::thread::hardware_concurrency())),
                options.path == SteeringPath::REFERENCE ? "" : simdText.c_str(),
                options.visualize ? ", visualisation on" : "");
    std::printf("frames measured: %zu (after %zu warm-up)\n", measured.size(), stepMs.size() - measured.size());
    std::printf("ms per frame: min %.3f  median %.3f  max %.3f\n", percentile(measured, 0.0),
                percentile(measured, 0.5), percentile(measured, 1.0));
    if (options.visualize)
      std::printf("visualisation lines in the last frame: %zu\n", runner.getLinesLastFrame());
  }
  if (digest)
  {
    const RunSummary summary = runner.getSummary();
    std::printf("state-digest %016llx\nline-digest %016llx\ndecisions %llu\nbatched-decisions %llu\n",
                static_cast<unsigned long long>(summary.stateDigest),
                static_cast<unsigned long long>(summary.lineDigest),
                static_cast<unsigned long long>(summary.decisions),
                static_cast<unsigned long long>(summary.batchedDecisions));
  }
  runner.finish();
  std::fflush(stdout);
  removeScratch();
  return 0;
}
