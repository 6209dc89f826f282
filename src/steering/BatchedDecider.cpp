#include "steering/BatchedDecider.h"

#include <cmath>
#include <limits>

#include "parallel/Float4.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/Visualization.h"

using namespace simd;

namespace
{
// Visits the lanes set in bits, lowest first.
template <typename F>
void forEachLane(unsigned int bits, F f)
{
  while (bits != 0)
  {
    const unsigned int lane = static_cast<unsigned int>(__builtin_ctz(bits));
    bits &= bits - 1;
    f(lane);
  }
}

// The lanes of the group starting at index first that hold one of count
// real values (the columns are padded to a multiple of four).
unsigned int realLanes(std::size_t first, std::size_t count)
{
  return count - first >= 4 ? 0xFu : (1u << (count - first)) - 1u;
}

} // namespace

Vector2D BatchedDecider::decide(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                                LineSink* lines, ContextMaps& maps)
{
  const unsigned int count = frame.count;
  const std::size_t groups = (count + 3) / 4;
  // The maps padded for the widest lanes, sized when the direction count
  // changes.
  const std::size_t padded = (count + MAX_LANES - 1) / MAX_LANES * MAX_LANES;
  if (maps.danger.size() != padded)
  {
    maps.danger.resize(padded);
    maps.interest.resize(padded);
  }
  if (lines == nullptr)
  {
    mKernelScratch.fit(frame.obstacleCount, frame.interestCount, count);
    return frame.kernel(frame, p, data, mKernelScratch, maps.danger.data(), maps.interest.data());
  }
  // The per-direction accumulators, padded to groups of four, sized when
  // the direction count changes and filled here with plain stores (a library
  // memset costs more than the fill for a few dozen).
  if (mClosest.size() != groups * 4)
  {
    mClosest.resize(groups * 4);
    mNearest.resize(groups * 4);
    mBest.resize(groups * 4);
  }
  float* danger = maps.danger.data();
  float* interest = maps.interest.data();
  for (std::size_t i = 0; i < groups * 4; ++i)
  {
    danger[i] = 0.0f;
    interest[i] = 0.0f;
    mClosest[i] = std::numeric_limits<float>::max();
    mNearest[i] = -1;
    mBest[i] = 0.0f;
  }
  if (count == 0)
    return chooseAndBlend(interest, frame.directions, count, data);

  findCandidates(frame, p);
  castRays(frame, p, groups);

  const Color& color = frame.obstacleColor;
  for (unsigned int i = 0; i < count; ++i)
  {
    const Vector2D& d = frame.directions[i];
    float value = 0.0f;
    // With an infinite range even a ray that hits nothing counts, at the
    // largest float's falloff; it has no obstacle to draw a line to.
    if (mClosest[i] < frame.obstacleRange)
    {
      value = ObstacleContextBehavior::obstacleFalloff(mClosest[i], frame.falloffDistance);
      if (lines != nullptr && mNearest[i] >= 0)
      {
        const Candidate& c = mCandidates[static_cast<std::size_t>(mNearest[i])];
        lines->addLine(obstacleHitLine(p, Vector2D(c.x, c.y), color, value));
      }
    }
    else if (lines != nullptr)
    {
      lines->addLine(obstacleMissLine(p, d, frame.obstacleRange, color));
    }
    danger[i] = danger[i] + value;
  }

  preparePoints(frame, p);
  alignPoints(frame, groups);
  for (unsigned int i = 0; i < count; ++i)
  {
    if (danger[i] > frame.tolerance)
      continue;
    const float result = mBest[i] > 0.0f ? mBest[i] : 0.0f;
    if (lines != nullptr)
      lines->addLine(interestLine(p, frame.directions[i], result));
    interest[i] = result + interest[i];
  }
  return chooseAndBlend(interest, frame.directions, count, data);
}

// The obstacles whose corner lies nearer than the range, in list order.
void BatchedDecider::findCandidates(const SteeringFrame& frame, const Vector2D& p)
{
  mCandidates.clear();
  const float range = frame.obstacleRange;
  const bool prefilter = range > 0.0f && range < PREFILTER_MAX_RANGE;
  const float limitSquared =
      prefilter ? range * range * PREFILTER_MARGIN : std::numeric_limits<float>::infinity();
  const Float4 px = splat(p.x);
  const Float4 py = splat(p.y);
  const Float4 limit = splat(limitSquared);
  for (std::size_t j = 0; j < frame.obstacleCount; j += 4)
  {
    const Float4 dx = sub(load(&frame.obstacleX[j]), px);
    const Float4 dy = sub(load(&frame.obstacleY[j]), py);
    const Float4 squared = add(mul(dx, dx), mul(dy, dy));
    // Lanes not clearly out of range (NaN included) get the exact test.
    const unsigned int near = laneBits(notGreater(squared, limit)) & realLanes(j, frame.obstacleCount);
    forEachLane(near, [&](unsigned int lane) { consider(frame, p, j + lane); });
  }
}

