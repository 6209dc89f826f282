#include "BaseSimpleContextBehavior.h"

#include <cmath>
#include <limits>

#include "Concern.h"
#include "ConcernManager.h"
#include "LineSink.h"
#include "Visualization.h"

namespace
{
// Faint red of the rays that hit nothing: 75/255 (bits 0x3E969697).
constexpr float MISS_ALPHA = 75.0f / 255.0f;
} // namespace

bool rayHitsObstacle(const Vector2D& p, const Vector2D& d, const Concern& o)
{
  const float ox = o.mPos.x;
  const float oy = o.mPos.y;
  const float ow = o.mSize.x;
  const float oh = o.mSize.y;
  if (d.x == 0.0f)
  {
    // Vertical ray. For a unit direction the second test holds exactly when
    // oy - p.y is non-zero with the sign of d.y.
    const float rel = oy - p.y;
    return ox < p.x && p.x < ox + ow && std::fabs(rel + d.y) > std::fabs(rel - d.y);
  }
  // Only the left and right sides are tested, the right one first.
  const float tLeft = (ox - p.x) / d.x;
  const float tRight = ((ox + ow) - p.x) / d.x;
  if (tRight > 0.0f)
  {
    const float yRight = d.y * tRight + p.y;
    if (oy < yRight && yRight < oy + oh)
      return true;
  }
  if (tLeft > 0.0f)
  {
    const float yLeft = d.y * tLeft + p.y;
    if (oy < yLeft && yLeft < oy + oh)
      return true;
  }
  return false;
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
                                                     float maxDistance, Color color)
    : mFalloff(falloff), mConcernManager(concerns), mMaxDistance(maxDistance), mColor(color)
{
}

float BaseSimpleContextBehavior::evaluate(Vector2D position, Vector2D direction) const
{
  float closest = std::numeric_limits<float>::max();
  const Concern* nearest = nullptr;
  if (mConcernManager != nullptr)
    nearest = findNearestObstacleOnRay(position, direction, mConcernManager->getObstacles(), closest);

  LineSink* sink = getActiveLineSink();
  if (closest < mMaxDistance && nearest != nullptr)
  {
    const float value = mFalloff != nullptr ? mFalloff(closest) : 0.0f;
    if (sink != nullptr)
      sink->addLine(DebugLine{position, nearest->mPos, mColor.redF(), mColor.greenF(), mColor.blueF(),
                              mColor.alphaF(), 5.0f * value});
    return value;
  }
  if (sink != nullptr)
    sink->addLine(DebugLine{position, position + (direction * mMaxDistance) / 5.0f, mColor.redF(),
                            mColor.greenF(), mColor.blueF(), MISS_ALPHA, 1.0f});
  return 0.0f;
}
