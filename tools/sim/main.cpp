// contextsteer-sim: runs a scene of the steering world without a window and
// prints the units' state as CSV (or, with --bench, the step's timing).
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
#include <unistd.h>

#include "world/ConcernManager.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "foundation/MemoryTracker.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "units/UnitManager.h"

namespace
{
const char* USAGE =
    "usage: contextsteer-sim [--frames N] [--dt SECONDS] [--every K] [--bench] [--digest] [--vis]\n"
    "                        [--threads T] [--reference] (SCENE | --table NAME)\n"
    "Runs SCENE (one action per line: obstacle X Y | interest X Y | units X Y COUNT |\n"
    "erase X Y MODE | reset | at F ACTION...) in the current folder, which must hold\n"
    "ai_data.xml and assets/, and prints frame,id,x,y,facing,vx,vy after every K-th\n"
    "frame (default: after the last one).\n"
    "--digest prints, instead of the CSV, digests of every unit's whole records after\n"
    "every frame and of the visualisation lines, and how many decisions were made\n"
    "(and how many of them by the batched step).\n"
    "--table NAME runs a scene of the built-in table (crowd, dense, sparse, vis) with\n"
    "its own constants instead, in a scratch folder linked to ./assets.\n";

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
  std::string scenePath;
  std::string tableName;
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
        options.frames = number;
      else if (arg == "--every")
        options.every = number;
      else
        options.threads = static_cast<unsigned int>(number);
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
  if (scenePath.empty() == tableName.empty())
    return usageError("give either a scene file or --table NAME");

  Scene scene;
  std::string error;
  std::string scratch;
  if (!tableName.empty())
  {
    SceneSpec spec;
    if (!findScene(tableName, spec))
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
    scenePath = "table:" + tableName;
  }
  else if (!loadSceneFile(scenePath, scene, error))
  {
    std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
    return 2;
  }

  if (bench && digest)
    return usageError("--bench and --digest print different things; give one");
  options.summarize = digest;
  SceneRunner runner(scene, options);
  if (!runner.start(error))
  {
    std::fprintf(stderr, "contextsteer-sim: %s\n", error.c_str());
    return 2;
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
    else if (!digest &&
             ((options.every > 0 && frame % options.every == 0) || (options.every <= 0 && frame == options.frames)))
    {
      runner.writeCsvRows(stdout, frame);
    }
  }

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
    std::printf("step: %s, %u thread(s)%s\n", options.path == SteeringPath::REFERENCE ? "reference" : "optimised",
                options.path == SteeringPath::REFERENCE ? 1u
                                                         : (options.threads ? options.threads
                                                                            : std::max(1u, std::thread::hardware_concurrency())),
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
  if (!scratch.empty())
  {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch, ec);
  }
  return 0;
}
