#pragma once

#include <cstdint>
#include <string>

class ComponentManager;
class UnitManager;

// The units' state as the scene runner prints it and a saved recording keeps
// it: "frame,id,x,y,facing,vx,vy", one row per unit in ascending id order,
// floats as %.9g so that they read back exactly.
extern const char* const STATE_CSV_HEADER;
std::string formatStateCsvRows(const UnitManager& units, const ComponentManager& components, std::int64_t frame);
