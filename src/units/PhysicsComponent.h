#pragma once

#include "units/Component.h"

class PositionComponent;

// One explicit Euler step of a physics record on a position record, all in
// single precision and in a fixed order (the steering code's results depend
// on the exact bits). The position is kept inside [0,width] x [0,height].
// Shared by PhysicsComponent::integrate and any batched step.
void integratePhysics(PhysicsData& physics, PositionData& position, float dt, float worldWidth,
                      float worldHeight);

// The two halves of integratePhysics, for a step that works out the facing
// of many units at once: integrateMotion does all but the facing and says
// whether the step moves anything at all (dt positive); the facing is then
// facingOf(libraryHeading(vel.x, vel.y)) (units/FacingAngle.h), or the same
// from headings() for many units at once.
bool integrateMotion(PhysicsData& physics, PositionData& position, float dt, float worldWidth, float worldHeight);
// Slightly above pi/2 (bit pattern 0x3FC90FE0): facing = this - atan2(x, y)
// gives about 0 for motion along +x and pi/2 for motion down the screen.
constexpr float FACING_OFFSET = 1.570797f;
inline float facingOf(float heading) { return FACING_OFFSET - heading; }

// Clamps a position into [0,width] x [0,height]; a NaN coordinate becomes 0.
Vector2D clampToWorld(const Vector2D& pos, float worldWidth, float worldHeight);

class PhysicsComponent : public Component
{
public:
  PhysicsComponent(ComponentID id, ComponentID positionComponentID)
      : Component(id), mData(DEFAULT_PHYSICS_DATA), mPositionComponentID(positionComponentID)
  {
  }

  const PhysicsData& getData() const { return mData; }
  void setData(const PhysicsData& data) { mData = data; }
  ComponentID getPositionComponentID() const { return mPositionComponentID; }

  void integrate(float dt, PositionComponent* position, float worldWidth, float worldHeight);
  // integrateMotion on this component's record.
  bool integrateMotion(float dt, PositionData& position, float worldWidth, float worldHeight)
  {
    return ::integrateMotion(mData, position, dt, worldWidth, worldHeight);
  }

private:
  PhysicsData mData;
  ComponentID mPositionComponentID;
};
