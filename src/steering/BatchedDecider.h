#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "steering/ContextSteering.h"
#include "steering/DecisionKernel.h"
#include "steering/LineSink.h"
#include "steering/SteeringFrame.h"
#include "units/Component.h"
#include "units/Vector2D.h"

// One unit's decision, all directions at once, with exactly the results of
// computeSteeringAcceleration over the shared obstacle and interest
// behaviours. Without lines the frame's kernel decides (see
// DecisionKernel.inc). With lines, the code below, which also keeps which
// obstacle each ray hit, to draw the line to it:
// - obstacles: only those whose corner lies nearer than the range can give a
//   danger, so only they are ray-tested; each is tested against four
//   directions at a time, lane by lane the operations of rayHitsRectangle,
//   and taken in list order with the same strict comparison, so ties go to
//   the earlier obstacle;
// - points of interest: each point's unit direction and nearness weight are
//   formed once per unit, as the per-direction test forms them; then only the
//   alignment is left for each direction, four directions at a time. A point
//   whose weight is 0 or NaN never beats the running best, which starts at 0
//   (the result is max(0, best) in any case), so such points are dropped.
// Each lane performs the scalar operations in the same order, in single
// precision without fused multiply-add, and the maximum or minimum of a set
// of values does not depend on the order it is taken in.
// Keeps its scratch between decisions: steady frames allocate nothing.
class BatchedDecider
{
public:
  // The acceleration for a unit at p with the physics record data; writes
  // the unit's debug lines to lines (null: none) and fills maps.
  Vector2D decide(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data, LineSink* lines,
                  ContextMaps& maps);

  // The kernels' work since the last clearWork().
  const KernelWork& getWork() const { return mKernelScratch.work; }
  void clearWork() { mKernelScratch.work = KernelWork(); }

private:
  struct Candidate
  {
    float x, y, right, bottom, dist;
  };
  struct Point
  {
    float nx, ny, w;
  };

  void findCandidates(const SteeringFrame& frame, const Vector2D& p);
  void consider(const SteeringFrame& frame, const Vector2D& p, std::size_t j);
  void castRays(const SteeringFrame& frame, const Vector2D& p, std::size_t groups);
  void preparePoints(const SteeringFrame& frame, const Vector2D& p);
  void alignPoints(const SteeringFrame& frame, std::size_t groups);

  KernelScratch mKernelScratch;
  std::vector<Candidate> mCandidates;
  std::vector<Point> mPoints;
  // Per direction slot, padded to groups of four:
  std::vector<float> mClosest;         // distance of the nearest hit candidate
  std::vector<std::int32_t> mNearest;  // its index in mCandidates, -1 for none
  std::vector<float> mBest;            // best weight times alignment so far
};
