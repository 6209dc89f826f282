#pragma once

#include <cstddef>
#include <new>

// The size of a cache line on the processors this runs on.
constexpr std::size_t CACHE_LINE = 64;

// An allocator whose blocks start on a cache line and fill whole lines, so
// that the buffers two threads write (each its own) never share a line:
// a shared line would pass between the cores at every write.
template <typename T>
struct CacheLineAllocator
{
  using value_type = T;

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&)
  {
  }

  T* allocate(std::size_t n)
  {
    return static_cast<T*>(::operator new(roundedBytes(n), std::align_val_t(CACHE_LINE)));
  }
  // The unsized form: every compiler declares it (clang declares the sized
  // ones only with -fsized-deallocation).
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(CACHE_LINE)); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const
  {
    return true;
  }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const
  {
    return false;
  }

private:
  static std::size_t roundedBytes(std::size_t n) { return (n * sizeof(T) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE; }
};
