#pragma once

#include <cstdint>

#include "config/ConstantSet.h"
#include "units/Vector2D.h"

// One change to the world, as a value. World::apply is the only place that
// performs one: the live program's messages, the scene runner and the replay
// of a recording build commands and hand them there, and a recorder listening
// at that door sees every change once, in the order it happened.
struct WorldCommand
{
  enum Kind : std::uint8_t
  {
    PLACE_OBSTACLE,        // pos: the top-left corner
    PLACE_INTEREST,        // pos: the top-left corner
    PLACE_UNITS,           // pos; count, or SPAWN_COUNT_FROM_CONSTANT
    ERASE,                 // pos; mode: a DeleteMode
    RESET,                 // every unit and concern goes
    DELETE_UNITS_RANDOMLY, // count: the world's random draws before it, or DRAWS_AS_THEY_STAND
    CONSTANTS,             // constants: the five values, taking effect from here on
    REFRESH,               // the constants in force pushed into the steering
    STEP                   // dt: one world update of dt seconds
  };

  // PLACE_UNITS: read UNITS_TO_SPAWN_ON_CLICK anew before each unit, as a
  // click does (a reload in between takes effect at once).
  static constexpr std::int64_t SPAWN_COUNT_FROM_CONSTANT = -1;
  // DELETE_UNITS_RANDOMLY: draw from the random sequence where it stands (a
  // live press); a count >= 0 first catches up to that many draws (a replay
  // of a session that drew elsewhere).
  static constexpr std::int64_t DRAWS_AS_THEY_STAND = -1;

  Kind kind = RESET;
  Vector2D pos;
  std::int64_t count = 0;
  std::int32_t mode = 0;
  float dt = 0.0f;
  ConstantSet constants;

  static WorldCommand placeObstacle(const Vector2D& at) { return positioned(PLACE_OBSTACLE, at); }
  static WorldCommand placeInterest(const Vector2D& at) { return positioned(PLACE_INTEREST, at); }
  static WorldCommand placeUnits(const Vector2D& at, std::int64_t units)
  {
    WorldCommand c = positioned(PLACE_UNITS, at);
    c.count = units;
    return c;
  }
  static WorldCommand erase(const Vector2D& at, std::int32_t deleteMode)
  {
    WorldCommand c = positioned(ERASE, at);
    c.mode = deleteMode;
    return c;
  }
  static WorldCommand reset() { return of(RESET); }
  static WorldCommand deleteUnitsRandomly(std::int64_t drawsBefore)
  {
    WorldCommand c = of(DELETE_UNITS_RANDOMLY);
    c.count = drawsBefore;
    return c;
  }
  static WorldCommand takeConstants(const ConstantSet& values)
  {
    WorldCommand c = of(CONSTANTS);
    c.constants = values;
    return c;
  }
  static WorldCommand refresh() { return of(REFRESH); }
  static WorldCommand step(float seconds)
  {
    WorldCommand c = of(STEP);
    c.dt = seconds;
    return c;
  }

private:
  static WorldCommand of(Kind k)
  {
    WorldCommand c;
    c.kind = k;
    return c;
  }
  static WorldCommand positioned(Kind k, const Vector2D& at)
  {
    WorldCommand c = of(k);
    c.pos = at;
    return c;
  }
};

// Told of every command the world applied, with what it did filled in: the
// units a PLACE_UNITS made (count), the draws before a DELETE_UNITS_RANDOMLY
// (count). Applying the told command to a world in the same state gives the
// same world: that is what a recording keeps.
class WorldListener
{
public:
  virtual ~WorldListener() = default;
  virtual void onCommand(const WorldCommand& applied) = 0;
};
