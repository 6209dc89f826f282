#include "steering/SteeringStep.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "steering/BaseSimpleContextBehavior.h"
#include "graphics/Color.h"
#include "units/ComponentManager.h"
#include "world/Concern.h"
#include "world/ConcernManager.h"
#include "units/ContextComponent.h"
#include "steering/ContextSteering.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "steering/IContextBehavior.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "units/PhysicsComponent.h"
#include "units/UnitManager.h"
#include "steering/Visualization.h"

// ---------------------------------------------------------------------------
// WorkerPool

WorkerPool::WorkerPool(unsigned int threads)
{
  for (unsigned int i = 1; i < threads; ++i)
    mWorkers.emplace_back(&WorkerPool::workerLoop, this, i);
}

WorkerPool::~WorkerPool()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mQuit = true;
  }
  mStart.notify_all();
  for (std::thread& worker : mWorkers)
    worker.join();
}

void WorkerPool::run(unsigned int chunks, const std::function<void(unsigned int)>& task)
{
  if (chunks == 0)
    return;
  if (chunks == 1 || mWorkers.empty())
  {
    for (unsigned int chunk = 0; chunk < chunks; ++chunk)
      task(chunk);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mTask = &task;
    mChunks = chunks;
    mPending = chunks - 1;
    ++mGeneration;
  }
  mStart.notify_all();
  task(0);
  std::unique_lock<std::mutex> lock(mMutex);
  mDone.wait(lock, [this] { return mPending == 0; });
  mTask = nullptr;
}

void WorkerPool::workerLoop(unsigned int index)
{
  unsigned int seenGeneration = 0;
  for (;;)
  {
    const std::function<void(unsigned int)>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mStart.wait(lock, [&] { return mQuit || mGeneration != seenGeneration; });
      if (mQuit)
        return;
      seenGeneration = mGeneration;
      if (index >= mChunks)
        continue;
      task = mTask;
    }
    (*task)(index);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      --mPending;
    }
    mDone.notify_one();
  }
}

// ---------------------------------------------------------------------------
// SpinBarrier

void SpinBarrier::reset(unsigned int parties)
{
  mParties = parties;
  mArrived.store(0, std::memory_order_relaxed);
}

void SpinBarrier::wait()
{
  if (mParties <= 1)
    return;
  const unsigned int generation = mGeneration.load(std::memory_order_acquire);
  if (mArrived.fetch_add(1, std::memory_order_acq_rel) + 1 == mParties)
  {
    mArrived.store(0, std::memory_order_relaxed);
    mGeneration.fetch_add(1, std::memory_order_release);
    return;
  }
  // The phases are short and every party runs on its own core: yielding while
  // waiting costs less than a sleep and a wake-up.
  while (mGeneration.load(std::memory_order_acquire) == generation)
    std::this_thread::yield();
}

// ---------------------------------------------------------------------------
// The frame's shared, read-only data

namespace
{

} // namespace

struct SteeringStep::FrameData
{
  // Obstacles as columns: corner, corner + size.
  std::vector<float> obstacleX, obstacleY, obstacleRight, obstacleBottom;
  float obstacleRange = 0.0f;   // the behaviour's mMaxDistance
  float falloffDistance = 0.0f; // OBSTACLE_MAX_DISTANCE, read once per frame
  Color obstacleColor;
  std::vector<float> interestX; // centres
  std::vector<float> interestY;
  float interestRange = 0.0f;
  float interestRangeSquared = 0.0f;
  float tolerance = 0.0f;
  const Vector2D* directions = nullptr;
  unsigned int count = 0;
  // The directions as columns, padded with zeros to a multiple of four.
  std::vector<float> directionX;
  std::vector<float> directionY;
  bool visualize = false;
};

