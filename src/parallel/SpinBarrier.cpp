#include "parallel/SpinBarrier.h"

#include <thread>

void SpinBarrier::reset(unsigned int parties)
{
  mParties = parties;
  mArrived.store(0, std::memory_order_relaxed);
}

void SpinBarrier::wait()
{
  if (mParties <= 1)
    return;
  const unsigned int generation = mGeneration.load(std::memory_order_acquire);
  if (mArrived.fetch_add(1, std::memory_order_acq_rel) + 1 == mParties)
  {
    mArrived.store(0, std::memory_order_relaxed);
    mGeneration.fetch_add(1, std::memory_order_release);
    return;
  }
  // The phases are short and every party runs on its own core: yielding while
  // waiting costs less than a sleep and a wake-up.
  while (mGeneration.load(std::memory_order_acquire) == generation)
    std::this_thread::yield();
}
