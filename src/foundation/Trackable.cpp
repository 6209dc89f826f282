/*
 * Pairs the heap with the tracker's registry: a block is recorded once it has been obtained and
 * struck off before it is freed.
 */
#include "foundation/Trackable.h"

#include <algorithm>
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
  // Must precede the free: another thread could otherwise get the same address, and addAllocation
  // ignores one still registered.
  gMemoryTracker.removeAllocation(ptr);
  std::free(ptr);
}

void* Trackable::operator new(std::size_t size, std::align_val_t alignment) noexcept
{
  void* ptr = nullptr;
  if (posix_memalign(&ptr, std::max(static_cast<std::size_t>(alignment), sizeof(void*)), size) != 0)
    return nullptr;
  gMemoryTracker.addAllocation(ptr, size);
  return ptr;
}

void Trackable::operator delete(void* ptr, std::align_val_t) noexcept { operator delete(ptr); }
