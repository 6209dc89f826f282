#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "units/Component.h"
#include "foundation/MemoryPool.h"
#include "foundation/NodeArena.h"
#include "foundation/Trackable.h"
#include "units/Unit.h"
#include "world/WorldRandom.h"

class ComponentManager;
class GraphicsBuffer;
struct Sprite;

constexpr unsigned int MAX_UNITS = 5000;

// The units by id; its entries come from the unit manager's own arena.
using UnitTable = std::map<UnitID, Unit*, std::less<UnitID>, ArenaAllocator<std::pair<const UnitID, Unit*>>>;

// Owns every unit: a pool of MAX_UNITS slots, an id-ordered table and the
// counter that names the next unit. The units' components live in the
// world's ComponentManager. One thread at a time.
class UnitManager : public Trackable
{
public:
  // components: where the units' components are made (not owned; null: the
  // units get none). random: the sequence the random erase draws from (not
  // owned; null: a sequence of the manager's own, as a fresh process's).
  explicit UnitManager(ComponentManager* components, WorldRandom* random = nullptr);
  ~UnitManager();
  UnitManager(const UnitManager&) = delete;
  UnitManager& operator=(const UnitManager&) = delete;

  // Null when the unit pool is full. A component that cannot be created
  // leaves INVALID_COMPONENT_ID in the unit, which exists all the same.
  Unit* createUnit(const Sprite& sprite, const PositionData& position);
  // A unit of a restored world under its own id, with its components made
  // under theirs (INVALID_COMPONENT_ID: none of that kind) and default
  // records. Null when the pool is full or the id is taken.
  Unit* restoreUnit(UnitID id, const Sprite& sprite, ComponentID position, ComponentID physics,
                    ComponentID context);
  // The id the next unit gets (from 1); setting it puts a captured world's
  // numbering back.
  UnitID getNextUnitID() const { return mNextUnitID; }
  void setNextUnitID(UnitID id) { mNextUnitID = id; }
  // An id not in the table does nothing.
  void deleteUnit(const UnitID& id);
  void deleteAllUnits();
  // Deletes the unit at r % count in id order, r the random sequence's next
  // number; nothing (and no draw) when empty.
  void deleteRandomUnit();

  // Units whose cached position lies within radius of centre (boundary
  // included), in walking order: the subset's order, else ascending id.
  std::vector<Unit*> getUnitsInRadius(const Vector2D& centre, float radius,
                                      const std::vector<Unit*>* subset = nullptr) const;

  unsigned int getUnitCount() const { return static_cast<unsigned int>(mUnits.size()); }
  Unit* getUnit(UnitID id) const;
  const UnitTable& getUnits() const { return mUnits; }
  // Changes whenever a unit is created or deleted; never repeats.
  std::uint64_t getStructureStamp() const { return mStructureStamp; }

  // Calls visit(id, position, physics) for every unit whose position and
  // physics components both exist, in ascending id order, until visit
  // returns false.
  void forEachUnitState(const ComponentManager& components,
                        const std::function<bool(UnitID, const PositionData&, const PhysicsData&)>& visit) const;

  // Refreshes every unit's cached position from its position component.
  void update();
  // Draws every unit's sprite at its component's position and facing on
  // target (the back buffer); nothing without one.
  void draw(GraphicsBuffer* target) const;

private:
  ComponentManager* getComponentManager() const { return mpComponentManager; }
  // A unit of id in a free slot and in the table, with no components yet;
  // null when the pool is full.
  Unit* placeUnit(UnitID id, const Sprite& sprite);
  // Destroys the unit's components and the unit; the table entry is already gone.
  void destroyUnit(Unit* unit);

  NodeArena mUnitNodes; // before the table, which gives its entries back to it
  UnitTable mUnits{std::less<UnitID>(), UnitTable::allocator_type(&mUnitNodes)};
  MemoryPool mPool;
  std::uint64_t mStructureStamp;
  ComponentManager* mpComponentManager; // not owned
  WorldRandom mOwnRandom;
  WorldRandom* mpRandom; // not owned, or &mOwnRandom
  UnitID mNextUnitID = 1;
};