namespace
{
using FrameData = SteeringStep::FrameData;

// One unit's decision, all directions at once, with exactly the results of
// computeSteeringAcceleration over the shared obstacle and interest
// behaviours:
// - obstacles: only those whose corner lies nearer than the range can give a
//   danger, so only they are ray-tested; each is tested against four
//   directions at a time (SSE2), lane by lane the operations of
//   rayHitsObstacle, and taken in list order with the same strict comparison,
//   so ties go to the earlier obstacle;
// - points of interest: each point's unit direction and nearness weight are
//   formed once per unit, as the per-direction test forms them; then only the
//   alignment is left for each direction, four directions at a time. A point
//   whose weight is 0 or NaN never beats the running best, which starts at 0
//   (the result is max(0, best) in any case), so such points are dropped.
// Each lane performs the scalar operations in the same order, in single
// precision without fused multiply-add, and the maximum or minimum of a set
// of values does not depend on the order it is taken in.
class UnitDecider
{
public:
  Vector2D decide(const FrameData& frame, const Vector2D& p, const PhysicsData& data, LineSink* lines,
                  ContextMaps& maps)
  {
    const unsigned int count = frame.count;
    const std::size_t groups = (count + 3) / 4;
    // The maps and the per-direction accumulators, padded to groups of four,
    // sized when the direction count changes and filled here with plain
    // stores (a library memset costs more than the fill for a few dozen).
    if (mClosest.size() != groups * 4)
    {
      maps.danger.resize(groups * 4);
      maps.interest.resize(groups * 4);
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
      if (mClosest[i] < frame.obstacleRange && mNearest[i] >= 0)
      {
        value = ObstacleContextBehavior::obstacleFalloff(mClosest[i], frame.falloffDistance);
        if (lines != nullptr)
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

private:
  struct Candidate
  {
    float x, y, right, bottom, dist;
  };
  struct Point
  {
    float nx, ny, w;
  };

  // The obstacles whose corner lies nearer than the range, in list order.
  void findCandidates(const FrameData& frame, const Vector2D& p)
  {
    mCandidates.clear();
    const float range = frame.obstacleRange;
    // A corner whose squared distance is clearly beyond the range cannot be
    // nearer than it once rooted and rounded; the margin keeps that certain.
    const bool prefilter = range > 0.0f && range < 1.0e18f;
    const float limitSquared = prefilter ? range * range * 1.01f : std::numeric_limits<float>::infinity();
    const std::size_t total = frame.obstacleX.size();
    const float* xs = frame.obstacleX.data();
    const float* ys = frame.obstacleY.data();
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p.x);
    const __m128 py = _mm_set1_ps(p.y);
    const __m128 limit = _mm_set1_ps(limitSquared);
    for (; j + 4 <= total; j += 4)
    {
      const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + j), px);
      const __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + j), py);
      const __m128 sum = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
      // Lanes not clearly out of range (NaN sums included) get the exact test.
      int near = _mm_movemask_ps(_mm_cmpngt_ps(sum, limit));
      while (near != 0)
      {
        const int lane = __builtin_ctz(static_cast<unsigned int>(near));
        near &= near - 1;
        consider(frame, p, j + static_cast<std::size_t>(lane), range);
      }
    }
#endif
    for (; j < total; ++j)
    {
      const float dx = xs[j] - p.x;
      const float dy = ys[j] - p.y;
      if (!(dx * dx + dy * dy > limitSquared))
        consider(frame, p, j, range);
    }
  }

  void consider(const FrameData& frame, const Vector2D& p, std::size_t j, float range)
  {
    // Exactly (o.mPos - p).length().
    const float dx = frame.obstacleX[j] - p.x;
    const float dy = frame.obstacleY[j] - p.y;
    const float dist = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    if (dist < range)
      mCandidates.push_back(
          Candidate{frame.obstacleX[j], frame.obstacleY[j], frame.obstacleRight[j], frame.obstacleBottom[j], dist});
  }

  // For every direction, the nearest candidate its ray hits.
  void castRays(const FrameData& frame, const Vector2D& p, std::size_t groups)
  {
    for (std::size_t c = 0; c < mCandidates.size(); ++c)
    {
      const Candidate& o = mCandidates[c];
#if defined(__SSE2__)
      // The ray test's terms that do not depend on the direction.
      const float rel = o.y - p.y;
      const bool insideX = o.x < p.x && p.x < o.right;
      const float leftGap = o.x - p.x;
      const float rightGap = o.right - p.x;
      const __m128 vRel = _mm_set1_ps(rel);
      const __m128 vInside = insideX ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
      const __m128 vLeftGap = _mm_set1_ps(leftGap);
      const __m128 vRightGap = _mm_set1_ps(rightGap);
      const __m128 py = _mm_set1_ps(p.y);
      const __m128 top = _mm_set1_ps(o.y);
      const __m128 bottom = _mm_set1_ps(o.bottom);
      const __m128 dist = _mm_set1_ps(o.dist);
      const __m128i index = _mm_set1_epi32(static_cast<int>(c));
      const __m128 zero = _mm_setzero_ps();
      const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
      for (std::size_t g = 0; g < groups; ++g)
      {
        const __m128 dx = _mm_loadu_ps(&frame.directionX[g * 4]);
        const __m128 dy = _mm_loadu_ps(&frame.directionY[g * 4]);
        // Vertical rays: inside the x range and heading towards the top edge.
        const __m128 ahead = _mm_cmpgt_ps(_mm_and_ps(_mm_add_ps(vRel, dy), absMask),
                                          _mm_and_ps(_mm_sub_ps(vRel, dy), absMask));
        const __m128 verticalHit = _mm_and_ps(vInside, ahead);
        // Other rays: across the right side, else across the left side.
        const __m128 tLeft = _mm_div_ps(vLeftGap, dx);
        const __m128 tRight = _mm_div_ps(vRightGap, dx);
        const __m128 yRight = _mm_add_ps(_mm_mul_ps(dy, tRight), py);
        const __m128 yLeft = _mm_add_ps(_mm_mul_ps(dy, tLeft), py);
        const __m128 hitRight =
            _mm_and_ps(_mm_cmpgt_ps(tRight, zero), _mm_and_ps(_mm_cmplt_ps(top, yRight), _mm_cmplt_ps(yRight, bottom)));
        const __m128 hitLeft =
            _mm_and_ps(_mm_cmpgt_ps(tLeft, zero), _mm_and_ps(_mm_cmplt_ps(top, yLeft), _mm_cmplt_ps(yLeft, bottom)));
        const __m128 vertical = _mm_cmpeq_ps(dx, zero);
        const __m128 hit =
            _mm_or_ps(_mm_and_ps(vertical, verticalHit), _mm_andnot_ps(vertical, _mm_or_ps(hitRight, hitLeft)));
        const __m128 closest = _mm_loadu_ps(&mClosest[g * 4]);
        const __m128 better = _mm_and_ps(hit, _mm_cmplt_ps(dist, closest));
        _mm_storeu_ps(&mClosest[g * 4], _mm_or_ps(_mm_and_ps(better, dist), _mm_andnot_ps(better, closest)));
        const __m128i nearest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&mNearest[g * 4]));
        const __m128i betterI = _mm_castps_si128(better);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&mNearest[g * 4]),
                         _mm_or_si128(_mm_and_si128(betterI, index), _mm_andnot_si128(betterI, nearest)));
      }
