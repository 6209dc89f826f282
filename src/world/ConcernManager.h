#pragma once

#include <vector>

#include "world/Concern.h"
#include "foundation/MemoryPool.h"
#include "foundation/Trackable.h"

constexpr unsigned int MAX_CONCERNS = 1000;

class SpriteManager;

// Stores the placed obstacles and points of interest: one pool of
// MAX_CONCERNS records shared by both kinds, one list per kind for the
// steering code and one list of all concerns for drawing and counting, each
// in placement order. One thread at a time.
class ConcernManager : public Trackable
{
public:
  // sprites: where the concerns' pictures come from (not owned; null: no
  // concern can be placed).
  explicit ConcernManager(const SpriteManager* sprites = nullptr);
  ~ConcernManager();
  ConcernManager(const ConcernManager&) = delete;
  ConcernManager& operator=(const ConcernManager&) = delete;

  // The new concern with its top-left corner at pos, or null when the pool is
  // full or there is no sprite for the kind (nothing changes then).
  Concern* addObstacle(const Vector2D& pos);
  Concern* addInterest(const Vector2D& pos);
  // Removes a concern of this store; null does nothing.
  void removeConcern(Concern* concern);
  void clear();

  const std::vector<Concern*>& getObstacles() const { return mObstacles; }
  const std::vector<Concern*>& getInterests() const { return mInterests; }
  const std::vector<Concern*>& getConcerns() const { return mAllConcerns; }

private:
  Concern* addConcern(const Vector2D& pos, int type, int spriteID);

  std::vector<Concern*> mObstacles;
  std::vector<Concern*> mInterests;
  std::vector<Concern*> mAllConcerns;
  MemoryPool mPool;
  const SpriteManager* mSprites;
  bool mWarnedMissingSprite;
};
