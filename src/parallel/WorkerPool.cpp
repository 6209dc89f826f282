/*
 * Hands the numbered chunks of one task to threads that stay alive between runs. run publishes the
 * task, the chunk count and a new generation under the mutex, works on chunk 0 itself and waits
 * until the pending count is 0. A pool thread knows new work by a generation it has not seen, runs
 * its chunk and lowers the count. Spinning only shortens the wait: the condition variable's test
 * under the mutex decides.
 */
#include "parallel/WorkerPool.h"

namespace
{
// Yields until done() holds or the spin time is over; true when done() holds.
template <typename Done>
bool spinUntil(Done done)
{
  const auto deadline = std::chrono::steady_clock::now() + WorkerPool::SPIN_BEFORE_SLEEP;
  while (!done())
  {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}
} // namespace

WorkerPool::WorkerPool(unsigned int threads)
{
  for (unsigned int chunk = 1; chunk < threads; ++chunk)
    mThreads.emplace_back(&WorkerPool::threadLoop, this, chunk);
}

WorkerPool::~WorkerPool()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mQuit = true;
  }
  mStart.notify_all();
  for (std::thread& thread : mThreads)
    thread.join();
}

void WorkerPool::run(unsigned int chunks, const std::function<void(unsigned int)>& task)
{
  if (chunks == 0)
    return;
  if (chunks == 1 || mThreads.empty())
  {
    for (unsigned int chunk = 0; chunk < chunks; ++chunk)
      task(chunk);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the address is kept; that is enough because run does not return before the last chunk
    // is done.
    mTask = &task;
    mChunks = chunks;
    mPending = chunks - 1;
    ++mGeneration;
  }
  mStart.notify_all();
  task(0);
  spinUntil([this] { return mPending.load(std::memory_order_acquire) == 0; });
  std::unique_lock<std::mutex> lock(mMutex);
  mDone.wait(lock, [this] { return mPending == 0; });
  mTask = nullptr;
}

void WorkerPool::threadLoop(unsigned int chunk)
{
  unsigned int seenGeneration = 0;
  for (;;)
  {
    const std::function<void(unsigned int)>* task = nullptr;
    spinUntil([&] { return mQuit.load(std::memory_order_acquire) || mGeneration.load(std::memory_order_acquire) != seenGeneration; });
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mStart.wait(lock, [&] { return mQuit || mGeneration != seenGeneration; });
      if (mQuit)
        return;
      // Noted before the chunk test, so a thread left out of this run waits again: with 3 chunks
      // on 8 threads, chunks 3 to 7 do nothing.
      seenGeneration = mGeneration;
      if (chunk >= mChunks)
        continue;
      task = mTask;
    }
    (*task)(chunk);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      --mPending;
    }
    mDone.notify_one();
  }
}
