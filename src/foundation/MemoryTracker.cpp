#include "MemoryTracker.h"

#include <iostream>

std::int32_t MemoryTracker::msAllocationNum = 0;

namespace
{
// The tracker must exist before the first tracked allocation and outlive every
// static whose destructor deletes a tracked object. Its storage is a static
// buffer built by the first caller (a function-local static would already be
// too late for statics in other files that allocate during their own
// initialisation) and it is destroyed by an init_priority object that runs last.
alignas(MemoryTracker) unsigned char gTrackerStorage[sizeof(MemoryTracker)];

MemoryTracker& constructTracker()
{
  return *new (gTrackerStorage) MemoryTracker();
}

struct TrackerLifetime
{
  ~TrackerLifetime() { reinterpret_cast<MemoryTracker*>(gTrackerStorage)->~MemoryTracker(); }
};
} // namespace

// init_priority 101 runs before every ordinary static constructor and its
// destructor runs after every ordinary static destructor.
MemoryTracker& gMemoryTracker __attribute__((init_priority(101))) = constructTracker();
static TrackerLifetime gTrackerLifetime __attribute__((init_priority(101)));

MemoryTracker::~MemoryTracker()
{
  std::cout << "MemoryTracker being deleted: final allocations follow:" << std::endl;
  reportAllocations();
}

void MemoryTracker::addAllocation(void* ptr, std::size_t size)
{
  std::lock_guard<std::mutex> lock(mMutex);
  auto key = reinterpret_cast<std::uintptr_t>(ptr);
  if (mAllocations.find(key) != mAllocations.end())
    return;
  mAllocations.emplace(key, AllocationRecord{msAllocationNum, size});
  ++msAllocationNum;
}

void MemoryTracker::removeAllocation(void* ptr)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mAllocations.erase(reinterpret_cast<std::uintptr_t>(ptr));
}

void MemoryTracker::reportAllocations()
{
  reportAllocations(std::cout);
}

void MemoryTracker::reportAllocations(std::ostream& out)
{
  std::lock_guard<std::mutex> lock(mMutex);
  out << "Current memory allocations:\n";
  for (const auto& entry : mAllocations)
  {
    out << "address:" << reinterpret_cast<void*>(entry.first) << " size:" << entry.second.size
        << " num:" << entry.second.num << std::endl;
  }
  out.flush();
}

std::size_t MemoryTracker::getNumLiveAllocations()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mAllocations.size();
}
