#pragma once

#include "units/Component.h"
#include "units/Unit.h"

class ContextSteering;
class SteeringSettings;

// The steering brain of one unit: owns its ContextSteering, which steers by
// the behaviours of the world whose settings are given (made there at their
// first use).
class ContextComponent : public Component
{
public:
  ContextComponent(ComponentID id, ComponentID physicsComponentID, UnitID unitID, SteeringSettings* settings);
  ~ContextComponent() override;

  ContextSteering* getSteering() const { return mpSteering; }
  ComponentID getPhysicsComponentID() const { return mPhysicsComponentID; }
  UnitID getUnitID() const { return mUnitID; }

private:
  ContextSteering* mpSteering; // owned; null only if the heap refused it
  ComponentID mPhysicsComponentID;
  UnitID mUnitID;
};
