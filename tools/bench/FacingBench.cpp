// The facing angle of 5000 velocities: the library's atan2 one value at a
// time, as the physics step calls it, next to headings() at each
// instruction-set level. The Time column is nanoseconds per value. Each of
// a few seeds draws its own velocities; a speed-up counts only if it holds
// for every seed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "parallel/SimdLevel.h"
#include "units/FacingAngle.h"

namespace
{
constexpr std::size_t VALUES = 5000;
constexpr std::uint32_t SEEDS = 4;
// Enough passes a timed iteration that the clock's cost is lost in it, and
// a fixed number of iterations: the time reported is per value, far below
// what the benchmark library would otherwise run until it adds up to.
constexpr int PASSES = 20;
constexpr benchmark::IterationCount ITERATIONS = 100;

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Velocities as units have them: components uniform in about +-2000, one in
// sixteen near zero and one in sixty-four exactly zero (a unit at rest).
void drawVelocities(std::uint32_t seed, std::vector<float>& x, std::vector<float>& y)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> speed(-2000.0f, 2000.0f);
  std::uniform_real_distribution<float> small(-1e-3f, 1e-3f);
  std::uniform_int_distribution<int> kind(0, 63);
  const auto component = [&]() {
    const int k = kind(random);
    return k == 0 ? 0.0f : k < 5 ? small(random) : speed(random);
  };
  x.resize(VALUES);
  y.resize(VALUES);
  for (std::size_t i = 0; i < VALUES; ++i)
  {
    x[i] = component();
    y[i] = component();
  }
}

// level: none for the library one value at a time.
void runFacing(benchmark::State& state, std::uint32_t seed, std::optional<SimdLevel> level)
{
  std::vector<float> x, y;
  drawVelocities(seed, x, y);
  std::vector<float> out(VALUES);
  std::size_t library = 0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
    {
      if (level)
        library = headings(x.data(), y.data(), out.data(), VALUES, *level);
      else
        for (std::size_t i = 0; i < VALUES; ++i)
          out[i] = libraryHeading(x[i], y[i]);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count() / (PASSES * static_cast<double>(VALUES)));
  }
  if (level)
    state.SetLabel("library_lanes=" + std::to_string(library) + " values=" + std::to_string(VALUES));
}

void registerFacing(std::uint32_t seed, std::optional<SimdLevel> level)
{
  const std::string name =
      "facing/" + std::string(level ? simdLevelName(*level) : "library") + "/seed:" + std::to_string(seed);
  benchmark::RegisterBenchmark(name.c_str(), [seed, level](benchmark::State& state) { runFacing(state, seed, level); })
      ->UseManualTime()
      ->Iterations(ITERATIONS)
      ->Unit(benchmark::kNanosecond)
      ->Repetitions(5)
      ->ComputeStatistics("min", fastest)
      ->ComputeStatistics("max", slowest)
      ->ReportAggregatesOnly(true);
}
} // namespace

void registerFacingBenchmarks()
{
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed)
  {
    registerFacing(seed, std::nullopt);
    for (SimdLevel level : availableSimdLevels())
      registerFacing(seed, level);
  }
}
