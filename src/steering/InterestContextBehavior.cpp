#include "steering/InterestContextBehavior.h"

#include "graphics/Color.h"
#include "world/Concern.h"
#include "world/ConcernManager.h"
#include "steering/LineSink.h"
#include "steering/SteeringSettings.h"
#include "steering/Visualization.h"

InterestContextBehavior* InterestContextBehavior::sInstance = nullptr;

float computeInterest(const Vector2D& p, const Vector2D& d, const std::vector<Concern*>& interests,
                      float maxDistance, float maxDistanceSquared)
{
  // Below any weight times alignment (at least -1), so the first point in
  // range always replaces it.
  float best = -5000.0f;
  const InterestNearness nearness(maxDistance);
  for (const Concern* c : interests)
  {
    const Vector2D q = c->getCenter();
    const float dy = p.y - q.y;
    const float dx = p.x - q.x;
    // A point exactly at the maximum distance is in range.
    if (dy * dy + dx * dx > maxDistanceSquared)
      continue;
    const Vector2D toPoint = q - p;
    const Vector2D n = toPoint.normalized();
    const float alignment = n.y * d.y + n.x * d.x;
    const float w = nearness.weight(toPoint.length());
    // A NaN weight never wins this comparison.
    const float candidate = w * alignment;
    if (candidate > best)
      best = candidate;
  }
  return best > 0.0f ? best : 0.0f;
}

float InterestContextBehavior::evaluate(Vector2D position, Vector2D direction) const
{
  float result = 0.0f;
  if (const ConcernManager* concerns = mSettings->concerns())
    result = computeInterest(position, direction, concerns->getInterests(), mSettings->interestRange(),
                             mSettings->interestRangeSquared());

  if (LineSink* sink = mSettings->lineSink())
    sink->addLine(interestLine(position, direction, result));
  return result;
}
