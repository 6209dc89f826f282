#pragma once

#include <vector>

#include "steering/IContextBehavior.h"

struct Concern;

// The best, over the points of interest within sMaxDistance, of nearness
// times alignment: not a sum over the points.
//   nearness  = 1 at 5 pixels or closer, falling linearly to 0 at sMaxDistance
//   alignment = dot(direction, unit vector towards the point's centre)
// Negative results become 0.
float computeInterest(const Vector2D& p, const Vector2D& d, const std::vector<Concern*>& interests,
                      float maxDistance, float maxDistanceSquared);

// The shared interest behaviour over the game's points of interest (looked
// up at every call); green visualisation lines.
class InterestContextBehavior : public IContextBehavior
{
public:
  float evaluate(Vector2D position, Vector2D direction) const override;

  // The shared instance, created on first call (which also loads
  // sMaxDistance from INTEREST_MAX_DISTANCE); null only if the heap refused.
  static InterestContextBehavior* getInstance();
  static InterestContextBehavior* getExistingInstance() { return sInstance; }
  static void destroyInstance();

  // sMaxDistance := INTEREST_MAX_DISTANCE, sMaxDistanceSquared := its square.
  static void reloadMaxDistance();
  static void setMaxDistance(float maxDistance);

  static float sMaxDistance;        // pixels
  static float sMaxDistanceSquared; // sMaxDistance * sMaxDistance

private:
  static InterestContextBehavior* sInstance;
};
