/*
 * Builds evenly spaced directions around the circle and limits the slot count to
 * 0..MAX_DIRECTIONS. Both build functions end in fill, which sets the count and the vector
 * together; a refused count is logged first, once while it keeps repeating.
 */
#include "steering/DirectionSet.h"

#include <cmath>
#include <string>

#include "foundation/DebugLog.h"

namespace
{
constexpr double PI = 3.14159265358979323846;
} // namespace

DirectionSet& DirectionSet::program()
{
  // Constructed on the first call, so the two references below bind to a finished object during
  // static initialisation.
  static DirectionSet sProgram;
  return sProgram;
}

std::vector<Vector2D>& gDirections = DirectionSet::program().mDirections;
unsigned int& gNumDirections = DirectionSet::program().mCount;

void DirectionSet::warnOutOfRange(std::int64_t requested, unsigned int used)
{
  if (mHaveRejected && mLastRejected == requested)
    return;
  mHaveRejected = true;
  mLastRejected = requested;
  logWarning("Warning: NUMBER_OF_DIRECTIONS " + std::to_string(requested) + " is outside 0.." +
             std::to_string(MAX_DIRECTIONS) + ", using " + std::to_string(used) + ".");
}

void DirectionSet::fill(unsigned int count)
{
  mCount = count;
  mDirections.clear();
  mDirections.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    mDirections[i] = Vector2D::fromAngle(directionAngle(i, count));
}

float directionAngle(unsigned int i, unsigned int count)
{
  // Slot 1 of 4 gives 0.25, then 0.5, then pi / 2. count must not be 0; fill's loop never calls it
  // then.
  float q = static_cast<float>(i) / static_cast<float>(count);
  q = q + q;
  return static_cast<float>(static_cast<double>(q) * PI);
}

void DirectionSet::build(unsigned int count)
{
  if (count > MAX_DIRECTIONS)
  {
    warnOutOfRange(count, MAX_DIRECTIONS);
    fill(MAX_DIRECTIONS);
    return;
  }
  // An accepted count forgets the refused one, so the same bad value warns again afterwards.
  mHaveRejected = false;
  fill(count);
}

void DirectionSet::buildFromConstant(std::int32_t value)
{
  if (value < 0)
  {
    warnOutOfRange(value, 0);
    // Calls fill, not build(0), which would reset the warning memory and log every retry.
    fill(0);
    return;
  }
  build(static_cast<unsigned int>(value));
}

void buildDirections(unsigned int count) { DirectionSet::program().build(count); }

void buildDirectionsFromConstant(std::int32_t value) { DirectionSet::program().buildFromConstant(value); }
