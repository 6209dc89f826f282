/*
 * Keeps the units in pool slots and in an id-ordered table, and has their components made and
 * destroyed by the ComponentManager. Creating and restoring both go through placeUnit, which takes
 * the slot, adds the table entry and renews the stamp; the callers then attach the components,
 * position first. update() copies component positions into the units. getUnitsInRadius reads those
 * copies while draw and forEachUnitState read the components, so a radius query is as old as the
 * last update().
 */
#include "units/UnitManager.h"

#include "units/StructureStamp.h"

#include <cstdlib>

#include "units/ComponentManager.h"
#include "graphics/GraphicsSystem.h"

// The stamp is drawn before any unit exists, so that a lookup cached for another manager can't
// match this one while it is still empty.
UnitManager::UnitManager(ComponentManager* components, WorldRandom* random)
    : mPool(MAX_UNITS, sizeof(Unit)), mStructureStamp(nextStructureStamp()), mpComponentManager(components),
      mpRandom(random != nullptr ? random : &mOwnRandom)
{
}

UnitManager::~UnitManager()
{
  // destroyUnit never looks at the table, so the entries can stay during the walk; erasing one
  // here would invalidate the iterator. The ComponentManager must still exist at this point, as
  // the components are destroyed through it.
  for (auto& entry : mUnits)
    destroyUnit(entry.second);
  mUnits.clear();
}

Unit* UnitManager::placeUnit(UnitID id, const Sprite& sprite)
{
  // A refusal here leaves the table, the stamp and the id counter as they were.
  if (mPool.getNumAllocatedObjects() >= MAX_UNITS)
    return nullptr;
  void* slot = mPool.allocateObject();
  if (slot == nullptr)
    return nullptr;
  Unit* unit = new (slot) Unit(id, sprite);
  // Ids mostly come in ascending order (new units, a restore's walk): the
  // end is then the place, found without a search.
  mUnits.emplace_hint(mUnits.end(), id, unit);
  mStructureStamp = nextStructureStamp();
  return unit;
}

Unit* UnitManager::createUnit(const Sprite& sprite, const PositionData& position)
{
  Unit* unit = placeUnit(mNextUnitID, sprite);
  if (unit == nullptr)
    return nullptr;
  // The counter moves on only once a unit has been placed, so a refused creation uses up no id.
  ++mNextUnitID;
  ComponentManager* components = getComponentManager();
  if (components != nullptr)
  {
    // The order is fixed: the physics component is given the position component's id, and the
    // context component the physics component's.
    unit->mPositionComponentID = components->createPositionComponent(position);
    unit->mPhysicsComponentID = components->createPhysicsComponent(unit->mPositionComponentID);
    unit->mContextComponentID = components->createContextComponent(unit->mPhysicsComponentID, unit->mID);
  }
  return unit;
}

// The id is compared with the largest one in the table before any search: with units 3 and 7
// present, 9 is accepted at once while 5 is looked up first. mNextUnitID is not touched, so the
// caller has to set it separately.
Unit* UnitManager::restoreUnit(UnitID id, const Sprite& sprite, ComponentID position, ComponentID physics,
                               ComponentID context)
{
  // Past the last id (a restore's walk in ascending order) it is free.
  if (id == INVALID_UNIT_ID || (!mUnits.empty() && id <= mUnits.rbegin()->first && mUnits.count(id) != 0))
    return nullptr;
  Unit* unit = placeUnit(id, sprite);
  ComponentManager* components = getComponentManager();
  if (unit != nullptr && components != nullptr)
  {
    // A skipped kind leaves INVALID_COMPONENT_ID in the unit, and the next component is then given
    // that as its link.
    if (position != INVALID_COMPONENT_ID)
      unit->mPositionComponentID = components->restorePositionComponent(position, PositionData());
    if (physics != INVALID_COMPONENT_ID)
      unit->mPhysicsComponentID = components->restorePhysicsComponent(physics, unit->mPositionComponentID);
    if (context != INVALID_COMPONENT_ID)
      unit->mContextComponentID = components->restoreContextComponent(context, unit->mPhysicsComponentID, id);
  }
  return unit;
}

void UnitManager::destroyUnit(Unit* unit)
{
  ComponentManager* components = getComponentManager();
  if (components != nullptr)
  {
    components->destroyPhysicsComponent(unit->mPhysicsComponentID);
    components->destroyPositionComponent(unit->mPositionComponentID);
    components->destroyContextComponent(unit->mContextComponentID);
  }
  // The unit was built with placement new, so its destructor is called by hand before the slot
  // goes back to the pool. Its component ids have to be read before this.
  unit->~Unit();
  mPool.freeObject(unit);
}

