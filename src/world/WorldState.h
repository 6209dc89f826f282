#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/ConstantSet.h"
#include "units/Component.h"
#include "units/Unit.h"
#include "world/WorldRandom.h"

// The whole simulated state of a World as plain records (no pointers), so
// that a capture is a copy and a restore is a copy back: every unit with its
// components' ids and records, the concerns in placement order, the id
// counters that name the next unit and components, how far the random
// sequence has been drawn, the constants in force and what the steering was
// last given of them. A World restored from it and stepped gives, bit for
// bit, what the world it was taken from gives.
//
// Size: 60 bytes a unit (5000 units: about 293 KiB) plus 12 a concern.
struct WorldState
{
  // The physics fields a unit's steering never writes; most units share one
  // set, so each unit names its set in a small table.
  struct PhysicsLimits
  {
    float rotVel = 0.0f;
    float rotAcc = 0.0f;
    float maxSpeed = 0.0f;
    float maxAcc = 0.0f;
    float maxRotVel = 0.0f;
    float maxRotAcc = 0.0f;
  };
  // A unit and its three components (INVALID_COMPONENT_ID: the unit has no
  // such component, its pool was full). The physics component moves the
  // unit's position component and the context component steers the unit, as
  // every unit the world makes.
  struct UnitRecord
  {
    UnitID id = INVALID_UNIT_ID;
    ComponentID position = INVALID_COMPONENT_ID;
    ComponentID physics = INVALID_COMPONENT_ID;
    ComponentID context = INVALID_COMPONENT_ID;
    PositionData cached;   // what the unit cached at its last update
    PositionData current;  // the position component's record
    Vector2D vel;          // the physics component's record ...
    Vector2D acc;
    std::uint32_t limits = 0; // ... and its index into physicsLimits
  };
  struct ConcernRecord
  {
    Vector2D pos;
    std::int32_t type = 0; // OBSTACLE or INTEREST
  };

  std::vector<UnitRecord> units; // ascending id
  std::vector<PhysicsLimits> physicsLimits;
  std::vector<ConcernRecord> concerns; // placement order
  UnitID nextUnitID = 1;
  ComponentID nextPositionID = 0;
  ComponentID nextPhysicsID = 0;
  ComponentID nextContextID = 0;
  std::uint64_t randomDraws = 0; // draws of the world's random sequence so far
  WorldRandom random;             // the sequence itself, where it stands

  // The constants in force, and whether a CONSTANTS command had set them.
  bool haveConstants = false;
  ConstantSet constants;
  // What the steering holds: the behaviours' ranges (each absent until its
  // behaviour is first made) and the direction count.
  bool haveObstacleRange = false;
  float obstacleRange = 0.0f;
  bool haveInterestRange = false;
  float interestRange = 0.0f;
  std::uint32_t directionCount = 0;

  // With the map memory on, what the units remember: the units that
  // remember maps of directionCount slots (ascending id), and their maps,
  // 2 * directionCount values each (danger, then interest), in that order.
  // Any other unit remembers nothing.
  std::vector<UnitID> rememberingUnits;
  std::vector<float> memory;

  // Bytes held by the capture, for reports.
  std::size_t bytes() const
  {
    return sizeof(WorldState) + units.capacity() * sizeof(UnitRecord) +
           physicsLimits.capacity() * sizeof(PhysicsLimits) + concerns.capacity() * sizeof(ConcernRecord) +
           rememberingUnits.capacity() * sizeof(UnitID) + memory.capacity() * sizeof(float);
  }
};

static_assert(sizeof(WorldState::UnitRecord) == 60, "a unit's record is 60 bytes");
