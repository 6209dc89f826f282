/*
 * Each visited unit is formatted into a fixed buffer and appended to one string, in the column
 * order of the header, which the caller must write itself.
 */
#include "record/StateCsv.h"

#include <cstdio>

#include "units/ComponentManager.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "units/UnitManager.h"

const char* const STATE_CSV_HEADER = "frame,id,x,y,facing,vx,vy\n";

std::string formatStateCsvRows(const UnitManager& units, const ComponentManager& components, std::int64_t frame)
{
  std::string text;
  // Ample: two integers, five floats at up to 15 characters each and the separators stay below 120
  // characters.
  char row[256];
  units.forEachUnitState(components, [&](UnitID id, const PositionData& p, const PhysicsData& v) {
    std::snprintf(row, sizeof(row), "%lld,%u,%.9g,%.9g,%.9g,%.9g,%.9g\n", static_cast<long long>(frame),
                  static_cast<unsigned int>(id), static_cast<double>(p.pos.x), static_cast<double>(p.pos.y),
                  static_cast<double>(p.facing), static_cast<double>(v.vel.x), static_cast<double>(v.vel.y));
    text += row;
    return true;
  });
  return text;
}
