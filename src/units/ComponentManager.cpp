/*
 * Creates, looks up, updates and destroys the three kinds of unit component, which are linked by
 * id: context to physics, physics to position. updateContextComponents puts steering decisions
 * into the physics components and updatePhysicsComponents integrates those into positions, so
 * deciding must come before moving for a decision to act in the same step. Links are looked up
 * again at each use, so a destroyed target shows up as null and not as a dangling pointer.
 * Successful creation or destruction renews the structure stamp.
 */
#include "units/ComponentManager.h"

#include "units/StructureStamp.h"

#include "steering/ContextSteering.h"
#include "steering/DecisionCapture.h"
#include "units/UnitManager.h"

ComponentManager::ComponentManager(float worldWidth, float worldHeight, SteeringSettings* settings)
    : mContextComponents(mNextContextID), mPositionComponents(mNextPositionID), mPhysicsComponents(mNextPhysicsID),
      mWorldWidth(worldWidth), mWorldHeight(worldHeight), mStructureStamp(nextStructureStamp()), mSettings(settings)
{
}

ComponentManager::~ComponentManager() { clean(); }

ComponentID ComponentManager::stamped(ComponentID id)
{
  // A failed creation changed no table, so the old stamp stays and lookups cached under it remain
  // valid.
  if (id != INVALID_COMPONENT_ID)
    mStructureStamp = nextStructureStamp();
  return id;
}

ComponentID ComponentManager::createPositionComponent(const PositionData& data)
{
  PositionData clamped = data;
  // Only the position is adjusted and facing passes through: in a world 800 wide, x = 850 is
  // stored as 800, x = -5 or NaN as 0.
  clamped.pos = clampToWorld(data.pos, mWorldWidth, mWorldHeight);
  return stamped(mPositionComponents.create(clamped));
}

ComponentID ComponentManager::createPhysicsComponent(const ComponentID& positionComponentID)
{
  return stamped(mPhysicsComponents.create(positionComponentID));
}

ComponentID ComponentManager::createContextComponent(const ComponentID& physicsComponentID, UnitID unitID)
{
  return stamped(mContextComponents.create(physicsComponentID, unitID, mSettings));
}

ComponentID ComponentManager::restorePositionComponent(ComponentID id, const PositionData& data)
{
  return stamped(mPositionComponents.createWithID(id, data));
}

ComponentID ComponentManager::restorePhysicsComponent(ComponentID id, const ComponentID& positionComponentID)
{
  return stamped(mPhysicsComponents.createWithID(id, positionComponentID));
}

ComponentID ComponentManager::restoreContextComponent(ComponentID id, const ComponentID& physicsComponentID,
                                                      UnitID unitID)
{
  return stamped(mContextComponents.createWithID(id, physicsComponentID, unitID, mSettings));
}

void ComponentManager::getNextIDs(ComponentID& position, ComponentID& physics, ComponentID& context) const
{
  position = mNextPositionID;
  physics = mNextPhysicsID;
  context = mNextContextID;
}

void ComponentManager::setNextIDs(ComponentID position, ComponentID physics, ComponentID context)
{
  // Restoring under given ids does not advance these counters, and create does not check whether
  // its id is taken. After restoring ids 3 and 7, the counter must therefore be at least 8 before
  // the next creation.
  mNextPositionID = position;
  mNextPhysicsID = physics;
  mNextContextID = context;
}

void ComponentManager::destroyPositionComponent(const ComponentID& id)
{
  if (mPositionComponents.destroy(id))
    mStructureStamp = nextStructureStamp();
}

void ComponentManager::destroyPhysicsComponent(const ComponentID& id)
{
  if (mPhysicsComponents.destroy(id))
    mStructureStamp = nextStructureStamp();
}

void ComponentManager::destroyContextComponent(const ComponentID& id)
{
  if (mContextComponents.destroy(id))
    mStructureStamp = nextStructureStamp();
}

PositionComponent* ComponentManager::getPositionComponent(ComponentID id) const
{
  return mPositionComponents.get(id);
}

PhysicsComponent* ComponentManager::getPhysicsComponent(ComponentID id) const { return mPhysicsComponents.get(id); }

ContextComponent* ComponentManager::getContextComponent(ComponentID id) const { return mContextComponents.get(id); }

PhysicsComponent* ComponentManager::getDecisionTarget(const ContextComponent& context) const
{
  if (context.getUnitID() == INVALID_UNIT_ID || context.getSteering() == nullptr)
    return nullptr;
  return getPhysicsComponent(context.getPhysicsComponentID());
}

void ComponentManager::updateContextComponents(const UnitManager* units)
{
  // Without a capture no steering's unit id matches, so each decision costs
  // one comparison more.
  const UnitID inspected = mDecisionCapture != nullptr ? mDecisionCapture->unitID : INVALID_UNIT_ID;
  // The loop walks the live table, so nothing called from it may destroy the context component
  // being visited.
  for (auto& entry : mContextComponents.all())
  {
    PhysicsComponent* physics = getDecisionTarget(*entry.second);
    if (physics == nullptr)
      continue;
    ContextSteering* steering = entry.second->getSteering();
    // getDecisionTarget has already dropped components with INVALID_UNIT_ID, so without a capture
    // this comparison cannot match.
    DecisionCapture* capture = steering->getUnitID() == inspected ? mDecisionCapture : nullptr;
    // When decide returns false, the physics component keeps its previous data, acceleration
    // included.
    if (steering->decide(units, this, capture))
      physics->setData(steering->getSteeringData());
  }
}

void ComponentManager::updatePhysicsComponents(float dt)
{
  for (auto& entry : mPhysicsComponents.all())
  {
    PhysicsComponent* physics = entry.second;
    PositionComponent* position = getPositionComponent(physics->getPositionComponentID());
    // Physics whose position is gone is skipped whole, so its velocity does not advance either.
    if (position == nullptr)
      continue;
    physics->integrate(dt, position, mWorldWidth, mWorldHeight);
  }
}

void ComponentManager::clean()
{
  mPositionComponents.clear();
  mPhysicsComponents.clear();
  // Context components go too: each owns a heap ContextSteering, which would
  // otherwise outlive the manager.
  mContextComponents.clear();
  // Renewed even if the tables were empty. The id counters are not reset, so ids from before the
  // clean are not handed out again.
  mStructureStamp = nextStructureStamp();
}
