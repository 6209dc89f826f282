#include "steering/BaseSimpleContextBehavior.h"

#include <cmath>
#include <limits>

#include "world/Concern.h"
#include "world/ConcernManager.h"
#include "steering/LineSink.h"
#include "steering/SteeringSettings.h"
#include "steering/Visualization.h"

bool rayHitsObstacle(const Vector2D& p, const Vector2D& d, const Concern& o)
{
  return rayHitsRectangle(p, d, o.mPos.x, o.mPos.y, o.mPos.x + o.mSize.x, o.mPos.y + o.mSize.y);
}

const Concern* findNearestObstacleOnRay(const Vector2D& p, const Vector2D& d,
                                        const std::vector<Concern*>& obstacles, float& closest)
{
  closest = std::numeric_limits<float>::max();
  const Concern* nearest = nullptr;
  for (const Concern* o : obstacles)
  {
    if (!rayHitsObstacle(p, d, *o))
      continue;
    const float dist = (o->mPos - p).length();
    // Strict: of two at the same distance the earlier one stays.
    if (dist < closest)
    {
      closest = dist;
      nearest = o;
    }
  }
  return nearest;
}

BaseSimpleContextBehavior::BaseSimpleContextBehavior(Falloff falloff, const ConcernManager* concerns,
                                                     float maxDistance, Color color,
                                                     const SteeringSettings* settings)
    : mFalloff(falloff), mConcernManager(concerns), mMaxDistance(maxDistance), mColor(color), mSettings(settings)
{
}

float BaseSimpleContextBehavior::evaluate(Vector2D position, Vector2D direction) const
{
  float closest = std::numeric_limits<float>::max();
  const Concern* nearest = nullptr;
  if (mConcernManager != nullptr)
    nearest = findNearestObstacleOnRay(position, direction, mConcernManager->getObstacles(), closest);

  LineSink* sink = mSettings != nullptr ? mSettings->lineSink() : nullptr;
  // With an infinite mMaxDistance a ray that hits nothing (closest is the
  // largest float) is nearer than the range too and gets its falloff; there
  // is no obstacle to draw a line to then.
  if (closest < mMaxDistance)
  {
    const float value = falloff(closest);
    if (sink != nullptr && nearest != nullptr)
      sink->addLine(obstacleHitLine(position, nearest->mPos, mColor, value));
    return value;
  }
  if (sink != nullptr)
    sink->addLine(obstacleMissLine(position, direction, mMaxDistance, mColor));
  return 0.0f;
}
