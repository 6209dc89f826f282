#pragma once

#include <cmath>

#include <vector>

#include "graphics/Color.h"
#include "steering/IContextBehavior.h"

class ConcernManager;
struct Concern;
class SteeringSettings;

// The ray test of a danger behaviour: from p along the unit direction d, the
// nearest obstacle whose left or right side the ray crosses (a vertical ray:
// that heads towards the obstacle's top edge line while inside its x range).
// Distances are measured to the obstacle's corner, not to the crossing point.
// Returns null when nothing is hit; closest then stays the largest float.
const Concern* findNearestObstacleOnRay(const Vector2D& p, const Vector2D& d,
                                        const std::vector<Concern*>& obstacles, float& closest);

// Whether the ray from p along d hits obstacle o (the test above, one obstacle).
bool rayHitsObstacle(const Vector2D& p, const Vector2D& d, const Concern& o);

// The same test on a rectangle given by its corner (x, y) and the sums
// right = x + width, bottom = y + height.
inline bool rayHitsRectangle(const Vector2D& p, const Vector2D& d, float x, float y, float right, float bottom)
{
  if (d.x == 0.0f)
  {
    // Vertical ray. For a unit direction the second test holds exactly when
    // y - p.y is non-zero with the sign of d.y.
    const float rel = y - p.y;
    return x < p.x && p.x < right && std::fabs(rel + d.y) > std::fabs(rel - d.y);
  }
  // Only the left and right sides are tested, the right one first.
  const float tLeft = (x - p.x) / d.x;
  const float tRight = (right - p.x) / d.x;
  if (tRight > 0.0f)
  {
    const float yRight = d.y * tRight + p.y;
    if (y < yRight && yRight < bottom)
      return true;
  }
  if (tLeft > 0.0f)
  {
    const float yLeft = d.y * tLeft + p.y;
    if (y < yLeft && yLeft < bottom)
      return true;
  }
  return false;
}

// A danger behaviour over the obstacles of one ConcernManager: the falloff
// of the distance to the nearest obstacle on the ray, 0 when there is none
// closer than mMaxDistance. (With an infinite mMaxDistance, a ray that hits
// nothing gets the falloff of the largest float.) Its debug lines go where
// the settings of the world it serves say (none without settings).
class BaseSimpleContextBehavior : public IContextBehavior
{
public:
  using Falloff = float (*)(float distance);

  BaseSimpleContextBehavior(Falloff falloff, const ConcernManager* concerns, float maxDistance, Color color,
                            const SteeringSettings* settings = nullptr);

  float evaluate(Vector2D position, Vector2D direction) const override;

  float getMaxDistance() const { return mMaxDistance; }
  void setMaxDistance(float maxDistance) { mMaxDistance = maxDistance; }
  const ConcernManager* getConcernManager() const { return mConcernManager; }
  Color getColor() const { return mColor; }

protected:
  // mFalloff of the distance; a behaviour whose falloff reads its world's
  // constants says so here.
  virtual float falloff(float distance) const { return mFalloff != nullptr ? mFalloff(distance) : 0.0f; }

  Falloff mFalloff;
  const ConcernManager* mConcernManager; // not owned; may be null (no obstacles)
  float mMaxDistance;                    // hits at this distance or farther count as none
  Color mColor;                          // colour of the visualisation lines
  const SteeringSettings* mSettings;     // not owned; may be null (no lines)
};
