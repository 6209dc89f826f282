// glibc declares its assertion handler only while NDEBUG is unset; the pool
// calls it in every build type (see failForeignFree).
#ifdef NDEBUG
#undef NDEBUG
#include <assert.h>
#define NDEBUG
#else
#include <assert.h>
#endif

#include "foundation/MemoryPool.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
// The program ends here whatever NDEBUG says: continuing after a foreign free
// would corrupt the pool. glibc's assertion handler is called directly so that
// a release build fails exactly as a debug build's assert would.
[[noreturn]] void failForeignFree()
{
  __assert_fail("ptr >= mMemory && ptr <= mHighestValidAddress", "MemoryPool", 99,
                "void MemoryPool::freeObject(void*)");
}
} // namespace

std::uint32_t MemoryPool::roundUpToPowerOfTwo(std::uint32_t size)
{
  if (size > (1u << 31))
    return 0;
  std::uint32_t result = 1;
  while (result < size)
    result <<= 1;
  return result;
}

MemoryPool::MemoryPool(unsigned int maxNumObjects, unsigned int objectSize)
    : mMemory(nullptr), mHighestValidAddress(nullptr), mMaxNumObjects(maxNumObjects),
      mNumAllocatedObjects(0), mObjectSize(0)
{
  mObjectSize = roundUpToPowerOfTwo(objectSize);
  if (mObjectSize < 4)
    mObjectSize = 4;

  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  if (mMaxNumObjects == 0 || mObjectSize <= std::numeric_limits<std::size_t>::max() / mMaxNumObjects)
    bytes = static_cast<std::size_t>(mObjectSize) * mMaxNumObjects;
  mMemory = static_cast<unsigned char*>(std::malloc(bytes));
  if (mMemory == nullptr || mMaxNumObjects == 0)
  {
    // Without a block no slot can be handed out.
    mMaxNumObjects = mMemory == nullptr ? 0 : mMaxNumObjects;
    mHighestValidAddress = mMemory;
    return;
  }
  mHighestValidAddress = mMemory + static_cast<std::size_t>(mMaxNumObjects - 1) * mObjectSize;
  createFreeList();
}

MemoryPool::~MemoryPool()
{
  std::free(mMemory);
  mMemory = nullptr;
  mFreeList.clear();
}

void* MemoryPool::allocateObject()
{
  if (mNumAllocatedObjects >= mMaxNumObjects || mFreeList.empty())
    return nullptr;
  ++mNumAllocatedObjects;
  unsigned char* slot = mFreeList.front();
  mFreeList.pop_front();
  return slot;
}

bool MemoryPool::contains(const void* ptr) const
{
  auto p = static_cast<const unsigned char*>(ptr);
  return mMemory != nullptr && mMaxNumObjects > 0 && p >= mMemory && p <= mHighestValidAddress;
}

void MemoryPool::freeObject(void* ptr)
{
  if (contains(ptr))
  {
    mFreeList.push_front(static_cast<unsigned char*>(ptr));
    --mNumAllocatedObjects;
    return;
  }
  std::printf("ERROR:  object freed from a pool that doesn't manage it\n");
  std::fflush(stdout);
  failForeignFree();
}

void MemoryPool::reset()
{
  mFreeList.clear();
  createFreeList();
  mNumAllocatedObjects = 0;
}

void MemoryPool::createFreeList()
{
  if (mMemory == nullptr)
    return;
  for (unsigned int i = mMaxNumObjects; i-- > 0;)
    mFreeList.push_front(mMemory + static_cast<std::size_t>(i) * mObjectSize);
}