#else
      for (std::size_t i = 0; i < groups * 4; ++i)
      {
        const Vector2D d(frame.directionX[i], frame.directionY[i]);
        if (rayHitsRectangle(p, d, o.x, o.y, o.right, o.bottom) && o.dist < mClosest[i])
        {
          mClosest[i] = o.dist;
          mNearest[i] = static_cast<int>(c);
        }
      }
#endif
    }
  }

  // Each point of interest's unit direction and weight, seen from p; points
  // out of range, or whose weight is 0 or NaN, are left out.
  void preparePoints(const FrameData& frame, const Vector2D& p)
  {
    mPoints.clear();
    const float maxDistance = frame.interestRange;
    // The same quotient and offset every point's weight is formed with.
    const float k = 1.0f / (5.0f - maxDistance);
    const float offset = 1.0f - k * 5.0f;
    const std::size_t count = frame.interestX.size();
    std::size_t j = 0;
#if defined(__SSE2__)
    // Four points at a time; a lane's operations are the scalar loop's below
    // (a single-precision root is the correctly rounded root, which is what
    // rounding the double-precision root gives).
    const __m128 px = _mm_set1_ps(p.x);
    const __m128 py = _mm_set1_ps(p.y);
    const __m128 vRange = _mm_set1_ps(frame.interestRangeSquared);
    const __m128 vK = _mm_set1_ps(k);
    const __m128 vOffset = _mm_set1_ps(offset);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    alignas(16) float nx[4];
    alignas(16) float ny[4];
    alignas(16) float ws[4];
    for (; j + 4 <= count; j += 4)
    {
      const __m128 x = _mm_loadu_ps(&frame.interestX[j]);
      const __m128 y = _mm_loadu_ps(&frame.interestY[j]);
      const __m128 dy = _mm_sub_ps(py, y);
      const __m128 dx = _mm_sub_ps(px, x);
      const __m128 inside = _mm_cmpngt_ps(_mm_add_ps(_mm_mul_ps(dy, dy), _mm_mul_ps(dx, dx)), vRange);
      if (_mm_movemask_ps(inside) == 0)
        continue;
      const __m128 tx = _mm_sub_ps(x, px);
      const __m128 ty = _mm_sub_ps(y, py);
      const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(tx, tx), _mm_mul_ps(ty, ty)));
      __m128 w = _mm_add_ps(_mm_mul_ps(len, vK), vOffset);
      // w < 0 -> 0, else w > 1 -> 1; NaN passes both unchanged.
      w = _mm_andnot_ps(_mm_cmplt_ps(w, zero), w);
      const __m128 above = _mm_cmpgt_ps(w, one);
      w = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, w));
      int keep = _mm_movemask_ps(_mm_and_ps(inside, _mm_cmpgt_ps(w, zero)));
      if (keep == 0)
        continue;
      // A zero length leaves the vector as it is (zero).
      const __m128 isZero = _mm_cmpeq_ps(len, zero);
      _mm_store_ps(nx, _mm_or_ps(_mm_and_ps(isZero, tx), _mm_andnot_ps(isZero, _mm_div_ps(tx, len))));
      _mm_store_ps(ny, _mm_or_ps(_mm_and_ps(isZero, ty), _mm_andnot_ps(isZero, _mm_div_ps(ty, len))));
      _mm_store_ps(ws, w);
      while (keep != 0)
      {
        const int lane = __builtin_ctz(static_cast<unsigned int>(keep));
        keep &= keep - 1;
        mPoints.push_back(Point{nx[lane], ny[lane], ws[lane]});
      }
    }
