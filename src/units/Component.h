#pragma once

#include <cstdint>

#include "foundation/Trackable.h"
#include "units/Vector2D.h"

// Ids come from one process-wide counter per component kind; they are never
// reused, so a stale id simply finds nothing.
using ComponentID = std::uint32_t;
constexpr ComponentID INVALID_COMPONENT_ID = 0xFFFFFFFFu;
// Capacity of each kind's pool.
constexpr unsigned int MAX_COMPONENTS_PER_KIND = 5000;

struct PositionData
{
  Vector2D pos;        // pixels; the unit's sprite is drawn here
  float facing = 0.0f; // radians; 0 faces +x, pi/2 faces down the screen
};

// Ten floats, copied as a whole; the member defaults are DEFAULT_PHYSICS_DATA.
// maxAcc doubles as the steering gain.
struct PhysicsData
{
  Vector2D vel;          // pixels per second
  Vector2D acc;          // pixels per second squared
  float rotVel = 0.0f;   // radians per second
  float rotAcc = 0.0f;   // radians per second squared
  float maxSpeed = 220.0f; // bound of |vel|
  float maxAcc = 400.0f;   // bound of |acc|
  float maxRotVel = 2.5f;
  float maxRotAcc = 25.0f;
};
static_assert(sizeof(PhysicsData) == 40, "PhysicsData is ten floats");

extern const PhysicsData DEFAULT_PHYSICS_DATA;

// Components live in the ComponentManager's pool slots, built in place and
// destroyed by an explicit destructor call.
class Component : public Trackable
{
public:
  explicit Component(ComponentID id) : mID(id) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  ComponentID getID() const { return mID; }

protected:
  ComponentID mID;
};
