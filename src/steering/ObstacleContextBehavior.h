#pragma once

#include "steering/BaseSimpleContextBehavior.h"

// The danger behaviour over a world's obstacles: opaque red lines, falloff
// 1 - sqrt(dist / OBSTACLE_MAX_DISTANCE).
class ObstacleContextBehavior : public BaseSimpleContextBehavior
{
public:
  // The behaviour of the world whose settings these are: its obstacles, its
  // line sink, mMaxDistance from its OBSTACLE_MAX_DISTANCE now, and the
  // falloff from the constant in force at each call.
  explicit ObstacleContextBehavior(const SteeringSettings* settings);
  // Explicit store and distance (tools and tests without a world); the
  // falloff reads the constant store at each call, no lines are drawn.
  ObstacleContextBehavior(const ConcernManager* concerns, float maxDistance);

  // The live program's instance (its world's), or null while its world has
  // made none.
  static ObstacleContextBehavior* getInstance() { return sInstance; }
  // The live program's world publishes its behaviour here (null: withdrawn).
  static void setInstance(ObstacleContextBehavior* instance) { sInstance = instance; }

  // 1 - sqrt(dist / m), m = OBSTACLE_MAX_DISTANCE read from the constant
  // store at each call: the quotient in single precision, its root in double
  // rounded to single.
  static float obstacleFalloff(float distance);
  // The same with m given.
  static float obstacleFalloff(float distance, float maxDistance);

protected:
  float falloff(float distance) const override;

private:
  static ObstacleContextBehavior* sInstance;
};
