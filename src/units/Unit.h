#pragma once

#include <cstdint>

#include "units/Component.h"
#include "graphics/Sprite.h"

// Ids start at 1 and come from one process-wide counter; never reused.
using UnitID = std::uint32_t;
constexpr UnitID INVALID_UNIT_ID = 0xFFFFFFFFu;

// One steered agent. Its motion lives in its components; the unit keeps their
// ids, its own copy of its sprite and the position cached by update().
class Unit : public Trackable
{
public:
  using UpdateHook = void (*)(Unit&);

  Unit(UnitID id, const Sprite& sprite);
  virtual ~Unit() = default;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  UnitID getID() const { return mID; }
  ComponentID getPhysicsComponentID() const { return mPhysicsComponentID; }
  ComponentID getPositionComponentID() const { return mPositionComponentID; }
  ComponentID getContextComponentID() const { return mContextComponentID; }
  const Sprite& getSprite() const { return mSprite; }
  // The position cached at the last update(); (0, 0) before the first.
  const Vector2D& getPosition() const { return mPositionData.pos; }
  const PositionData& getPositionData() const { return mPositionData; }
  // The per-frame refresh: the cache takes the position component's data.
  void cachePositionData(const PositionData& data) { mPositionData = data; }
  void runUpdateHook() { mUpdateHook(*this); }

private:
  friend class UnitManager;

  UnitID mID;
  ComponentID mPhysicsComponentID;
  ComponentID mPositionComponentID;
  ComponentID mContextComponentID;
  Sprite mSprite;
  PositionData mPositionData;
  UpdateHook mUpdateHook;
};
