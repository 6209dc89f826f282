/*
 * Yields the game's line sink only while AI visualisation is on, otherwise null.
 */
#include "steering/Visualization.h"

#include "app/Game.h"

LineSink* getActiveLineSink()
{
  if (gGame == nullptr || !gGame->getShowAIVisualization())
    return nullptr;
  return gGame->getLineSink();
}
