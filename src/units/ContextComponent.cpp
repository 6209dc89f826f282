#include "units/ContextComponent.h"

#include <new>

#include "steering/ContextSteering.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"

ContextComponent::ContextComponent(ComponentID id, ComponentID physicsComponentID, UnitID unitID)
    : Component(id), mpSteering(nullptr), mPhysicsComponentID(physicsComponentID), mUnitID(unitID)
{
  mpSteering = new (std::nothrow) ContextSteering();
  if (mpSteering == nullptr)
    return;
  mpSteering->setUnitID(unitID);
  if (InterestContextBehavior* interest = InterestContextBehavior::getInstance())
    mpSteering->addInterestBehavior(interest);
  if (ObstacleContextBehavior* obstacle = ObstacleContextBehavior::getInstance())
    mpSteering->addDangerBehavior(obstacle);
}

ContextComponent::~ContextComponent()
{
  delete mpSteering;
  mpSteering = nullptr;
}
