#pragma once

#include "steering/ContextSteering.h"
#include "units/Component.h"
#include "units/Unit.h"

class ContextSteering;
class SteeringSettings;

// The steering brain of one unit: holds its ContextSteering, which steers by
// the behaviours of the world whose settings are given (made there at their
// first use).
class ContextComponent : public Component
{
public:
  ContextComponent(ComponentID id, ComponentID physicsComponentID, UnitID unitID, SteeringSettings* settings);
  ~ContextComponent() override;
  ContextComponent(const ContextComponent&) = delete;
  ContextComponent& operator=(const ContextComponent&) = delete;

  ContextSteering* getSteering() const { return mpSteering; }
  ComponentID getPhysicsComponentID() const { return mPhysicsComponentID; }
  UnitID getUnitID() const { return mUnitID; }

private:
  ContextSteering* mpSteering; // in mSteering; null without settings
  ComponentID mPhysicsComponentID;
  UnitID mUnitID;
  // The steering lives in the component (and so in its pool slot): making a
  // unit allocates nothing for it.
  alignas(ContextSteering) unsigned char mSteering[sizeof(ContextSteering)];
};
