#pragma once

#include <cstdint>
#include <vector>

#include "config/ConstantTable.h"
#include "units/Vector2D.h"

// The largest direction set built: the upper limit of NUMBER_OF_DIRECTIONS
// in the constant table (see there why).
constexpr unsigned int directionLimit()
{
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    if (entry.intMember == &ConstantSet::numberOfDirections)
      return static_cast<unsigned int>(entry.limits.high);
  return 0;
}
constexpr unsigned int MAX_DIRECTIONS = directionLimit();
static_assert(MAX_DIRECTIONS > 0, "the table limits NUMBER_OF_DIRECTIONS");

// The directions every unit of one world looks in. Slot i points at the angle
// 2*pi*i/N: slot 0 along +x, increasing slots clockwise on screen (y grows
// downwards). Each world owns one (the live program's world uses the
// process-wide gDirections below); one thread at a time.
class DirectionSet
{
public:
  DirectionSet() = default;
  DirectionSet(const DirectionSet&) = delete;
  DirectionSet& operator=(const DirectionSet&) = delete;

  // Rebuilds the set with N slots; N above MAX_DIRECTIONS is cut to
  // MAX_DIRECTIONS with one warning in the log.
  void build(unsigned int count);
  // Builds from the integer constant NUMBER_OF_DIRECTIONS. A negative value is
  // refused (the set becomes empty and every unit brakes) and a value above
  // MAX_DIRECTIONS is cut to it; either writes one warning per distinct bad
  // value, however often the same value is rebuilt.
  void buildFromConstant(std::int32_t value);

  const Vector2D* data() const { return mDirections.data(); }
  unsigned int count() const { return mCount; }
  bool empty() const { return mDirections.empty(); }
  const Vector2D& operator[](unsigned int i) const { return mDirections[i]; }

  // The live program's set; gDirections and gNumDirections name its parts.
  static DirectionSet& program();

  std::vector<Vector2D> mDirections;
  // Always equals mDirections.size() after a build; the maps use this count.
  unsigned int mCount = 0;

private:
  void fill(unsigned int count);
  void warnOutOfRange(std::int64_t requested, unsigned int used);

  // The last out-of-range value warned about, so that the retries of the same
  // bad value (every new context component retries an empty set) stay silent.
  bool mHaveRejected = false;
  std::int64_t mLastRejected = 0;
};

// The live program's direction set, shared by every unit of its world.
extern std::vector<Vector2D>& gDirections;
extern unsigned int& gNumDirections;

// The live program's set rebuilt (DirectionSet::build and buildFromConstant).
void buildDirections(unsigned int count);
void buildDirectionsFromConstant(std::int32_t value);

// Angle of slot i of N in radians, formed in single precision as the steering
// code has always done it: q = i/N, q = q + q, then q * pi in double, rounded.
float directionAngle(unsigned int i, unsigned int count);
