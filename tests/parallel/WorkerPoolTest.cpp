#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "parallel/SpinBarrier.h"
#include "parallel/WorkerPool.h"

namespace
{
// The contract the steering's per-chunk scratch relies on: every chunk once
// per run, chunk 0 on the caller, chunk c always on the same thread.
TEST(WorkerPool, EveryChunkOnceChunkZeroHereTheOthersOnTheirOwnThread)
{
  WorkerPool pool(3);
  ASSERT_EQ(pool.getThreadCount(), 3u);
  std::vector<std::thread::id> firstRun(3);
  for (int run = 0; run < 20; ++run)
  {
    std::vector<std::thread::id> ran(3);
    std::vector<std::atomic<int>> calls(3);
    pool.run(3, [&](unsigned int chunk) {
      ran[chunk] = std::this_thread::get_id();
      ++calls[chunk];
    });
    for (unsigned int chunk = 0; chunk < 3; ++chunk)
      EXPECT_EQ(calls[chunk].load(), 1) << chunk;
    EXPECT_EQ(ran[0], std::this_thread::get_id());
    EXPECT_NE(ran[1], ran[0]);
    EXPECT_NE(ran[2], ran[1]);
    if (run == 0)
      firstRun = ran;
    EXPECT_EQ(ran, firstRun) << "run " << run;
  }
  // Fewer chunks than threads, and a run on the caller alone.
  std::vector<int> calls(3, 0);
  pool.run(2, [&](unsigned int chunk) { ++calls[chunk]; });
  pool.run(1, [&](unsigned int chunk) { ++calls[chunk]; });
  EXPECT_EQ(calls, (std::vector<int>{2, 1, 0}));
}

// The phases of one run: nothing a party does after wait() can come before
// every party's work before it, and the barrier serves phase after phase.
TEST(SpinBarrier, EveryPartySeesEveryWriteOfThePhaseBefore)
{
  constexpr unsigned int PARTIES = 3;
  constexpr int PHASES = 50;
  WorkerPool pool(PARTIES);
  SpinBarrier barrier;
  barrier.reset(PARTIES);
  std::vector<int> written(PARTIES, -1);
  std::atomic<int> wrongReads{0};
  pool.run(PARTIES, [&](unsigned int chunk) {
    for (int phase = 0; phase < PHASES; ++phase)
    {
      written[chunk] = phase;
      barrier.wait();
      for (unsigned int other = 0; other < PARTIES; ++other)
        if (written[other] != phase)
          ++wrongReads;
      barrier.wait();
    }
  });
  EXPECT_EQ(wrongReads.load(), 0);
}
} // namespace
