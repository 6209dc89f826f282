#include "units/ComponentManager.h"

#include "units/StructureStamp.h"

#include "steering/ContextSteering.h"
#include "app/Game.h"
#include "units/UnitManager.h"

ComponentID ComponentManager::sNextPositionID = 0;
ComponentID ComponentManager::sNextPhysicsID = 0;
ComponentID ComponentManager::sNextContextID = 0;

ComponentManager::ComponentManager(float worldWidth, float worldHeight)
    : mContextPool(MAX_COMPONENTS_PER_KIND, sizeof(ContextComponent)),
      mPositionPool(MAX_COMPONENTS_PER_KIND, sizeof(PositionComponent)),
      mPhysicsPool(MAX_COMPONENTS_PER_KIND, sizeof(PhysicsComponent)), mWorldWidth(worldWidth),
      mWorldHeight(worldHeight), mStructureStamp(nextStructureStamp())
{
}

ComponentManager::~ComponentManager() { clean(); }

ComponentID ComponentManager::createPositionComponent(const PositionData& data)
{
  if (mPositionPool.getNumAllocatedObjects() >= MAX_COMPONENTS_PER_KIND)
    return INVALID_COMPONENT_ID;
  void* slot = mPositionPool.allocateObject();
  if (slot == nullptr)
    return INVALID_COMPONENT_ID;
  ComponentID id = sNextPositionID;
  PositionData clamped = data;
  clamped.pos = clampToWorld(data.pos, mWorldWidth, mWorldHeight);
  mPositionComponents[id] = new (slot) PositionComponent(id, clamped);
  ++sNextPositionID;
  mStructureStamp = nextStructureStamp();
  return id;
}

ComponentID ComponentManager::createPhysicsComponent(const ComponentID& positionComponentID)
{
  if (mPhysicsPool.getNumAllocatedObjects() >= MAX_COMPONENTS_PER_KIND)
    return INVALID_COMPONENT_ID;
  void* slot = mPhysicsPool.allocateObject();
  if (slot == nullptr)
    return INVALID_COMPONENT_ID;
  ComponentID id = sNextPhysicsID;
  mPhysicsComponents[id] = new (slot) PhysicsComponent(id, positionComponentID);
  ++sNextPhysicsID;
  mStructureStamp = nextStructureStamp();
  return id;
}

ComponentID ComponentManager::createContextComponent(const ComponentID& physicsComponentID, UnitID unitID)
{
  if (mContextPool.getNumAllocatedObjects() >= MAX_COMPONENTS_PER_KIND)
    return INVALID_COMPONENT_ID;
  void* slot = mContextPool.allocateObject();
  if (slot == nullptr)
    return INVALID_COMPONENT_ID;
  ComponentID id = sNextContextID;
  mContextComponents[id] = new (slot) ContextComponent(id, physicsComponentID, unitID);
  ++sNextContextID;
  mStructureStamp = nextStructureStamp();
  return id;
}

void ComponentManager::destroyPositionComponent(const ComponentID& id)
{
  auto it = mPositionComponents.find(id);
  if (it == mPositionComponents.end())
    return;
  PositionComponent* component = it->second;
  mPositionComponents.erase(it);
  component->~PositionComponent();
  mPositionPool.freeObject(component);
  mStructureStamp = nextStructureStamp();
}

void ComponentManager::destroyPhysicsComponent(const ComponentID& id)
{
  auto it = mPhysicsComponents.find(id);
  if (it == mPhysicsComponents.end())
    return;
  PhysicsComponent* component = it->second;
  mPhysicsComponents.erase(it);
  component->~PhysicsComponent();
  mPhysicsPool.freeObject(component);
  mStructureStamp = nextStructureStamp();
}

void ComponentManager::destroyContextComponent(const ComponentID& id)
{
  auto it = mContextComponents.find(id);
  if (it == mContextComponents.end())
    return;
  ContextComponent* component = it->second;
  mContextComponents.erase(it);
  component->~ContextComponent();
  mContextPool.freeObject(component);
  mStructureStamp = nextStructureStamp();
}

PositionComponent* ComponentManager::getPositionComponent(ComponentID id) const
{
  auto it = mPositionComponents.find(id);
  return it == mPositionComponents.end() ? nullptr : it->second;
}

PhysicsComponent* ComponentManager::getPhysicsComponent(ComponentID id) const
{
  auto it = mPhysicsComponents.find(id);
  return it == mPhysicsComponents.end() ? nullptr : it->second;
}

ContextComponent* ComponentManager::getContextComponent(ComponentID id) const
{
  auto it = mContextComponents.find(id);
  return it == mContextComponents.end() ? nullptr : it->second;
}

void ComponentManager::updateContextComponents()
{
  updateContextComponents(gGame != nullptr ? gGame->getUnitManager() : nullptr);
}

void ComponentManager::updateContextComponents(const UnitManager* units)
{
  for (auto& entry : mContextComponents)
  {
    ContextComponent* context = entry.second;
    PhysicsComponent* physics = getPhysicsComponent(context->getPhysicsComponentID());
    if (physics == nullptr)
      continue;
    if (context->getUnitID() == INVALID_UNIT_ID)
      continue;
    ContextSteering* steering = context->getSteering();
    if (steering == nullptr)
      continue;
    if (steering->decide(units, this))
      physics->setData(steering->getSteeringData());
  }
}

void ComponentManager::updatePhysicsComponents(float dt)
{
  for (auto& entry : mPhysicsComponents)
  {
    PhysicsComponent* physics = entry.second;
    PositionComponent* position = getPositionComponent(physics->getPositionComponentID());
    if (position == nullptr)
      continue;
    physics->integrate(dt, position, mWorldWidth, mWorldHeight);
  }
}

void ComponentManager::clean()
{
  for (auto& entry : mPositionComponents)
    entry.second->~PositionComponent();
  mPositionComponents.clear();
  mPositionPool.reset();

  for (auto& entry : mPhysicsComponents)
    entry.second->~PhysicsComponent();
  mPhysicsComponents.clear();
  mPhysicsPool.reset();

  // Context components go too: each owns a heap ContextSteering, which would
  // otherwise outlive the manager.
  for (auto& entry : mContextComponents)
    entry.second->~ContextComponent();
  mContextComponents.clear();
  mContextPool.reset();
  mStructureStamp = nextStructureStamp();
}