#endif
    for (; j < count; ++j)
    {
      const float qx = frame.interestX[j];
      const float qy = frame.interestY[j];
      const float dy = p.y - qy;
      const float dx = p.x - qx;
      if (dy * dy + dx * dx > frame.interestRangeSquared)
        continue;
      const float tx = qx - p.x;
      const float ty = qy - p.y;
      // Vector2D::length and normalize: the root taken once serves both.
      const float len = static_cast<float>(std::sqrt(static_cast<double>(tx * tx + ty * ty)));
      float w = len * k + offset;
      if (w < 0.0f)
        w = 0.0f;
      else if (w > 1.0f)
        w = 1.0f;
      if (!(w > 0.0f))
        continue;
      mPoints.push_back(Point{len != 0.0f ? tx / len : tx, len != 0.0f ? ty / len : ty, w});
    }
  }

  // For every direction, the best weight times alignment over the points.
  void alignPoints(const FrameData& frame, std::size_t groups)
  {
    for (const Point& point : mPoints)
    {
#if defined(__SSE2__)
      const __m128 nx = _mm_set1_ps(point.nx);
      const __m128 ny = _mm_set1_ps(point.ny);
      const __m128 w = _mm_set1_ps(point.w);
      for (std::size_t g = 0; g < groups; ++g)
      {
        const __m128 dx = _mm_loadu_ps(&frame.directionX[g * 4]);
        const __m128 dy = _mm_loadu_ps(&frame.directionY[g * 4]);
        const __m128 alignment = _mm_add_ps(_mm_mul_ps(ny, dy), _mm_mul_ps(nx, dx));
        // maxps keeps its second operand unless the first is greater.
        _mm_storeu_ps(&mBest[g * 4], _mm_max_ps(_mm_mul_ps(w, alignment), _mm_loadu_ps(&mBest[g * 4])));
      }
#else
      for (std::size_t i = 0; i < groups * 4; ++i)
      {
        const float alignment = point.ny * frame.directionY[i] + point.nx * frame.directionX[i];
        const float candidate = point.w * alignment;
        if (candidate > mBest[i])
          mBest[i] = candidate;
      }
#endif
    }
  }

  std::vector<Candidate> mCandidates;
  std::vector<Point> mPoints;
  std::vector<float> mClosest; // per direction slot, padded to groups of four
  std::vector<int> mNearest;   // index into mCandidates, -1 for none
  std::vector<float> mBest;
};

