/*
 * Builds a unit's steering inside the component's own buffer and attaches the world's interest and
 * obstacle behaviours, as far as the settings supply them.
 */
#include "units/ContextComponent.h"

#include <new>

#include "steering/ContextSteering.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"

ContextComponent::ContextComponent(ComponentID id, ComponentID physicsComponentID, UnitID unitID,
                                   SteeringSettings* settings)
    : Component(id), mpSteering(nullptr), mPhysicsComponentID(physicsComponentID), mUnitID(unitID)
{
  // mpSteering stays null here, which makes getDecisionTarget leave this component out of the
  // decisions.
  if (settings == nullptr)
    return;
  mpSteering = new (mSteering) ContextSteering(settings);
  mpSteering->setUnitID(unitID);
  if (InterestContextBehavior* interest = settings->interest())
    mpSteering->addInterestBehavior(interest);
  if (ObstacleContextBehavior* obstacle = settings->obstacle())
    mpSteering->addDangerBehavior(obstacle);
}

ContextComponent::~ContextComponent()
{
  // Placement new needs an explicit destructor call; delete would try to free memory inside the
  // component.
  if (mpSteering != nullptr)
    mpSteering->~ContextSteering();
  mpSteering = nullptr;
}
