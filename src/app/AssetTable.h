#pragma once

#include <string>

class GraphicsBufferManager;
class SpriteManager;

// Sprite ids of the asset table.
enum SpriteID : int
{
  WALLPAPER_SPRITE = 0,
  ARROW_SPRITE = 1,
  ENEMY_ARROW_SPRITE = 2,
  TARGET_SPRITE = 3,
  INTEREST_SPRITE = 10,
  OBSTACLE_SPRITE = 11
};

// The file the asset table loads for a sprite id; null for an id not in it.
const char* getAssetPath(int spriteID);

// The pictures the program draws, one sprite each.
class AssetTable
{
public:
  // Loads every picture of the table into buffers, in table order (which
  // fixes the buffer ids: 0..5 in a fresh process), and makes one sprite of
  // each whole picture. packAtlas (a display exists) puts every picture but
  // the wallpaper into one atlas. A picture that fails to load gets no
  // sprite.
  // folder: where assets/ lies ("" = the working folder, as the program
  // and the tools have it; otherwise a path ending in '/').
  static void loadSprites(GraphicsBufferManager& buffers, SpriteManager& sprites, bool packAtlas,
                          const std::string& folder = std::string());
};