bool usesSharedBehaviors(const ContextSteering& steering, const IContextBehavior* obstacle,
                         const IContextBehavior* interest)
{
  const auto& danger = steering.getDangerBehaviors();
  const auto& interests = steering.getInterestBehaviors();
  return danger.size() == 1 && danger[0] == obstacle && interests.size() == 1 && interests[0] == interest;
}

FrameData& frameData()
{
  // Main thread only; kept so that its vectors are reused frame after frame.
  static FrameData frame;
  return frame;
}
} // namespace

struct SteeringStep::Worker : public Trackable
{
  UnitDecider decider;
  ContextMaps maps;
  RecordingLineSink lines;
};

// ---------------------------------------------------------------------------
// SteeringStep

SteeringStep::SteeringStep(unsigned int threads) : mThreads(0) { setThreads(threads); }

SteeringStep::~SteeringStep()
{
  delete mPool;
  for (Worker* worker : mWorkers)
    delete worker;
}

void SteeringStep::setThreads(unsigned int threads)
{
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  // More threads than this gain nothing on a frame of at most 5000 units.
  threads = std::min(threads, 64u);
  if (threads == mThreads && mPool != nullptr)
    return;
  delete mPool;
  mPool = new WorkerPool(threads);
  mThreads = threads;
  while (mWorkers.size() < threads)
    mWorkers.push_back(new Worker());
}

void SteeringStep::decideRange(unsigned int chunk, std::size_t first, std::size_t last)
{
  const FrameData& frame = *mFrame;
  Worker& worker = *mWorkers[chunk];
  // The first range's lines come first in the serial order, so they go
  // straight to the sink; the others wait in their worker's buffer.
  LineSink* lines = nullptr;
  if (frame.visualize)
  {
    worker.lines.clear();
    lines = chunk == 0 ? mSink : &worker.lines;
  }
  for (std::size_t j = first; j < last; ++j)
  {
    const DecisionBinding& binding = mDecisionBindings[j];
    Job& job = mJobs[j];
    job.position = binding.unit->getPosition();
    job.data = binding.source->getData();
    job.data.acc = worker.decider.decide(frame, job.position, job.data, lines, worker.maps);
    binding.target->setData(job.data);
  }
}

