#pragma once

#include <map>

#include "foundation/Trackable.h"

class GraphicsBuffer;
struct Sprite;

// Owns the sprites, kept under int ids (the fixed ids of the asset table).
class SpriteManager : public Trackable
{
public:
  SpriteManager() = default;
  ~SpriteManager();
  SpriteManager(const SpriteManager&) = delete;
  SpriteManager& operator=(const SpriteManager&) = delete;

  // Creates a white, unscaled sprite over the region; the four numbers are
  // truncated toward zero. A sprite already under id is deleted and replaced.
  // Null only when the allocation fails.
  Sprite* createSprite(int id, GraphicsBuffer* buffer, float sourceX, float sourceY, float width, float height);
  Sprite* getSprite(int id) const;

  std::size_t getNumSprites() const { return mSprites.size(); }

private:
  std::map<int, Sprite*> mSprites;
};
