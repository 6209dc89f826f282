#pragma once

#include <vector>

#include "parallel/Float4.h"
#include "steering/IContextBehavior.h"

struct Concern;
class SteeringSettings;

// A point of interest this near (pixels) or nearer counts in full. Five
// pixels is well inside a unit's arrow (its pictures are 32 pixels across):
// a unit that close is on the point, and nearer ones should not count more.
constexpr float FULL_INTEREST_DISTANCE = 5.0f;

// The nearness weight of a point of interest at distance dist:
//   w = dist * k + (1 - k * FULL_INTEREST_DISTANCE),  k = 1 / (FULL_INTEREST_DISTANCE - maxDistance),
// that is 1 at FULL_INTEREST_DISTANCE and 0 at maxDistance, linear between,
// then clamped: below 0 gives 0, above 1 gives 1, a NaN stays NaN (maxDistance
// equal to FULL_INTEREST_DISTANCE makes k infinite; such a weight never wins).
// The decision kernels form it lane by lane with the same operations in the
// same order (preparePoints in DecisionKernel.inc, from k and offset).
struct InterestNearness
{
  explicit InterestNearness(float maxDistance)
      : k(1.0f / (FULL_INTEREST_DISTANCE - maxDistance)), offset(1.0f - k * FULL_INTEREST_DISTANCE)
  {
  }

  template <typename F>
  F weight(F dist) const
  {
    using namespace simd;
    const F zero = splatAs<F>(0.0f);
    const F one = splatAs<F>(1.0f);
    F w = add(mul(dist, splatAs<F>(k)), splatAs<F>(offset));
    w = select(less(w, zero), zero, w);
    return select(greater(w, one), one, w);
  }

  float k;
  float offset;
};

// The best, over the points of interest within sMaxDistance, of nearness
// times alignment: not a sum over the points.
//   nearness  = InterestNearness(maxDistance).weight(distance)
//   alignment = dot(direction, unit vector towards the point's centre)
// Negative results become 0.
float computeInterest(const Vector2D& p, const Vector2D& d, const std::vector<Concern*>& interests,
                      float maxDistance, float maxDistanceSquared);

// The interest behaviour over a world's points of interest (looked up at
// every call), within the interest range of the world it serves (its
// settings); green visualisation lines.
class InterestContextBehavior : public IContextBehavior
{
public:
  explicit InterestContextBehavior(const SteeringSettings* settings) : mSettings(settings) {}

  float evaluate(Vector2D position, Vector2D direction) const override;

  // The live program's instance (its world's), or null while its world has
  // made none.
  static InterestContextBehavior* getInstance() { return sInstance; }
  // The live program's world publishes its behaviour here (null: withdrawn).
  static void setInstance(InterestContextBehavior* instance) { sInstance = instance; }

private:
  const SteeringSettings* mSettings; // not owned

  static InterestContextBehavior* sInstance;
};
