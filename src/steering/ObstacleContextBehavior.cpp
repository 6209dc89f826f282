/*
 * Turns an obstacle's distance into a weight by a square-root falloff; the function handed to the
 * base reads the global constant store, while the override prefers the world's settings.
 */
#include "steering/ObstacleContextBehavior.h"

#include <cmath>

#include "config/GlobalConstantManager.h"
#include "steering/SteeringSettings.h"

ObstacleContextBehavior* ObstacleContextBehavior::sInstance = nullptr;

namespace
{
float falloffFromConstant(float distance) { return ObstacleContextBehavior::obstacleFalloff(distance); }

const Color OBSTACLE_LINE_COLOR(255, 0, 0, 1.0f);
} // namespace

// settings must not be null: the initialisers dereference it.
ObstacleContextBehavior::ObstacleContextBehavior(const SteeringSettings* settings)
    : BaseSimpleContextBehavior(&falloffFromConstant, settings->concerns(), settings->constants().obstacleMaxDistance,
                                OBSTACLE_LINE_COLOR, settings)
{
}

ObstacleContextBehavior::ObstacleContextBehavior(const ConcernManager* concerns, float maxDistance)
    : BaseSimpleContextBehavior(&falloffFromConstant, concerns, maxDistance, OBSTACLE_LINE_COLOR)
{
}

float ObstacleContextBehavior::falloff(float distance) const
{
  if (mSettings == nullptr)
    return obstacleFalloff(distance);
  // Read at each call, so a changed constant moves the falloff without rebuilding the behaviour.
  return obstacleFalloff(distance, mSettings->constants().obstacleMaxDistance);
}

float ObstacleContextBehavior::obstacleFalloff(float distance)
{
  return obstacleFalloff(distance, GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE"));
}

float ObstacleContextBehavior::obstacleFalloff(float distance, float maxDistance)
{
  const float ratio = distance / maxDistance;
  // At distance 25 of 100 the ratio 0.25 has root 0.5, giving 0.5; beyond maxDistance the result
  // is negative (400 of 100 gives -1).
  return 1.0f - static_cast<float>(std::sqrt(static_cast<double>(ratio)));
}
