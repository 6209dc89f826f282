/*
 * Tracks one selected unit through a lazily made DecisionCapture, whose unit id is the selection
 * itself. Picking by position and ending a stale selection both go through select, which also
 * hands the capture to the component manager or takes it back. Evaluate fills the same capture on
 * demand, first through the batched step and otherwise through the unit's own steering.
 */
#include "hud/Inspector.h"

#include "world/World.h"

#include "steering/SteeringContext.h"

#include "steering/ContextSteering.h"
#include "steering/DecisionCapture.h"
#include "steering/SteeringSettings.h"
#include "steering/SteeringStep.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"

Inspector::~Inspector() { delete mCapture; }

void Inspector::select(UnitID id, ComponentManager* components)
{
  if (mCapture == nullptr)
  {
    // Clearing before any capture exists has nothing to undo, so components is left alone.
    if (id == INVALID_UNIT_ID)
      return;
    mCapture = new DecisionCapture();
  }
  mCapture->select(id);
  // Deselecting passes null but keeps the capture object for the next selection.
  if (components != nullptr)
    components->setDecisionCapture(id != INVALID_UNIT_ID ? mCapture : nullptr);
}

void Inspector::selectNear(const Vector2D& pos, const UnitManager& units, ComponentManager* components)
{
  UnitID nearest = INVALID_UNIT_ID;
  float nearestSquared = UNIT_SELECT_RADIUS * UNIT_SELECT_RADIUS;
  for (const auto& entry : units.getUnits())
  {
    // Where the unit is drawn, which is where the user points.
    const PositionComponent* position = components->getPositionComponent(entry.second->getPositionComponentID());
    const Vector2D p = position != nullptr ? position->getPosition() : entry.second->getPosition();
    const float dx = pos.x - p.x;
    const float dy = pos.y - p.y;
    const float squared = dx * dx + dy * dy;
    // The search starts at 30 * 30 = 900, so the second clause lets in a unit exactly 30 pixels
    // away. Later units at an equal distance do not replace the first one found.
    if (squared < nearestSquared || (squared == nearestSquared && nearest == INVALID_UNIT_ID))
    {
      nearest = entry.first;
      nearestSquared = squared;
    }
  }
  // With no unit in range nearest is still INVALID_UNIT_ID, so this clears the selection.
  select(nearest, components);
}

void Inspector::endSelectionIfGone(const UnitManager& units, ComponentManager* components)
{
  if (mCapture != nullptr && mCapture->unitID != INVALID_UNIT_ID && units.getUnit(mCapture->unitID) == nullptr)
    select(INVALID_UNIT_ID, components);
}

UnitID Inspector::getSelectedUnit() const { return mCapture != nullptr ? mCapture->unitID : INVALID_UNIT_ID; }

void Inspector::evaluate(SteeringStep* batched, const World& world)
{
  if (!hasSelection())
    return;
  const ComponentManager& components = *world.getComponentManager();
  const UnitManager& units = *world.getUnitManager();
  if (batched != nullptr &&
      batched->evaluate(components, units, *mCapture,
                        gatherSteeringContext(*world.getSteeringSettings(), world.getConcernManager(), nullptr,
                                              nullptr)))
    return;
  const Unit* unit = units.getUnit(mCapture->unitID);
  const ContextComponent* context =
      unit != nullptr ? components.getContextComponent(unit->getContextComponentID()) : nullptr;
  const Unit* steered = nullptr;
  const PhysicsComponent* physics = nullptr;
  // The order of the tests matters: context must be known non-null before it is used, and steered
  // and physics are read only after findDecisionInputs succeeds.
  if (context != nullptr && components.getDecisionTarget(*context) != nullptr &&
      context->getSteering()->findDecisionInputs(&units, &components, steered, physics))
  {
    // The next step caches the position component's position first.
    const PositionComponent* position = components.getPositionComponent(steered->getPositionComponentID());
    const Vector2D p = position != nullptr ? position->getPosition() : steered->getPosition();
    // The neighbours as the next step will see them.
    const NeighbourIndex* neighbours = nullptr;
    // Declared outside the if because neighbours may point to it until evaluate returns.
    NeighbourIndex next;
    if (world.getSteeringSettings()->neighbourStage().active())
    {
      next.gather(units, components, true);
      neighbours = &next;
    }
    context->getSteering()->evaluate(p, physics->getData(), *mCapture, neighbours);
  }
  else
  {
    // Keeps an earlier decision from passing as current; the panel then prints "no decision yet".
    mCapture->valid = false;
  }
}

void Inspector::reset(ComponentManager* components)
{
  // Detached before the delete, so components is not left with a freed capture.
  if (components != nullptr)
    components->setDecisionCapture(nullptr);
  delete mCapture;
  mCapture = nullptr;
}
