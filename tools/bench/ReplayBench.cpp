// Seeking in a long run of the crowd scene (5000 units): what the replay
// viewer keeps (keyframes, by the seeker's default rule) and what a seek to
// any frame costs once they are taken.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "sim/ReplaySeeker.h"
#include "sim/SceneTable.h"

namespace
{
// Ten minutes at 60 frames a second.
constexpr std::int64_t RUN_FRAMES = 36000;
constexpr int SEEKS = 60;

void runSeeks(benchmark::State& state)
{
  SceneSpec spec;
  if (!enterCrowd(state, spec))
    return;
  std::string error;
  RunOptions options;
  options.frames = RUN_FRAMES;
  options.threads = 2;
  // The frame shown is stepped with its lines, as in the viewer.
  options.visualize = true;
  ReplaySeeker seeker(spec.scene, options);
  if (!seeker.start(error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto indexBegin = std::chrono::steady_clock::now();
  seeker.waitForIndexing();
  const double indexSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - indexBegin).count();

  // Seeded: the same frames every run, from wherever the previous seek left
  // the world (the costly case: a restore that changes every unit).
  std::mt19937 random(2026u);
  std::vector<double> ms;
  std::int64_t mostSteps = 0;
  int over100 = 0;
  for (auto _ : state)
  {
    ms.clear();
    for (int i = 0; i < SEEKS; ++i)
    {
      const std::int64_t frame = static_cast<std::int64_t>(random() % (RUN_FRAMES + 1));
      const auto begin = std::chrono::steady_clock::now();
      seeker.seek(frame);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
      mostSteps = std::max(mostSteps, seeker.lastSeekSteps());
      over100 += ms.back() > 100.0 ? 1 : 0;
    }
    std::sort(ms.begin(), ms.end());
    state.SetIterationTime(ms.back() / 1000.0);
  }
  // As words of the label, not counters: the CSV output takes its counter
  // columns from the frame benchmarks, which run first, and aborts on new
  // ones. The most frames one seek stepped times the step's cost on an idle
  // machine is what a seek costs there.
  char text[512];
  std::snprintf(text, sizeof(text),
                "seek_median_ms=%g seek_max_ms=%g seeks_over_100ms=%d seek_steps_max=%lld keyframes=%zu "
                "keyframe_MiB=%g spacing_mean=%g thinnings=%d index_s=%g",
                ms[ms.size() / 2], ms.back(), static_cast<int>(over100), static_cast<long long>(mostSteps),
                static_cast<std::size_t>(seeker.keyframeCount()),
                static_cast<double>(seeker.keyframeBytes()) / (1024.0 * 1024.0),
                static_cast<double>(RUN_FRAMES) / static_cast<double>(seeker.keyframeCount()),
                static_cast<int>(seeker.thinnings()), indexSeconds);
  state.SetLabel(text);
  seeker.runner().finish();
}
} // namespace

void registerReplayBenchmarks()
{
  // The worst of 60 seeks is the iteration's time.
  benchmark::RegisterBenchmark("replay/crowd-10min/seek", runSeeks)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(1);
}