void BatchedDecider::consider(const SteeringFrame& frame, const Vector2D& p, std::size_t j)
{
  // Exactly (o.mPos - p).length().
  const float dist = (Vector2D(frame.obstacleX[j], frame.obstacleY[j]) - p).length();
  if (dist < frame.obstacleRange)
    mCandidates.push_back(
        Candidate{frame.obstacleX[j], frame.obstacleY[j], frame.obstacleRight[j], frame.obstacleBottom[j], dist});
}

// For every direction, the nearest candidate its ray hits: rayHitsRectangle,
// four directions at a time, with the terms that do not depend on the
// direction formed once per candidate.
void BatchedDecider::castRays(const SteeringFrame& frame, const Vector2D& p, std::size_t groups)
{
  const Float4 zero = zero4();
  const Float4 py = splat(p.y);
  for (std::size_t c = 0; c < mCandidates.size(); ++c)
  {
    const Candidate& o = mCandidates[c];
    const Float4 rel = splat(o.y - p.y);
    const Float4 insideX = maskOf(o.x < p.x && p.x < o.right);
    const Float4 leftGap = splat(o.x - p.x);
    const Float4 rightGap = splat(o.right - p.x);
    const Float4 top = splat(o.y);
    const Float4 bottom = splat(o.bottom);
    const Float4 dist = splat(o.dist);
    const Int4 index = splat(static_cast<std::int32_t>(c));
    for (std::size_t g = 0; g < groups * 4; g += 4)
    {
      const Float4 dx = load(&frame.directionX[g]);
      const Float4 dy = load(&frame.directionY[g]);
      // Vertical rays: inside the x range and heading towards the top edge.
      const Float4 verticalHit = both(insideX, greater(abs(add(rel, dy)), abs(sub(rel, dy))));
      // Other rays: across the right side, else across the left side.
      const Float4 tLeft = div(leftGap, dx);
      const Float4 tRight = div(rightGap, dx);
      const Float4 yRight = add(mul(dy, tRight), py);
      const Float4 yLeft = add(mul(dy, tLeft), py);
      const Float4 hitRight = both(greater(tRight, zero), both(less(top, yRight), less(yRight, bottom)));
      const Float4 hitLeft = both(greater(tLeft, zero), both(less(top, yLeft), less(yLeft, bottom)));
      const Float4 hit = select(equal(dx, zero), verticalHit, either(hitRight, hitLeft));
      const Float4 closest = load(&mClosest[g]);
      const Float4 better = both(hit, less(dist, closest));
      store(&mClosest[g], select(better, dist, closest));
      store(&mNearest[g], select(better, index, load(&mNearest[g])));
    }
  }
}

// Each point of interest's unit direction and weight, seen from p; points
// out of range, or whose weight is 0 or NaN, are left out. Four points at a
// time; a lane's operations are computeInterest's.
void BatchedDecider::preparePoints(const SteeringFrame& frame, const Vector2D& p)
{
  mPoints.clear();
  const InterestNearness nearness(frame.interestRange);
  const Float4 px = splat(p.x);
  const Float4 py = splat(p.y);
  const Float4 rangeSquared = splat(frame.interestRangeSquared);
  const Float4 zero = zero4();
  alignas(16) float nx[4];
  alignas(16) float ny[4];
  alignas(16) float ws[4];
  for (std::size_t j = 0; j < frame.interestCount; j += 4)
  {
    const Float4 x = load(&frame.interestX[j]);
    const Float4 y = load(&frame.interestY[j]);
    const Float4 dy = sub(py, y);
    const Float4 dx = sub(px, x);
    // A point exactly at the maximum distance is in range.
    const Float4 inside = notGreater(add(mul(dy, dy), mul(dx, dx)), rangeSquared);
    const unsigned int candidates = laneBits(inside) & realLanes(j, frame.interestCount);
    if (candidates == 0)
      continue;
    // Vector2D::length and normalize, with the root taken once for both.
    const Float4 tx = sub(x, px);
    const Float4 ty = sub(y, py);
    const Float4 len = sqrt(add(mul(tx, tx), mul(ty, ty)));
    const Float4 w = nearness.weight(len);
    const unsigned int keep = laneBits(greater(w, zero)) & candidates;
    if (keep == 0)
      continue;
    // A zero length leaves the vector as it is (zero).
    const Float4 isZero = equal(len, zero);
    store(nx, select(isZero, tx, div(tx, len)));
    store(ny, select(isZero, ty, div(ty, len)));
    store(ws, w);
    forEachLane(keep, [&](unsigned int lane) { mPoints.push_back(Point{nx[lane], ny[lane], ws[lane]}); });
  }
}

// For every direction, the best weight times alignment over the points.
void BatchedDecider::alignPoints(const SteeringFrame& frame, std::size_t groups)
{
  for (const Point& point : mPoints)
  {
    const Float4 nx = splat(point.nx);
    const Float4 ny = splat(point.ny);
    const Float4 w = splat(point.w);
    for (std::size_t g = 0; g < groups * 4; g += 4)
    {
      const Float4 alignment = add(mul(ny, load(&frame.directionY[g])), mul(nx, load(&frame.directionX[g])));
      store(&mBest[g], greaterOf(mul(w, alignment), load(&mBest[g])));
    }
  }
}
