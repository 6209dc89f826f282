#include "steering/DirectionSet.h"

#include <cmath>
#include <string>

#include "foundation/DebugLog.h"

std::vector<Vector2D> gDirections;
unsigned int gNumDirections = 0;

namespace
{
constexpr double PI = 3.14159265358979323846;

// The last out-of-range value warned about, so that the retries of the same
// bad value (every new context component retries an empty set) stay silent.
bool sHaveRejected = false;
std::int64_t sLastRejected = 0;

void warnOutOfRange(std::int64_t requested, unsigned int used)
{
  if (sHaveRejected && sLastRejected == requested)
    return;
  sHaveRejected = true;
  sLastRejected = requested;
  logWarning("Warning: NUMBER_OF_DIRECTIONS " + std::to_string(requested) + " is outside 0.." +
             std::to_string(MAX_DIRECTIONS) + ", using " + std::to_string(used) + ".");
}

void build(unsigned int count)
{
  gNumDirections = count;
  gDirections.clear();
  gDirections.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    gDirections[i] = Vector2D::fromAngle(directionAngle(i, count));
}
} // namespace

float directionAngle(unsigned int i, unsigned int count)
{
  float q = static_cast<float>(i) / static_cast<float>(count);
  q = q + q;
  return static_cast<float>(static_cast<double>(q) * PI);
}

void buildDirections(unsigned int count)
{
  if (count > MAX_DIRECTIONS)
  {
    warnOutOfRange(count, MAX_DIRECTIONS);
    build(MAX_DIRECTIONS);
    return;
  }
  sHaveRejected = false;
  build(count);
}

void buildDirectionsFromConstant(std::int32_t value)
{
  if (value < 0)
  {
    warnOutOfRange(value, 0);
    build(0);
    return;
  }
  buildDirections(static_cast<unsigned int>(value));
}
