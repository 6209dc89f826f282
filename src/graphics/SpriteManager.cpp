/*
 * Keeps heap-allocated sprites in a map by id and deletes each one when it is replaced or the
 * manager is destroyed.
 */
#include "graphics/SpriteManager.h"

#include "graphics/Sprite.h"

SpriteManager::~SpriteManager()
{
  for (auto& entry : mSprites)
    delete entry.second;
  mSprites.clear();
}

Sprite* SpriteManager::createSprite(int id, GraphicsBuffer* buffer, float sourceX, float sourceY, float width,
                                    float height)
{
  auto existing = mSprites.find(id);
  if (existing != mSprites.end())
  {
    // Pointers returned earlier for this id dangle from here on; erasing the entry keeps the freed
    // one out of the map.
    delete existing->second;
    mSprites.erase(existing);
  }
  Sprite* sprite = new Sprite(buffer, sourceX, sourceY, width, height);
  if (sprite == nullptr)
    return nullptr;
  mSprites[id] = sprite;
  return sprite;
}

Sprite* SpriteManager::getSprite(int id) const
{
  auto it = mSprites.find(id);
  return it != mSprites.end() ? it->second : nullptr;
}
