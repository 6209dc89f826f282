#include "units/PhysicsComponent.h"

#include <cmath>

#include "units/FacingAngle.h"
#include "units/PositionComponent.h"

Vector2D clampToWorld(const Vector2D& pos, float worldWidth, float worldHeight)
{
  Vector2D result = pos;
  // Comparisons with 0 first. NaN fails every comparison and would otherwise
  // pass straight through, so it is pinned to 0 explicitly.
  if (result.x < 0.0f || std::isnan(result.x))
    result.x = 0.0f;
  else if (result.x > worldWidth)
    result.x = worldWidth;
  if (result.y < 0.0f || std::isnan(result.y))
    result.y = 0.0f;
  else if (result.y > worldHeight)
    result.y = worldHeight;
  return result;
}

void integratePhysics(PhysicsData& physics, PositionData& position, float dt, float worldWidth,
                      float worldHeight)
{
  if (integrateMotion(physics, position, dt, worldWidth, worldHeight))
    position.facing = facingOf(libraryHeading(physics.vel.x, physics.vel.y));
}

bool integrateMotion(PhysicsData& physics, PositionData& position, float dt, float worldWidth, float worldHeight)
{
  float t = dt >= 0.0f ? dt : 0.0f;
  // Also stops a NaN dt.
  if (!(t > 0.0f))
    return false;

  if (physics.acc.x * physics.acc.x + physics.acc.y * physics.acc.y > physics.maxAcc * physics.maxAcc)
  {
    physics.acc.normalize();
    physics.acc.x = physics.acc.x * physics.maxAcc;
    physics.acc.y = physics.acc.y * physics.maxAcc;
  }

  if (physics.rotAcc > physics.maxRotAcc)
    physics.rotAcc = physics.maxRotAcc;
  else if (physics.rotAcc < -physics.maxRotAcc)
    physics.rotAcc = -physics.maxRotAcc;

  Vector2D vel = physics.vel + physics.acc * t;
  physics.rotVel = physics.rotVel + t * physics.rotAcc;

  if (vel.x * vel.x + vel.y * vel.y > physics.maxSpeed * physics.maxSpeed)
  {
    vel.normalize();
    vel = vel * physics.maxSpeed;
    physics.acc = ZERO_VECTOR2D;
  }
  // A non-finite acceleration (from a NaN or infinite constant) would leave a
  // NaN velocity that never recovers; such a step leaves the unit at rest.
  // Finite inputs never take this branch.
  if (!std::isfinite(vel.x) || !std::isfinite(vel.y))
  {
    vel = ZERO_VECTOR2D;
    physics.acc = ZERO_VECTOR2D;
  }
  physics.vel = vel;

  if (physics.rotVel > physics.maxRotVel)
  {
    physics.rotAcc = 0.0f;
    physics.rotVel = physics.maxRotVel;
  }
  else if (physics.rotVel < -physics.maxRotVel)
  {
    physics.rotAcc = 0.0f;
    physics.rotVel = -physics.maxRotVel;
  }

  position.pos = clampToWorld(position.pos + physics.vel * t, worldWidth, worldHeight);
  return true;
}

void PhysicsComponent::integrate(float dt, PositionComponent* position, float worldWidth, float worldHeight)
{
  if (position == nullptr)
    return;
  PositionData data = position->getData();
  integratePhysics(mData, data, dt, worldWidth, worldHeight);
  position->setData(data);
}