void SteeringStep::refreshBindings(ComponentManager& components, UnitManager& units)
{
  const ObstacleContextBehavior* obstacle = ObstacleContextBehavior::getExistingInstance();
  const InterestContextBehavior* interest = InterestContextBehavior::getExistingInstance();
  if (mBindingsValid && mComponentsStamp == components.getStructureStamp() &&
      mUnitsStamp == units.getStructureStamp() && mObstacle == obstacle && mInterest == interest)
    return;
  mComponentsStamp = components.getStructureStamp();
  mUnitsStamp = units.getStructureStamp();
  mObstacle = obstacle;
  mInterest = interest;
  mBindingsValid = true;

  mUnitBindings.clear();
  for (const auto& entry : units.getUnits())
    mUnitBindings.push_back(
        UnitBinding{entry.second, components.getPositionComponent(entry.second->getPositionComponentID())});

  // The decisions in the order the serial step makes them, with its skips.
  mDecisionBindings.clear();
  mUnknownBehaviors = false;
  for (const auto& entry : components.getContextComponents())
  {
    const ContextComponent* context = entry.second;
    PhysicsComponent* target = components.getPhysicsComponent(context->getPhysicsComponentID());
    if (target == nullptr || context->getUnitID() == INVALID_UNIT_ID)
      continue;
    const ContextSteering* steering = context->getSteering();
    if (steering == nullptr)
      continue;
    if (!usesSharedBehaviors(*steering, obstacle, interest))
      mUnknownBehaviors = true;
    const Unit* unit = units.getUnit(steering->getUnitID());
    if (unit == nullptr)
      continue;
    const PhysicsComponent* source = components.getPhysicsComponent(unit->getPhysicsComponentID());
    if (source == nullptr)
      continue;
    mDecisionBindings.push_back(DecisionBinding{target, unit, source});
  }

  mPhysicsBindings.clear();
  mMovedPositions.clear();
  for (const auto& entry : components.getPhysicsComponents())
  {
    PositionComponent* position = components.getPositionComponent(entry.second->getPositionComponentID());
    if (position != nullptr)
    {
      mPhysicsBindings.push_back(PhysicsBinding{entry.second, position});
      mMovedPositions.push_back(position);
    }
  }
  // Steps of different physics components may run on different threads only
  // when no two of them move the same position (each unit has its own).
  std::sort(mMovedPositions.begin(), mMovedPositions.end());
  mParallelPhysics = std::adjacent_find(mMovedPositions.begin(), mMovedPositions.end()) == mMovedPositions.end();
}

void SteeringStep::step(ComponentManager& components, UnitManager& units, float dt)
{
  refreshBindings(components, units);
  mWorldWidth = components.getWorldWidth();
  mWorldHeight = components.getWorldHeight();
  mDT = dt;

  if (mUnknownBehaviors)
  {
    // Behaviour lists this step does not know: the serial step decides.
    cacheRange(0, mUnitBindings.size());
    components.updateContextComponents(&units);
    integrateRange(0, mPhysicsBindings.size());
    return;
  }

  mDeciding = !mDecisionBindings.empty();
  LineSink* sink = mDeciding ? prepareFrame() : nullptr;
  mJobs.resize(mDecisionBindings.size());

  // One run of the workers does the three phases, each split into contiguous
  // ranges, with a barrier between phases: every position is cached before
  // any decision reads one, every decision is made before anything moves.
  const std::size_t work = std::max(mUnitBindings.size(), mDecisionBindings.size());
  mChunks = work < 64 ? 1u : std::min<unsigned int>(mThreads, static_cast<unsigned int>(work));
  mBarrier.reset(mChunks);
  // Captures one pointer, so the std::function keeps it without allocating.
  const std::function<void(unsigned int)> task = [this](unsigned int chunk) { runChunk(chunk); };
  mPool->run(mChunks, task);

  if (sink != nullptr)
  {
    for (unsigned int chunk = 1; chunk < mChunks; ++chunk)
      for (const DebugLine& line : mWorkers[chunk]->lines.getLines())
        sink->addLine(line);
  }
}

