#pragma once

#include <cstddef>
#include <new>

// Base of every singly heap-allocated object of the system. Its allocation
// functions take memory from malloc and record each block with gMemoryTracker,
// so that whatever is still alive at exit shows up in the memory report.
//
// operator new is noexcept: when the heap refuses, it returns null and the
// new-expression then skips the constructor, so callers test the pointer.
class Trackable
{
public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* ptr) noexcept;
  // For classes aligned beyond what malloc gives (whole cache lines).
  static void* operator new(std::size_t size, std::align_val_t alignment) noexcept;
  static void operator delete(void* ptr, std::align_val_t alignment) noexcept;

  // Construction in caller-supplied storage (pool slots). Records nothing;
  // such objects are destroyed by an explicit destructor call.
  static void* operator new(std::size_t, void* ptr) noexcept { return ptr; }
  static void operator delete(void*, void*) noexcept {}
};
