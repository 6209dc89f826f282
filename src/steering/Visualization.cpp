#include "Visualization.h"

#include "Game.h"

LineSink* getActiveLineSink()
{
  if (gGame == nullptr || !gGame->getShowAIVisualization())
    return nullptr;
  return gGame->getLineSink();
}
