/*
 * Each object holds at most one lease on a process-wide sprite set; the first lease loads it and
 * the last one frees it. One mutex guards the lease count, both managers and the folder.
 */
#include "sim/HeadlessAssets.h"

#include <mutex>

#include "app/AllegroStartup.h"
#include "app/AssetTable.h"
#include "graphics/GraphicsBufferManager.h"
#include "graphics/SpriteManager.h"

namespace
{
std::mutex sMutex;
unsigned int sLeases = 0;
GraphicsBufferManager* sBuffers = nullptr;
SpriteManager* sSprites = nullptr;
std::string sFolder; // "" or a path ending in '/'

void unload()
{
  delete sSprites;
  sSprites = nullptr;
  delete sBuffers;
  sBuffers = nullptr;
}
} // namespace

bool HeadlessAssets::acquire(std::string& error)
{
  // A repeated acquire on the same object must not count twice, since release gives back only one.
  if (mSprites != nullptr)
    return true;
  std::lock_guard<std::mutex> lock(sMutex);
  if (sLeases == 0)
  {
    if (!AllegroStartup::startHeadless())
    {
      error = "the world could not be started (Allegro or its image add-on failed)";
      return false;
    }
    sBuffers = new GraphicsBufferManager();
    sSprites = new SpriteManager();
    AssetTable::loadSprites(*sBuffers, *sSprites, false, sFolder);
    // The pictures a scene needs: units, obstacles, points of interest.
    for (int sprite : {ENEMY_ARROW_SPRITE, OBSTACLE_SPRITE, INTEREST_SPRITE})
    {
      if (sSprites->getSprite(sprite) == nullptr)
      {
        error = sFolder + getAssetPath(sprite) + " could not be loaded (run from the folder that holds assets/)";
        unload();
        return false;
      }
    }
  }
  // Counted only once every picture is present, so a failed load leaves zero leases and the next
  // acquire tries again.
  ++sLeases;
  mSprites = sSprites;
  return true;
}

void HeadlessAssets::setFolder(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(sMutex);
  // An empty folder stays empty, as adding "/" would point at the root.
  sFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void HeadlessAssets::release()
{
  if (mSprites == nullptr)
    return;
  mSprites = nullptr;
  std::lock_guard<std::mutex> lock(sMutex);
  if (--sLeases == 0)
    unload();
}
