#include "app/AssetTable.h"

#include <allegro5/allegro.h>

#include <cstddef>
#include <vector>

#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsBufferManager.h"
#include "graphics/SpriteManager.h"

namespace
{
struct AssetRow
{
  const char* path;
  int spriteID;
};

const AssetRow ASSETS[] = {
    {"assets/wallpaper.bmp", WALLPAPER_SPRITE},      {"assets/arrow.png", ARROW_SPRITE},
    {"assets/enemy-arrow.png", ENEMY_ARROW_SPRITE},  {"assets/target.png", TARGET_SPRITE},
    {"assets/context_interest.png", INTEREST_SPRITE}, {"assets/context_obstacle.png", OBSTACLE_SPRITE},
};
constexpr std::size_t ASSET_COUNT = sizeof(ASSETS) / sizeof(ASSETS[0]);
} // namespace

const char* getAssetPath(int spriteID)
{
  for (const AssetRow& row : ASSETS)
  {
    if (row.spriteID == spriteID)
      return row.path;
  }
  return nullptr;
}

void AssetTable::loadSprites(GraphicsBufferManager& buffers, SpriteManager& sprites, bool packAtlas,
                             const std::string& folder)
{
  int bufferIDs[ASSET_COUNT];
  for (std::size_t i = 0; i < ASSET_COUNT; ++i)
  {
    int id = buffers.getNextID();
    bufferIDs[i] = buffers.loadBuffer(id, folder + ASSETS[i].path);
  }
  // Held drawing batches only consecutive draws from one texture, so the
  // pictures of units and concerns share one atlas (the wallpaper, drawn
  // once a frame, keeps its own bitmap). Without a display the bitmaps are
  // memory bitmaps, drawn in software, and stay as they are. If packing
  // fails every picture keeps its own bitmap and only the batching is lost.
  if (packAtlas)
  {
    std::vector<int> small;
    for (std::size_t i = 0; i < ASSET_COUNT; ++i)
    {
      if (ASSETS[i].spriteID != WALLPAPER_SPRITE)
        small.push_back(bufferIDs[i]);
    }
    buffers.packIntoAtlas(small);
  }
  for (std::size_t i = 0; i < ASSET_COUNT; ++i)
  {
    GraphicsBuffer* buffer = buffers.getBuffer(bufferIDs[i]);
    if (buffer == nullptr)
      continue;
    sprites.createSprite(ASSETS[i].spriteID, buffer, 0.0f, 0.0f,
                         static_cast<float>(al_get_bitmap_width(buffer->getBitmap())),
                         static_cast<float>(al_get_bitmap_height(buffer->getBitmap())));
  }
}
