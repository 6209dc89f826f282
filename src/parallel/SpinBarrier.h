#pragma once

#include <atomic>

// Lets a fixed number of threads wait for each other between the phases of
// one WorkerPool run: no party leaves wait() before every party has entered
// it, and what a party wrote before wait() is visible to every party after.
// Reusable: the same parties may pass it again at once.
class SpinBarrier
{
public:
  // Before the run, while no thread waits: how many threads take part.
  // 0 or 1 makes wait() return at once.
  void reset(unsigned int parties);
  void wait();

private:
  unsigned int mParties = 1;
  std::atomic<unsigned int> mArrived{0};
  std::atomic<unsigned int> mGeneration{0};
};
