#pragma once

#include <vector>

#include "Color.h"
#include "IContextBehavior.h"

class ConcernManager;
struct Concern;

// The ray test of a danger behaviour: from p along the unit direction d, the
// nearest obstacle whose left or right side the ray crosses (a vertical ray:
// that heads towards the obstacle's top edge line while inside its x range).
// Distances are measured to the obstacle's corner, not to the crossing point.
// Returns null when nothing is hit; closest then stays the largest float.
const Concern* findNearestObstacleOnRay(const Vector2D& p, const Vector2D& d,
                                        const std::vector<Concern*>& obstacles, float& closest);

// Whether the ray from p along d hits obstacle o (the test above, one obstacle).
bool rayHitsObstacle(const Vector2D& p, const Vector2D& d, const Concern& o);

// A danger behaviour over the obstacles of one ConcernManager: the falloff
// of the distance to the nearest obstacle on the ray, 0 when there is none
// closer than mMaxDistance.
class BaseSimpleContextBehavior : public IContextBehavior
{
public:
  using Falloff = float (*)(float distance);

  BaseSimpleContextBehavior(Falloff falloff, const ConcernManager* concerns, float maxDistance, Color color);

  float evaluate(Vector2D position, Vector2D direction) const override;

  float getMaxDistance() const { return mMaxDistance; }
  void setMaxDistance(float maxDistance) { mMaxDistance = maxDistance; }
  const ConcernManager* getConcernManager() const { return mConcernManager; }
  Color getColor() const { return mColor; }

protected:
  Falloff mFalloff;
  const ConcernManager* mConcernManager; // not owned; may be null (no obstacles)
  float mMaxDistance;                    // hits at this distance or farther count as none
  Color mColor;                          // colour of the visualisation lines
};
