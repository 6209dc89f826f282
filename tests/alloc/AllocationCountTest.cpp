// Counts every heap allocation of the process (this binary replaces the
// global allocation functions) to show that the batched steering step does
// not allocate per decision or per evaluation once it runs steadily.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "parallel/SimdLevel.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "support/TempDir.h"

// These replacements pair malloc with free themselves; gcc's check for
// mismatched allocation functions cannot see that through the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
std::atomic<long> gAllocations{0};
} // namespace

void* operator new(std::size_t size)
{
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{
// Heap allocations during `frames` steady frames of a crowd of `units`, with
// `obstacles` obstacles and `interests` points of interest.
long allocationsPerSteadyRun(int units, bool visualize, unsigned int threads, int frames)
{
  TempDir dir;
  std::string error;
  EXPECT_TRUE(prepareRunFolder(dir.path().string(), makeAiData(SceneConstants()),
                               std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
      << error;
  ScopedChdir inside(dir.path());
  RunOptions options;
  options.path = SteeringPath::OPTIMIZED;
  options.visualize = visualize;
  options.threads = threads;
  SceneRunner runner(makeUniformScene(7, units, 60, 30), options);
  EXPECT_TRUE(runner.start(error)) << error;
  // Warm-up: placements, the first refresh, and every reusable buffer grown.
  std::int64_t frame = 1;
  for (; frame <= 10; ++frame)
    runner.runFrame(frame);
  const long before = gAllocations.load();
  for (int i = 0; i < frames; ++i)
    runner.runFrame(frame++);
  const long during = gAllocations.load() - before;
  runner.finish();
  return during;
}
} // namespace

TEST(SteadyStateAllocations, DoNotGrowWithTheNumberOfUnitsOrDecisions)
{
  // At every instruction-set level: each has its own decision kernel.
  for (SimdLevel level : availableSimdLevels())
  {
    ScopedSimdLevel scoped(level);
    for (bool visualize : {false, true})
    {
      for (unsigned int threads : {1u, 2u})
      {
        SCOPED_TRACE(std::string(simdLevelName(level)) + ", " +
                     (visualize ? "visualisation on, " : "visualisation off, ") + std::to_string(threads) +
                     " thread(s)");
        const long small = allocationsPerSteadyRun(100, visualize, threads, 20);
        const long large = allocationsPerSteadyRun(1000, visualize, threads, 20);
        // A frame reads two constants by name (two short-lived strings);
        // nothing else allocates, however many units decide.
        EXPECT_LE(large, 20 * 2) << "allocations in 20 frames of 1000 units";
        EXPECT_EQ(large, small);
      }
    }
  }
}
