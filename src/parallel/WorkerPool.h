#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Trackable.h"

// A fixed set of threads that run one function over numbered chunks of work.
// The threads are made once, in the constructor, and joined by the destructor.
//
// The chunk index contract (what callers may build on):
// - run(chunks, task) calls task(c) exactly once for every c in 0 .. chunks-1
//   and returns only when every call has returned;
// - chunk 0 runs on the calling thread; chunk c >= 1 runs on pool thread c,
//   the same thread in every run. So per-chunk scratch indexed by c is only
//   ever touched by one thread at a time, and memory written by a chunk is
//   visible to the caller after run() returns;
// - with chunks > 1 all chunks run at the same time, each on its own thread,
//   so they may wait for each other (a SpinBarrier of chunks parties);
// - 1 <= chunks <= getThreadCount(); chunks 0 does nothing.
//
// A thread that has finished its chunk, or the caller waiting for the
// others, spins (yielding) for up to SPIN_BEFORE_SLEEP before it sleeps on
// a condition variable: waking a sleeping thread takes tens of microseconds
// on this kind of machine, as long as a whole step of a small scene, while
// back-to-back runs (a step per frame, the phases of a benchmark) find the
// thread still awake. A frame of the game is 16 ms, so the spin costs about
// 1% of a core.
class WorkerPool : public Trackable
{
public:
  // threads counts the calling thread: WorkerPool(1) makes no thread.
  explicit WorkerPool(unsigned int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{200};

  unsigned int getThreadCount() const { return static_cast<unsigned int>(mThreads.size()) + 1; }
  void run(unsigned int chunks, const std::function<void(unsigned int)>& task);

private:
  void threadLoop(unsigned int chunk);

  std::vector<std::thread> mThreads; // mThreads[c - 1] runs chunk c
  std::mutex mMutex;
  std::condition_variable mStart;
  std::condition_variable mDone;
  const std::function<void(unsigned int)>* mTask = nullptr;
  unsigned int mChunks = 0;
  // Written under mMutex; atomic so that spinning threads may read them
  // without it.
  std::atomic<unsigned int> mGeneration{0}; // one more for every run that uses the threads
  std::atomic<unsigned int> mPending{0};    // chunks of this run still running on pool threads
  std::atomic<bool> mQuit{false};
};
