#include "steering/ObstacleContextBehavior.h"

#include <cmath>

#include "app/Game.h"
#include "config/GlobalConstantManager.h"

ObstacleContextBehavior* ObstacleContextBehavior::sInstance = nullptr;

namespace
{
float falloffFromConstant(float distance) { return ObstacleContextBehavior::obstacleFalloff(distance); }

const Color OBSTACLE_LINE_COLOR(255, 0, 0, 1.0f);
} // namespace

ObstacleContextBehavior::ObstacleContextBehavior()
    : BaseSimpleContextBehavior(&falloffFromConstant, gGame != nullptr ? gGame->getConcernManager() : nullptr,
                                GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE"), OBSTACLE_LINE_COLOR)
{
}

ObstacleContextBehavior::ObstacleContextBehavior(const ConcernManager* concerns, float maxDistance)
    : BaseSimpleContextBehavior(&falloffFromConstant, concerns, maxDistance, OBSTACLE_LINE_COLOR)
{
}

ObstacleContextBehavior* ObstacleContextBehavior::getInstance()
{
  if (sInstance == nullptr)
    sInstance = new ObstacleContextBehavior();
  return sInstance;
}

void ObstacleContextBehavior::destroyInstance()
{
  delete sInstance;
  sInstance = nullptr;
}

float ObstacleContextBehavior::obstacleFalloff(float distance)
{
  return obstacleFalloff(distance, GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE"));
}

float ObstacleContextBehavior::obstacleFalloff(float distance, float maxDistance)
{
  const float ratio = distance / maxDistance;
  return 1.0f - static_cast<float>(std::sqrt(static_cast<double>(ratio)));
}
