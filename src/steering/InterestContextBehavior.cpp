#include "steering/InterestContextBehavior.h"

#include "graphics/Color.h"
#include "world/Concern.h"
#include "world/ConcernManager.h"
#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "steering/LineSink.h"
#include "steering/Visualization.h"

InterestContextBehavior* InterestContextBehavior::sInstance = nullptr;
float InterestContextBehavior::sMaxDistance = 0.0f;
float InterestContextBehavior::sMaxDistanceSquared = 0.0f;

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
  ConcernManager* concerns = gGame != nullptr ? gGame->getConcernManager() : nullptr;
  if (concerns != nullptr)
    result = computeInterest(position, direction, concerns->getInterests(), sMaxDistance, sMaxDistanceSquared);

  if (LineSink* sink = getActiveLineSink())
    sink->addLine(interestLine(position, direction, result));
  return result;
}

InterestContextBehavior* InterestContextBehavior::getInstance()
{
  if (sInstance == nullptr)
  {
    sInstance = new InterestContextBehavior();
    if (sInstance != nullptr)
      reloadMaxDistance();
  }
  return sInstance;
}

void InterestContextBehavior::destroyInstance()
{
  delete sInstance;
  sInstance = nullptr;
}

void InterestContextBehavior::reloadMaxDistance()
{
  setMaxDistance(GlobalConstantManager::getFloat("INTEREST_MAX_DISTANCE"));
}

void InterestContextBehavior::setMaxDistance(float maxDistance)
{
  sMaxDistance = maxDistance;
  sMaxDistanceSquared = maxDistance * maxDistance;
}
