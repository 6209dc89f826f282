#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>

// A fixed block of equal slots, allocated once. Slots are handed out from the
// front of a free list and given back to its front (last in, first out).
// The pool never grows: when every slot is taken, allocateObject returns null.
class MemoryPool
{
public:
  MemoryPool(unsigned int maxNumObjects, unsigned int objectSize);
  ~MemoryPool();
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  void* allocateObject();
  // Accepts any address inside the block. A foreign address is a programming
  // error: it prints one line and ends the program in every build type.
  void freeObject(void* ptr);
  void reset();

  unsigned int getMaxObjectsAllowed() const { return mMaxNumObjects; }
  unsigned int getNumAllocatedObjects() const { return mNumAllocatedObjects; }
  unsigned int getNumFreeObjects() const { return mMaxNumObjects - mNumAllocatedObjects; }
  unsigned int getObjectSize() const { return mObjectSize; }
  bool contains(const void* ptr) const;

  // Smallest power of two (1 .. 2^31) not below size; 0 above 2^31.
  static std::uint32_t roundUpToPowerOfTwo(std::uint32_t size);

private:
  void createFreeList();

  unsigned char* mMemory;
  unsigned char* mHighestValidAddress;
  unsigned int mMaxNumObjects;
  unsigned int mNumAllocatedObjects;
  unsigned int mObjectSize;
  // Nodes live on the general heap, one per free slot, outside the block.
  std::forward_list<unsigned char*> mFreeList;
};
