/*
 * Builds a Game, installs it as gGame and undoes that again. The constants and interaction modes
 * are put in place before the Game is constructed, and a failed initialisation or a missing
 * picture goes through stop, which gives back the gGame that was there before.
 */
#include "sim/HeadlessGame.h"

#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "messaging/InteractionModes.h"
#include "graphics/SpriteManager.h"

bool HeadlessGame::start(std::string& error, const std::vector<GlobalConstantManager::Override>& overrides,
                         const ConstantSet* constants, bool windowed)
{
  // Must precede saving gGame below, or a second start would remember its own old game as the
  // previous one.
  stop();
  GlobalConstantManager::resetForTesting(std::string(), false);
  GlobalConstantManager::setOverrides(overrides);
  if (constants != nullptr)
    GlobalConstantManager::installValues(*constants);
  InteractionModes::resetToDefaults();

  mPreviousGame = gGame;
  mGame = new Game();
  if (mGame == nullptr)
  {
    error = "out of memory";
    return false;
  }
  gGame = mGame;
  if (windowed ? !mGame->initViewer() : !mGame->initHeadless())
  {
    error = windowed ? "the window could not be opened (is there a display? see logs/debug_output.txt)"
                     : "the world could not be started (Allegro or its image add-on failed)";
    stop();
    return false;
  }
  // The pictures a scene needs: units, obstacles, points of interest.
  for (int sprite : {ENEMY_ARROW_SPRITE, OBSTACLE_SPRITE, INTEREST_SPRITE})
  {
    if (mGame->getSpriteManager()->getSprite(sprite) == nullptr)
    {
      error = std::string(getAssetPath(sprite)) + " could not be loaded (run from the folder that holds assets/)";
      stop();
      return false;
    }
  }
  mGame->setState(RUNNING);
  return true;
}

void HeadlessGame::stop()
{
  // Without a game, gGame must not be overwritten with the null mPreviousGame, so repeated calls
  // do nothing.
  if (mGame == nullptr)
    return;
  mGame->cleanup();
  delete mGame;
  mGame = nullptr;
  gGame = mPreviousGame;
  mPreviousGame = nullptr;
}
