#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "config/ConstantSet.h"

// The range a tuning panel slider covers, low..high; its exact field takes any
// value the file can hold. For an int constant both ends are whole numbers.
struct SliderRange
{
  float low;
  float high;
};

// The values the program uses an int constant with, low..high: where it uses
// the constant it cuts a value outside to the nearer end (or refuses it, to
// the same effect), with one warning in the log. Without limits of its own an
// int constant takes any value the file's reader gives, the whole 32-bit
// range. Float constants have no limits: every value, NaN included, has a
// meaning (the README's table says which).
struct IntLimits
{
  std::int32_t low;
  std::int32_t high;
};
inline constexpr IntLimits ANY_INT{INT32_MIN, INT32_MAX};

// The tuning constants of ai_data.xml, once: each one's name, its kind (a
// float of the <floats> element or an int of <ints>), the member of
// ConstantSet that holds it, its slider's range and (an int's) limits.
// Everything that lists the constants (the store's sets, the scene files, the
// recordings, the runner's --set and --sweep, the scene table's ai_data.xml,
// the inspector, the tuning panel) walks this table, in its order unless a
// format says otherwise; adding a constant is a member of ConstantSet, a line
// here, and the code that uses it.
// Whether a file must give a constant. A required one missing is reported
// (and reads as 0); an optional one missing reads as 0 silently, and 0 means
// its feature is off. The text formats leave out an optional constant that
// is 0, so that they read as they did before it existed.
enum class Presence
{
  REQUIRED,
  OPTIONAL,
};

struct ConstantEntry
{
  const char* name;
  float ConstantSet::*floatMember = nullptr;        // a float constant
  std::int32_t ConstantSet::*intMember = nullptr;   // an int constant
  SliderRange slider;
  IntLimits limits = ANY_INT; // ANY_INT for a float constant
  Presence presence = Presence::REQUIRED;

  constexpr ConstantEntry(const char* constantName, float ConstantSet::*member, SliderRange sliderRange,
                          Presence given = Presence::REQUIRED)
      : name(constantName), floatMember(member), slider(sliderRange), presence(given)
  {
  }
  constexpr ConstantEntry(const char* constantName, std::int32_t ConstantSet::*member, SliderRange sliderRange,
                          IntLimits intLimits = ANY_INT, Presence given = Presence::REQUIRED)
      : name(constantName), intMember(member), slider(sliderRange), limits(intLimits), presence(given)
  {
  }

  constexpr bool isInt() const { return intMember != nullptr; }
  constexpr bool isOptional() const { return presence == Presence::OPTIONAL; }
};

inline constexpr ConstantEntry CONSTANT_TABLE[] = {
    {"DANGER_TOLERANCE", &ConstantSet::dangerTolerance, {0.0f, 1.0f}},
    {"INTEREST_MAX_DISTANCE", &ConstantSet::interestMaxDistance, {0.0f, 1200.0f}},
    {"OBSTACLE_MAX_DISTANCE", &ConstantSet::obstacleMaxDistance, {0.0f, 600.0f}},
    // Up to 1024: far beyond any useful count (the cost per unit and frame
    // grows with the count times the number of concerns), yet small enough
    // that a stray huge value cannot exhaust memory. A negative count leaves
    // the direction set empty, as 0 does. The direction set's builder
    // (steering/DirectionSet.h) cuts to these.
    {"NUMBER_OF_DIRECTIONS", &ConstantSet::numberOfDirections, {1.0f, 64.0f}, {0, 1024}},
    // Placement stops when the unit pool is full, whatever the count asks.
    {"UNITS_TO_SPAWN_ON_CLICK", &ConstantSet::unitsToSpawnOnClick, {0.0f, 50.0f}},
    // The neighbour behaviours (steering/NeighbourBehaviors.h), each off at 0.
    {"SEPARATION_DISTANCE", &ConstantSet::separationDistance, {0.0f, 100.0f}, Presence::OPTIONAL},
    {"NEIGHBOUR_DISTANCE", &ConstantSet::neighbourDistance, {0.0f, 200.0f}, Presence::OPTIONAL},
    {"ALIGNMENT_WEIGHT", &ConstantSet::alignmentWeight, {0.0f, 1.0f}, Presence::OPTIONAL},
    {"COHESION_WEIGHT", &ConstantSet::cohesionWeight, {0.0f, 1.0f}, Presence::OPTIONAL},
    // Steadier choices (steering/SteadyChoice.h), each off at 0.
    {"MAP_MEMORY", &ConstantSet::mapMemory, {0.0f, 1.0f}, Presence::OPTIONAL},
    {"SUBSLOT_STEERING", &ConstantSet::subslotSteering, {0.0f, 1.0f}, {0, 1}, Presence::OPTIONAL},
};
inline constexpr std::size_t CONSTANT_COUNT = std::size(CONSTANT_TABLE);

constexpr std::size_t countRequired()
{
  std::size_t n = 0;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    n += entry.isOptional() ? 0 : 1;
  return n;
}
// How many constants every file, scene line and recording gives.
inline constexpr std::size_t REQUIRED_CONSTANT_COUNT = countRequired();

// An entry fit for the table: its slider runs from a finite low to a greater
// finite high (a panel could not draw it otherwise); an int's limits are not
// empty, and its slider covers whole numbers within them, so that a drag never
// writes a value the program would cut.
constexpr bool isSaneConstant(const ConstantEntry& entry)
{
  const SliderRange& s = entry.slider;
  if (!(-FLT_MAX <= s.low && s.low < s.high && s.high <= FLT_MAX))
    return false;
  if (!entry.isInt())
    return entry.limits.low == ANY_INT.low && entry.limits.high == ANY_INT.high;
  // Within the limits first (compared as doubles, which hold every int
  // exactly): only then is the cast to an int defined.
  return entry.limits.low < entry.limits.high && static_cast<double>(entry.limits.low) <= s.low &&
         static_cast<double>(s.high) <= static_cast<double>(entry.limits.high) &&
         static_cast<float>(static_cast<std::int32_t>(s.low)) == s.low &&
         static_cast<float>(static_cast<std::int32_t>(s.high)) == s.high;
}

constexpr bool isSaneTable()
{
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    if (!isSaneConstant(entry))
      return false;
  return true;
}
static_assert(isSaneTable(), "every constant needs a slider range low < high (whole numbers within an int's limits)");

// The entry of a name (the whole name: a NUL in it matches nothing); null when
// no constant has it.
const ConstantEntry* findConstant(std::string_view name);
// The entry of a member of ConstantSet (the member must be in the table).
const ConstantEntry& constantOf(float ConstantSet::*member);
const ConstantEntry& constantOf(std::int32_t ConstantSet::*member);

// Whether the text formats leave entry out of a listing of c: an optional
// constant that is exactly +0 (off), so that a text is what it was before
// the constant existed.
bool isLeftOut(const ConstantEntry& entry, const ConstantSet& c);

// Every entry, the ones given first (in the order given), then the others in
// table order: for the formats that list some constants in an order of their
// own (ai_data.xml as the scene table writes it, the inspector's lines).
std::vector<const ConstantEntry*> constantsInOrder(std::initializer_list<const ConstantEntry*> first);
