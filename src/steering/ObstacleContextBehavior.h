#pragma once

#include "steering/BaseSimpleContextBehavior.h"

// The shared danger behaviour over the game's obstacles: opaque red lines,
// falloff 1 - sqrt(dist / OBSTACLE_MAX_DISTANCE).
class ObstacleContextBehavior : public BaseSimpleContextBehavior
{
public:
  // mMaxDistance from OBSTACLE_MAX_DISTANCE, the game's ConcernManager (kept
  // for the behaviour's life).
  ObstacleContextBehavior();
  // Explicit store and distance (tools and tests without a game).
  ObstacleContextBehavior(const ConcernManager* concerns, float maxDistance);

  // The shared instance, created on first call; null only if the heap refused.
  static ObstacleContextBehavior* getInstance();
  // The shared instance if it exists, without creating it.
  static ObstacleContextBehavior* getExistingInstance() { return sInstance; }
  static void destroyInstance();

  // 1 - sqrt(dist / m), m = OBSTACLE_MAX_DISTANCE read at each call: the
  // quotient in single precision, its root in double rounded to single.
  static float obstacleFalloff(float distance);
  // The same with m given.
  static float obstacleFalloff(float distance, float maxDistance);

private:
  static ObstacleContextBehavior* sInstance;
};
