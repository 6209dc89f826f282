#include "foundation/MemoryTracker.h"

#include <iostream>

std::int32_t MemoryTracker::msAllocationNum = 0;

// The tracker must exist before the first tracked allocation and outlive every
// static whose destructor deletes a tracked object: init_priority 101 builds it
// before every ordinary static of the program, and since destructors run in
// reverse order of construction it is destroyed after all of them.
MemoryTracker gMemoryTrackerInstance __attribute__((init_priority(101)));
MemoryTracker& gMemoryTracker = gMemoryTrackerInstance;

MemoryTracker::~MemoryTracker()
{
  if (mFinalReportStream == nullptr)
    return;
  std::ostream& out = *mFinalReportStream;
  out << "MemoryTracker being deleted: final allocations follow:" << std::endl;
  reportAllocations(out);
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
