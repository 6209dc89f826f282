#include "sim/HeadlessGame.h"

#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "messaging/InteractionModes.h"
#include "graphics/SpriteManager.h"

bool HeadlessGame::start(std::string& error)
{
  stop();
  GlobalConstantManager::resetForTesting(std::string(), false);
  InteractionModes::resetToDefaults();

  mPreviousGame = gGame;
  mGame = new Game();
  if (mGame == nullptr)
  {
    error = "out of memory";
    return false;
  }
  gGame = mGame;
  if (!mGame->initHeadless())
  {
    error = "the world could not be started (Allegro or its image add-on failed)";
    stop();
    return false;
  }
  struct Picture
  {
    int sprite;
    const char* file;
  };
  const Picture pictures[] = {{ENEMY_ARROW_SPRITE, "assets/enemy-arrow.png"},
                              {OBSTACLE_SPRITE, "assets/context_obstacle.png"},
                              {INTEREST_SPRITE, "assets/context_interest.png"}};
  for (const Picture& picture : pictures)
  {
    if (mGame->getSpriteManager()->getSprite(picture.sprite) == nullptr)
    {
      error = std::string(picture.file) + " could not be loaded (run from the folder that holds assets/)";
      stop();
      return false;
    }
  }
  mGame->setState(RUNNING);
  return true;
}

void HeadlessGame::stop()
{
  if (mGame == nullptr)
    return;
  mGame->cleanup();
  delete mGame;
  mGame = nullptr;
  gGame = mPreviousGame;
  mPreviousGame = nullptr;
}
