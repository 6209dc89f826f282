/*
 * Checks how GraphicsBufferManager hands out ids, loads bitmaps and frees them, and how
 * SpriteManager keeps sprites under ids. The buffer cases take an id from getNextID, pass it to
 * loadBuffer and look at the result through getBuffer. Ids come from one counter shared by the
 * whole process, so the earlier cases compare with an id they were given, and the case that uses
 * the counter up has to run after them. Ownership is checked by comparing gMemoryTracker's live
 * allocation count before and after.
 */
#include "AllegroFixture.h"

#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsBufferManager.h"
#include "foundation/MemoryTracker.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"

#include <vector>

namespace
{
// The wallpaper has to stay first, since the test checks ids[0] for 1200 x 700, and the length has
// to match the 6 buffers expected there.
const char* const ASSET_FILES[] = {"wallpaper.bmp",   "arrow.png",           "enemy-arrow.png",
                                   "target.png",      "context_interest.png", "context_obstacle.png"};

using BufferManagerTest = AllegroFixture;

TEST_F(BufferManagerTest, HandsOutConsecutiveIdsAndLoadsEveryShippedAsset)
{
  GraphicsBufferManager manager;
  std::vector<int> ids;
  for (const char* file : ASSET_FILES)
  {
    const int id = manager.getNextID();
    ids.push_back(id);
    EXPECT_EQ(manager.loadBuffer(id, assetPath(file)), id);
    GraphicsBuffer* buffer = manager.getBuffer(id);
    ASSERT_NE(buffer, nullptr) << file;
    EXPECT_GT(buffer->getWidth(), 0) << file;
  }
  // Under CTest every case is a fresh process, where the first id is 0.
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], ids[0] + static_cast<int>(i));
  EXPECT_EQ(manager.getNumBuffers(), 6u);
  EXPECT_EQ(manager.getBuffer(ids[0])->getWidth(), 1200);
  EXPECT_EQ(manager.getBuffer(ids[0])->getHeight(), 700);
}

TEST_F(BufferManagerTest, FailedLoadStoresNothingButStillUsesUpItsId)
{
  GraphicsBufferManager manager;
  // Taken once the manager exists, so only what the failed load leaves behind can change the
  // count.
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  const int missing = manager.getNextID();
  // loadBuffer returns the id it was given even when the load fails, so only getBuffer tells
  // whether a buffer is there.
  EXPECT_EQ(manager.loadBuffer(missing, assetPath("no-such-file.png")), missing);
  EXPECT_EQ(manager.getBuffer(missing), nullptr);
  EXPECT_EQ(manager.getNumBuffers(), 0u);
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
  EXPECT_EQ(manager.getNextID(), missing + 1);
}

TEST_F(BufferManagerTest, SecondLoadOfAPathStoresNothing)
{
  GraphicsBufferManager manager;
  const int first = manager.getNextID();
  manager.loadBuffer(first, assetPath("arrow.png"));
  const int second = manager.getNextID();
  // The path is already loaded under first, so second stays empty although the call returns it.
  EXPECT_EQ(manager.loadBuffer(second, assetPath("arrow.png")), second);
  EXPECT_EQ(manager.getBuffer(second), nullptr);
  EXPECT_NE(manager.getBuffer(first), nullptr);
  EXPECT_EQ(manager.getNumBuffers(), 1u);
}

TEST_F(BufferManagerTest, NextIdSkipsIdsAlreadyInUse)
{
  GraphicsBufferManager manager;
  const int first = manager.getNextID();
  // Load straight into the two ids after the counter.
  manager.loadBuffer(first + 1, assetPath("arrow.png"));
  manager.loadBuffer(first + 2, assetPath("target.png"));
  // The counter stands at first + 1, which is taken, as is first + 2, so the search ends at first
  // + 3.
  EXPECT_EQ(manager.getNextID(), first + 3);
}

TEST_F(BufferManagerTest, CounterIsSharedByEveryManager)
{
  int first;
  {
    GraphicsBufferManager manager;
    first = manager.getNextID();
  }
  GraphicsBufferManager another;
  // The first manager is gone by now, yet the counting goes on from where it stopped.
  EXPECT_EQ(another.getNextID(), first + 1);
}

TEST_F(BufferManagerTest, DestructorReleasesEveryBuffer)
{
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  {
    GraphicsBufferManager manager;
    manager.loadBuffer(manager.getNextID(), assetPath("arrow.png"));
    manager.loadBuffer(manager.getNextID(), assetPath("target.png"));
    // Each loaded buffer accounts for one tracked allocation.
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore + 2);
  }
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}

// Exhausts the process-wide counter, so it comes last in this file.
TEST_F(BufferManagerTest, NoIdIsLeftOnceTheCounterPasses9998)
{
  GraphicsBufferManager manager;
  int last = GraphicsBufferManager::INVALID_ID;
  for (int id = manager.getNextID(); id != GraphicsBufferManager::INVALID_ID; id = manager.getNextID())
    last = id;
  EXPECT_EQ(last, 9998);
  EXPECT_EQ(manager.getNextID(), GraphicsBufferManager::INVALID_ID);
  // A new manager can't start over, because it draws on the same used-up counter.
  GraphicsBufferManager fresh;
  EXPECT_EQ(fresh.getNextID(), GraphicsBufferManager::INVALID_ID);
}

TEST(SpriteManagerTest, NewSpriteIsWhiteUnscaledAndTruncated)
{
  SpriteManager manager;
  GraphicsBuffer buffer;
  // The source rectangle is cut to whole pixels, not rounded: 1.7 becomes 1, 31.9 becomes 31 and
  // 20.99 becomes 20.
  Sprite* sprite = manager.createSprite(4, &buffer, 1.7f, 2.2f, 31.9f, 20.99f);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->mColor.toPacked(), 0xFFFFFFFFu);
  EXPECT_EQ(sprite->mBuffer, &buffer);
  EXPECT_EQ(sprite->mSourceX, 1.0f);
  EXPECT_EQ(sprite->mSourceY, 2.0f);
  EXPECT_EQ(sprite->mWidth, 31.0f);
  EXPECT_EQ(sprite->mHeight, 20.0f);
  EXPECT_EQ(sprite->mScale, 1.0f);
  EXPECT_EQ(manager.getSprite(4), sprite);
  EXPECT_EQ(manager.getSprite(5), nullptr);
}

TEST(SpriteManagerTest, CreatingUnderATakenIdReplacesAndFreesTheOldSprite)
{
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  {
    SpriteManager manager;
    manager.createSprite(2, nullptr, 0, 0, 10, 10);
    manager.createSprite(3, nullptr, 0, 0, 10, 10);
    // Replacing one of the two sprites adds one and frees one, so this count must not change.
    const std::size_t liveWithTwo = gMemoryTracker.getNumLiveAllocations();
    Sprite* replacement = manager.createSprite(2, nullptr, 0, 0, 24, 16);
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveWithTwo);
    EXPECT_EQ(manager.getSprite(2), replacement);
    EXPECT_EQ(manager.getSprite(2)->mWidth, 24.0f);
    EXPECT_EQ(manager.getNumSprites(), 2u);
  }
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}
} // namespace
