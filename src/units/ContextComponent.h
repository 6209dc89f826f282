#pragma once

#include "units/Component.h"
#include "units/Unit.h"

class ContextSteering;

// The steering brain of one unit: owns its ContextSteering.
class ContextComponent : public Component
{
public:
  ContextComponent(ComponentID id, ComponentID physicsComponentID, UnitID unitID);
  ~ContextComponent() override;

  ContextSteering* getSteering() const { return mpSteering; }
  ComponentID getPhysicsComponentID() const { return mPhysicsComponentID; }
  UnitID getUnitID() const { return mUnitID; }

private:
  ContextSteering* mpSteering; // owned; null only if the heap refused it
  ComponentID mPhysicsComponentID;
  UnitID mUnitID;
};
