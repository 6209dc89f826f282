#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>

struct AllocationRecord
{
  std::int32_t num;
  std::size_t size;
};

// The registry of live tracked blocks. Its map nodes come from the global
// allocator, never from Trackable, so the tracker never calls back into itself.
// One lock guards the registry and the counter: the constant watcher thread
// allocates messages while the main thread works.
class MemoryTracker
{
public:
  MemoryTracker() = default;
  ~MemoryTracker();
  MemoryTracker(const MemoryTracker&) = delete;
  MemoryTracker& operator=(const MemoryTracker&) = delete;

  void addAllocation(void* ptr, std::size_t size);
  void removeAllocation(void* ptr);
  void reportAllocations();
  // The report written to any stream; reportAllocations writes it to std::cout.
  void reportAllocations(std::ostream& out);

  std::size_t getNumLiveAllocations();

  // Where the destructor writes its final report. The report is the
  // program's, at its exit (on standard output), and only the program asks
  // for it: without a stream the destructor writes nothing, so the tools and
  // the test binaries end without it.
  void setFinalReportStream(std::ostream* out) { mFinalReportStream = out; }

private:
  // Ordered by the address taken as an unsigned integer.
  std::map<std::uintptr_t, AllocationRecord> mAllocations;
  std::mutex mMutex;
  std::ostream* mFinalReportStream = nullptr; // null: no final report
  static std::int32_t msAllocationNum;
};

// Constructed during static initialisation before any tracked object can exist
// (see MemoryTracker.cpp) and destroyed after every other static of the program.
extern MemoryTracker& gMemoryTracker;
