/*
 * Places and removes concerns in pool slots, entering each one in the list of all concerns and in
 * the list of its kind. addObstacle and addInterest both end in addConcern, which obtains the
 * sprite and the slot before it touches a list, so a refusal leaves nothing to undo.
 */
#include "world/ConcernManager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/AssetTable.h"
#include "foundation/DebugLog.h"
#include "messaging/InteractionModes.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"

namespace
{
// The later entries are shifted down, not swapped, because the lists keep placement order. A
// pointer that is not in the list is ignored.
void removeFirst(std::vector<Concern*>& list, Concern* concern)
{
  auto it = std::find(list.begin(), list.end(), concern);
  if (it != list.end())
    list.erase(it);
}
} // namespace

ConcernManager::ConcernManager(const SpriteManager* sprites)
    : mPool(MAX_CONCERNS, sizeof(Concern)), mSprites(sprites), mWarnedMissingSprite(false)
{
}

ConcernManager::~ConcernManager() { clear(); }

Concern* ConcernManager::addObstacle(const Vector2D& pos) { return addConcern(pos, OBSTACLE, OBSTACLE_SPRITE); }

Concern* ConcernManager::addInterest(const Vector2D& pos) { return addConcern(pos, INTEREST, INTEREST_SPRITE); }

Concern* ConcernManager::addConcern(const Vector2D& pos, int type, int spriteID)
{
  const Sprite* sprite = nullptr;
  if (mSprites != nullptr)
    sprite = mSprites->getSprite(spriteID);
  if (sprite == nullptr)
  {
    // A concern without a picture would be invisible yet steer the units.
    // Held placement retries every frame, so this is said once per store.
    if (!mWarnedMissingSprite)
    {
      logWarning("Warning: concern sprite " + std::to_string(spriteID) + " is missing, placement refused.");
      mWarnedMissingSprite = true;
    }
    return nullptr;
  }
  void* slot = mPool.allocateObject();
  if (slot == nullptr)
    return nullptr;

  Concern* concern = new (slot) Concern();
  concern->mpSprite = sprite;
  concern->mPos = pos;
  // Fractions are dropped, not rounded: a sprite 31.8 wide gives a concern 31 wide, and contains()
  // tests against that.
  concern->mSize = Vector2D(std::trunc(sprite->getWidth()), std::trunc(sprite->getHeight()));
  concern->mType = type;

  mAllConcerns.push_back(concern);
  if (type == OBSTACLE)
    mObstacles.push_back(concern);
  else
    mInterests.push_back(concern);
  return concern;
}

void ConcernManager::removeConcern(Concern* concern)
{
  if (concern == nullptr)
    return;
  // The pointer leaves the lists while the record still exists, because mType decides which of the
  // two kind lists to search.
  removeFirst(mAllConcerns, concern);
  if (concern->mType == INTEREST)
    removeFirst(mInterests, concern);
  else
    removeFirst(mObstacles, concern);
  concern->~Concern();
  mPool.freeObject(concern);
}

void ConcernManager::clear()
{
  // This list holds each concern once, so walking it alone frees each slot once; the kind lists
  // only repeat its pointers.
  for (Concern* concern : mAllConcerns)
  {
    concern->~Concern();
    mPool.freeObject(concern);
  }
  mAllConcerns.clear();
  mObstacles.clear();
  mInterests.clear();
  mPool.reset();
}
