#pragma once

#include "units/Component.h"

class PositionComponent;

// One explicit Euler step of a physics record on a position record, all in
// single precision and in a fixed order (the steering code's results depend
// on the exact bits). The position is kept inside [0,width] x [0,height].
// Shared by PhysicsComponent::integrate and any batched step.
void integratePhysics(PhysicsData& physics, PositionData& position, float dt, float worldWidth,
                      float worldHeight);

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

private:
  PhysicsData mData;
  ComponentID mPositionComponentID;
};