void UnitManager::deleteUnit(const UnitID& id)
{
  auto it = mUnits.find(id);
  if (it == mUnits.end())
    return;
  // The pointer is copied out first and id is not read after the erase: deleteAllUnits and
  // deleteRandomUnit pass the key stored in this very entry, which the erase destroys.
  Unit* unit = it->second;
  mUnits.erase(it);
  mStructureStamp = nextStructureStamp();
  destroyUnit(unit);
}

void UnitManager::deleteAllUnits()
{
  while (!mUnits.empty())
    deleteUnit(mUnits.begin()->first);
}

void UnitManager::deleteRandomUnit()
{
  if (mUnits.empty())
    return;
  // With 5 units and a draw of 12, r is 2 and the unit with the third-lowest id goes. The unsigned
  // casts keep the remainder between 0 and the count less one.
  unsigned int r = static_cast<unsigned int>(mpRandom->next()) % static_cast<unsigned int>(mUnits.size());
  auto it = mUnits.begin();
  std::advance(it, r);
  deleteUnit(it->first);
}

std::vector<Unit*> UnitManager::getUnitsInRadius(const Vector2D& centre, float radius,
                                                 const std::vector<Unit*>* subset) const
{
  std::vector<Unit*> result;
  result.reserve(static_cast<std::size_t>(static_cast<float>(mUnits.size()) * 0.5f));
  // Squared distances are compared, which saves a root per unit: with radius 5, an offset of (3,
  // 4) gives 25 <= 25 and is included.
  float r2 = radius * radius;
  auto consider = [&](Unit* unit) {
    const Vector2D& p = unit->getPosition();
    float dx = centre.x - p.x;
    float dy = centre.y - p.y;
    if (dx * dx + dy * dy <= r2)
      result.push_back(unit);
  };
  if (subset != nullptr)
  {
    for (Unit* unit : *subset)
      if (unit != nullptr)
        consider(unit);
  }
  else
  {
    for (const auto& entry : mUnits)
      consider(entry.second);
  }
  return result;
}

Unit* UnitManager::getUnit(UnitID id) const
{
  auto it = mUnits.find(id);
  return it == mUnits.end() ? nullptr : it->second;
}

void UnitManager::update()
{
  ComponentManager* components = getComponentManager();
  for (auto& entry : mUnits)
  {
    // The hook runs after the copy and so sees this frame's position. A unit without a position
    // component keeps its old cache and still runs its hook. A hook must not delete its own unit,
    // since the loop's iterator stands on that entry.
    Unit* unit = entry.second;
    if (components != nullptr)
    {
      PositionComponent* position = components->getPositionComponent(unit->mPositionComponentID);
      if (position != nullptr)
        unit->mPositionData = position->getData();
    }
    unit->runUpdateHook();
  }
}

void UnitManager::forEachUnitState(
    const ComponentManager& components,
    const std::function<bool(UnitID, const PositionData&, const PhysicsData&)>& visit) const
{
  for (const auto& entry : mUnits)
  {
    const Unit* unit = entry.second;
    const PositionComponent* position = components.getPositionComponent(unit->getPositionComponentID());
    const PhysicsComponent* physics = components.getPhysicsComponent(unit->getPhysicsComponentID());
    if (position == nullptr || physics == nullptr)
      continue;
    if (!visit(entry.first, position->getData(), physics->getData()))
      return;
  }
}

void UnitManager::draw(GraphicsBuffer* target) const
{
  ComponentManager* components = getComponentManager();
  if (target == nullptr || components == nullptr)
    return;
  // All units share one picture: held drawing lets Allegro batch them.
  GraphicsSystem::holdDrawing(true);
  for (const auto& entry : mUnits)
  {
    const Unit* unit = entry.second;
    if (unit->mSprite.getBuffer() == nullptr)
      continue;
    const PositionComponent* position = components->getPositionComponent(unit->mPositionComponentID);
    if (position == nullptr)
      continue;
    GraphicsSystem::draw(target, unit->mSprite, position->getPosition().x, position->getPosition().y,
                         position->getFacing());
  }
  // The skips inside the loop only continue and the early return comes before the hold, so each
  // hold is matched by this release.
  GraphicsSystem::holdDrawing(false);
}
