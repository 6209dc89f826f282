#pragma once

#include <cstdint>
#include <map>

#include "units/Component.h"
#include "units/ComponentTable.h"
#include "units/ContextComponent.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "foundation/Trackable.h"
#include "units/Unit.h"

class UnitManager;
class SteeringSettings;
struct DecisionCapture;

// Owns every component of every unit: one pool of MAX_COMPONENTS_PER_KIND
// slots and one id-ordered table per kind, with the counters that name the
// next component of each kind. One thread at a time.
class ComponentManager : public Trackable
{
public:
  // Positions are kept inside [0,worldWidth] x [0,worldHeight] (the display).
  // settings: the world's steering, which every context component steers by
  // (not owned; null: context components get no steering).
  ComponentManager(float worldWidth, float worldHeight, SteeringSettings* settings = nullptr);
  ~ComponentManager();
  ComponentManager(const ComponentManager&) = delete;
  ComponentManager& operator=(const ComponentManager&) = delete;

  // Each returns INVALID_COMPONENT_ID when its pool is full.
  ComponentID createPositionComponent(const PositionData& data);
  ComponentID createPhysicsComponent(const ComponentID& positionComponentID);
  ComponentID createContextComponent(const ComponentID& physicsComponentID, UnitID unitID);

  // The same under given ids, for a restored world; INVALID_COMPONENT_ID
  // when the pool is full or the id is taken. The position is not clamped:
  // it was when first made.
  ComponentID restorePositionComponent(ComponentID id, const PositionData& data);
  ComponentID restorePhysicsComponent(ComponentID id, const ComponentID& positionComponentID);
  ComponentID restoreContextComponent(ComponentID id, const ComponentID& physicsComponentID, UnitID unitID);
  // The ids the next components of each kind get (this manager's counters,
  // from 0); setting them puts a captured world's numbering back.
  void getNextIDs(ComponentID& position, ComponentID& physics, ComponentID& context) const;
  void setNextIDs(ComponentID position, ComponentID physics, ComponentID context);

  // An id not in the table does nothing.
  void destroyPositionComponent(const ComponentID& id);
  void destroyPhysicsComponent(const ComponentID& id);
  // Frees the slot and the ContextSteering, so that the 5000 context slots
  // are shared by the living units, not used up by every unit ever made.
  void destroyContextComponent(const ComponentID& id);

  PositionComponent* getPositionComponent(ComponentID id) const;
  PhysicsComponent* getPhysicsComponent(ComponentID id) const;
  ContextComponent* getContextComponent(ComponentID id) const;

  // The physics component a context component's decision is stored into, or
  // null when the component takes no part in the decisions: it has no
  // physics component, no unit or no steering.
  PhysicsComponent* getDecisionTarget(const ContextComponent& context) const;

  // Every unit decides its acceleration (ascending context id); units: the
  // world's unit manager.
  void updateContextComponents(const UnitManager* units);
  // Every unit moves by dt seconds (ascending physics id).
  void updatePhysicsComponents(float dt);

  // Where the decisions of one unit (capture->unitID) are recorded by every
  // steering step; null records nothing. Not owned.
  void setDecisionCapture(DecisionCapture* capture) { mDecisionCapture = capture; }
  DecisionCapture* getDecisionCapture() const { return mDecisionCapture; }

  // Destroys every component of all three kinds and frees all slots.
  void clean();

  // Changes whenever a component of any kind is created or destroyed; never
  // repeats, not even across managers, so callers may cache lookups under it.
  std::uint64_t getStructureStamp() const { return mStructureStamp; }

  float getWorldWidth() const { return mWorldWidth; }
  float getWorldHeight() const { return mWorldHeight; }

  const ComponentTable<ContextComponent>::Map& getContextComponents() const { return mContextComponents.all(); }
  const ComponentTable<PositionComponent>::Map& getPositionComponents() const { return mPositionComponents.all(); }
  const ComponentTable<PhysicsComponent>::Map& getPhysicsComponents() const { return mPhysicsComponents.all(); }

  unsigned int getNumAllocatedContextComponents() const { return mContextComponents.getNumAllocated(); }
  unsigned int getNumAllocatedPositionComponents() const { return mPositionComponents.getNumAllocated(); }
  unsigned int getNumAllocatedPhysicsComponents() const { return mPhysicsComponents.getNumAllocated(); }

private:
  // A new stamp when id names a component that was just created.
  ComponentID stamped(ComponentID id);

  // Before the tables, which count with them.
  ComponentID mNextPositionID = 0;
  ComponentID mNextPhysicsID = 0;
  ComponentID mNextContextID = 0;
  ComponentTable<ContextComponent> mContextComponents;
  ComponentTable<PositionComponent> mPositionComponents;
  ComponentTable<PhysicsComponent> mPhysicsComponents;
  float mWorldWidth;
  float mWorldHeight;
  std::uint64_t mStructureStamp;
  DecisionCapture* mDecisionCapture = nullptr;
  SteeringSettings* mSettings;
};