void SteeringStep::runChunk(unsigned int chunk)
{
  auto range = [this, chunk](std::size_t count, std::size_t& first, std::size_t& last) {
    first = count * chunk / mChunks;
    last = count * (chunk + 1) / mChunks;
  };
  std::size_t first;
  std::size_t last;
  range(mUnitBindings.size(), first, last);
  cacheRange(first, last);
  mBarrier.wait();
  if (mDeciding)
  {
    range(mDecisionBindings.size(), first, last);
    decideRange(chunk, first, last);
  }
  mBarrier.wait();
  if (mParallelPhysics)
  {
    range(mPhysicsBindings.size(), first, last);
    integrateRange(first, last);
  }
  else if (chunk == 0)
  {
    integrateRange(0, mPhysicsBindings.size());
  }
}

void SteeringStep::cacheRange(std::size_t first, std::size_t last)
{
  for (std::size_t i = first; i < last; ++i)
  {
    const UnitBinding& binding = mUnitBindings[i];
    if (binding.position != nullptr)
      binding.unit->cachePositionData(binding.position->getData());
    binding.unit->runUpdateHook();
  }
}

void SteeringStep::integrateRange(std::size_t first, std::size_t last)
{
  for (std::size_t i = first; i < last; ++i)
    mPhysicsBindings[i].physics->integrate(mDT, mPhysicsBindings[i].position, mWorldWidth, mWorldHeight);
}

LineSink* SteeringStep::prepareFrame()
{
  const ObstacleContextBehavior* obstacle = mObstacle;
  FrameData& frame = frameData();
  frame.obstacleX.clear();
  frame.obstacleY.clear();
  frame.obstacleRight.clear();
  frame.obstacleBottom.clear();
  const ConcernManager* obstacleStore = obstacle->getConcernManager();
  if (obstacleStore != nullptr)
  {
    for (const Concern* o : obstacleStore->getObstacles())
    {
      frame.obstacleX.push_back(o->mPos.x);
      frame.obstacleY.push_back(o->mPos.y);
      frame.obstacleRight.push_back(o->mPos.x + o->mSize.x);
      frame.obstacleBottom.push_back(o->mPos.y + o->mSize.y);
    }
  }
  frame.obstacleRange = obstacle->getMaxDistance();
  frame.obstacleColor = obstacle->getColor();
  frame.falloffDistance =
      frame.obstacleX.empty() ? 0.0f : GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE");
  frame.interestX.clear();
  frame.interestY.clear();
  const ConcernManager* interestStore = gGame != nullptr ? gGame->getConcernManager() : nullptr;
  if (interestStore != nullptr)
  {
    for (const Concern* c : interestStore->getInterests())
    {
      const Vector2D centre = c->getCenter();
      frame.interestX.push_back(centre.x);
      frame.interestY.push_back(centre.y);
    }
  }
  frame.interestRange = InterestContextBehavior::sMaxDistance;
  frame.interestRangeSquared = InterestContextBehavior::sMaxDistanceSquared;
  frame.tolerance = GlobalConstantManager::getFloat("DANGER_TOLERANCE");
  frame.directions = gDirections.data();
  frame.count = gNumDirections;
  const std::size_t padded = (static_cast<std::size_t>(frame.count) + 3) & ~static_cast<std::size_t>(3);
  frame.directionX.assign(padded, 0.0f);
  frame.directionY.assign(padded, 0.0f);
  for (unsigned int i = 0; i < frame.count; ++i)
  {
    frame.directionX[i] = gDirections[i].x;
    frame.directionY[i] = gDirections[i].y;
  }
  LineSink* sink = getActiveLineSink();
  frame.visualize = sink != nullptr;
  mFrame = &frame;
  mSink = sink;
  return sink;
}
