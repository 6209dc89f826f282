#include "steering/SteadyChoice.h"

#include <cmath>

SteadyChoice SteadyChoice::of(const ConstantSet& constants)
{
  SteadyChoice steady;
  const float m = constants.mapMemory;
  if (m > 0.0f)
  {
    steady.memory = m > 1.0f ? 1.0f : m;
    steady.fresh = 1.0f - steady.memory;
  }
  steady.subslot = constants.subslotSteering > 0;
  return steady;
}

Vector2D refinedDirection(const float* interest, const Vector2D* directions, unsigned int count, unsigned int best,
                          bool prevOpen, bool nextOpen)
{
  if (count < 3)
    return directions[best];
  const auto [prev, next] = slotNeighbours(best, count);
  const float a = interest[prev];
  const float b = interest[best];
  const float c = interest[next];
  // The chosen slot holds the largest interest, so the parabola opens
  // downwards (bend < 0) unless the three are equal.
  const float bend = (a - b) + (c - b);
  if (!(bend < 0.0f))
    return directions[best];
  float t = (a - c) / (bend + bend);
  // Within half a slot (rounding could carry it a hair beyond).
  t = t > 0.5f ? 0.5f : (t < -0.5f ? -0.5f : t);
  const bool towardsNext = t > 0.0f;
  const float s = towardsNext ? t : -t;
  if (!(s > 0.0f) || !(towardsNext ? nextOpen : prevOpen))
    return directions[best];
  const Vector2D& side = directions[towardsNext ? next : prev];
  Vector2D d = directions[best] * (1.0f - s) + side * s;
  d.normalize();
  return d;
}
