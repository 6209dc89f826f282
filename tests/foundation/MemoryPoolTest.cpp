/*
 * Pins down how MemoryPool rounds slot sizes, in which order it hands out and reuses slots, and
 * how freeing a foreign pointer ends the program. The order checks compare raw addresses, which
 * works because slots lie back to back from the first one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/MemoryPool.h"

namespace
{
unsigned char* slotAddress(unsigned char* first, unsigned int slotSize, unsigned int index)
{
  return first + static_cast<std::size_t>(index) * slotSize;
}
} // namespace

TEST(MemoryPool, RoundsSlotSizes)
{
  struct Case
  {
    unsigned int requested;
    unsigned int slot;
  };
  // Sizes go up to the next power of two, but never below 4: 0 gives 4, 20 gives 32 and 65 gives
  // 128.
  const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {20, 32}, {24, 32}, {52, 64}, {64, 64}, {65, 128}};
  for (const Case& c : cases)
  {
    MemoryPool pool(2, c.requested);
    EXPECT_EQ(pool.getObjectSize(), c.slot) << "requested " << c.requested;
  }
  EXPECT_EQ(MemoryPool::roundUpToPowerOfTwo(0), 1u);
  EXPECT_EQ(MemoryPool::roundUpToPowerOfTwo(1u << 31), 1u << 31);
  // The next power of two would be 2^32, which an unsigned int can't hold, so the result is 0.
  EXPECT_EQ(MemoryPool::roundUpToPowerOfTwo((1u << 31) + 1), 0u);
}

TEST(MemoryPool, HandsOutInAddressOrderAndReusesLastFreed)
{
  MemoryPool pool(1000, 24);
  std::vector<unsigned char*> slots;
  for (int i = 0; i < 1000; ++i)
  {
    auto slot = static_cast<unsigned char*>(pool.allocateObject());
    ASSERT_NE(slot, nullptr);
    slots.push_back(slot);
  }
  // The requested 24 bytes became slots of 32, so slot 3 starts 96 bytes after slot 0.
  for (unsigned int i = 0; i < 1000; ++i)
    EXPECT_EQ(slots[i], slotAddress(slots[0], 32, i));
  EXPECT_EQ(pool.allocateObject(), nullptr);
  EXPECT_EQ(pool.getNumAllocatedObjects(), 1000u);

  pool.freeObject(slots[3]);
  pool.freeObject(slots[7]);
  // The slot freed last comes back first: 7, then 3, after which the pool is full again.
  EXPECT_EQ(pool.allocateObject(), slots[7]);
  EXPECT_EQ(pool.allocateObject(), slots[3]);
  EXPECT_EQ(pool.allocateObject(), nullptr);

  pool.reset();
  EXPECT_EQ(pool.getNumAllocatedObjects(), 0u);
  // After reset the order starts over from the lowest address, whatever was freed before.
  EXPECT_EQ(pool.allocateObject(), slots[0]);
  EXPECT_EQ(pool.allocateObject(), slots[1]);
}

TEST(MemoryPool, AcceptsTheHighestValidAddress)
{
  MemoryPool pool(4, 16);
  auto first = static_cast<unsigned char*>(pool.allocateObject());
  for (int i = 0; i < 3; ++i)
    pool.allocateObject();
  // With four slots of 16 bytes the last one starts at offset 48, the highest address freeObject
  // accepts.
  pool.freeObject(first + 3 * 16);
  EXPECT_EQ(pool.getNumAllocatedObjects(), 3u);
  EXPECT_EQ(pool.allocateObject(), first + 3 * 16);
}

TEST(MemoryPoolDeathTest, ForeignFreeEndsTheProgramInEveryBuildType)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemoryPool pool(4, 16);
  auto first = static_cast<unsigned char*>(pool.allocateObject());
  // Offset 49 is the first address above that limit, so this catches a bound that is off by one.
  unsigned char* pastTheEnd = first + 3 * 16 + 1;
  EXPECT_DEATH(pool.freeObject(pastTheEnd), "MemoryPool:99: .*Assertion `ptr >= mMemory && ptr <= mHighestValidAddress' failed");
  int onTheStack = 0;
  EXPECT_DEATH(pool.freeObject(&onTheStack), "Assertion");
}

TEST(MemoryPoolDeathTest, ForeignFreePrintsTheErrorLine)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemoryPool pool(2, 8);
  int elsewhere = 0;
  // The error line goes to standard output; send it to standard error in the
  // child so the death test can match it.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        pool.freeObject(&elsewhere);
      },
      "ERROR:  object freed from a pool that doesn't manage it");
}
