#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "config/ConstantSet.h"

// The tuning constants of ai_data.xml, once: each one's name, its kind (a
// float of the <floats> element or an int of <ints>) and the member of
// ConstantSet that holds it. Everything that lists the constants (the store's
// sets, the scene files, the recordings, the runner's --set and --sweep, the
// scene table's ai_data.xml, the inspector) walks this table, in its order
// unless a format says otherwise; adding a constant is a member of
// ConstantSet, a line here, and the code that uses it.
struct ConstantEntry
{
  const char* name;
  float ConstantSet::*floatMember = nullptr;        // a float constant
  std::int32_t ConstantSet::*intMember = nullptr;   // an int constant

  constexpr ConstantEntry(const char* constantName, float ConstantSet::*member)
      : name(constantName), floatMember(member)
  {
  }
  constexpr ConstantEntry(const char* constantName, std::int32_t ConstantSet::*member)
      : name(constantName), intMember(member)
  {
  }

  constexpr bool isInt() const { return intMember != nullptr; }
};

inline constexpr ConstantEntry CONSTANT_TABLE[] = {
    {"DANGER_TOLERANCE", &ConstantSet::dangerTolerance},
    {"INTEREST_MAX_DISTANCE", &ConstantSet::interestMaxDistance},
    {"OBSTACLE_MAX_DISTANCE", &ConstantSet::obstacleMaxDistance},
    {"NUMBER_OF_DIRECTIONS", &ConstantSet::numberOfDirections},
    {"UNITS_TO_SPAWN_ON_CLICK", &ConstantSet::unitsToSpawnOnClick},
};
inline constexpr std::size_t CONSTANT_COUNT = std::size(CONSTANT_TABLE);

// The entry of a name (the whole name: a NUL in it matches nothing); null when
// no constant has it.
const ConstantEntry* findConstant(std::string_view name);
// The entry of a member of ConstantSet (the member must be in the table).
const ConstantEntry& constantOf(float ConstantSet::*member);
const ConstantEntry& constantOf(std::int32_t ConstantSet::*member);

// Every entry, the ones given first (in the order given), then the others in
// table order: for the formats that list some constants in an order of their
// own (ai_data.xml as the scene table writes it, the inspector's lines).
std::vector<const ConstantEntry*> constantsInOrder(std::initializer_list<const ConstantEntry*> first);
