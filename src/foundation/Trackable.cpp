#include "foundation/Trackable.h"

#include <cstdlib>

#include "foundation/MemoryTracker.h"

void* Trackable::operator new(std::size_t size) noexcept
{
  void* ptr = std::malloc(size);
  if (ptr != nullptr)
    gMemoryTracker.addAllocation(ptr, size);
  return ptr;
}

void Trackable::operator delete(void* ptr) noexcept
{
  if (ptr == nullptr)
    return;
  gMemoryTracker.removeAllocation(ptr);
  std::free(ptr);
}
