#include "SteeringStep.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "Color.h"
#include "ComponentManager.h"
#include "Concern.h"
#include "ConcernManager.h"
#include "ContextComponent.h"
#include "ContextSteering.h"
#include "DirectionSet.h"
#include "Game.h"
#include "GlobalConstantManager.h"
#include "IContextBehavior.h"
#include "InterestContextBehavior.h"
#include "ObstacleContextBehavior.h"
#include "PhysicsComponent.h"
#include "UnitManager.h"
#include "Visualization.h"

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
// The frame's shared, read-only data

namespace
{
// Faint red of the rays that hit nothing: 75/255 (bits 0x3E969697).
constexpr float MISS_ALPHA = 75.0f / 255.0f;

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
  bool visualize = false;
};

namespace
{
using FrameData = SteeringStep::FrameData;

// The obstacle behaviour bound to one unit: only the obstacles whose corner
// lies nearer than the range (no farther one can give a danger), in list
// order, with their corner distances, four to a group for SSE2. The ray test
// per lane is rayHitsObstacle's, operation for operation (right and bottom are
// the very sums that test forms); the nearest hit is then taken in list order
// with the same strict comparison, so ties go to the earlier obstacle.
class BoundObstacleBehavior : public IContextBehavior
{
public:
  void bind(const FrameData& frame, const Vector2D& p, LineSink* sink)
  {
    mFrame = &frame;
    mSink = sink;
    mCount = 0;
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
    // Pad the last group with lanes that never hit (NaN fails every test).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    while (mCount % 4 != 0)
      push(nan, nan, nan, nan, nan, 0);
  }

  float evaluate(Vector2D position, Vector2D direction) const override
  {
    float closest = std::numeric_limits<float>::max();
    int nearest = -1;
    for (std::size_t g = 0; g < mCount; g += 4)
    {
      int hit = hitMask(position, direction, g);
      while (hit != 0)
      {
        const std::size_t lane = g + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(hit)));
        hit &= hit - 1;
        if (mDist[lane] < closest)
        {
          closest = mDist[lane];
          nearest = static_cast<int>(lane);
        }
      }
    }
    const Color& color = mFrame->obstacleColor;
    if (closest < mFrame->obstacleRange && nearest >= 0)
    {
      const float value = ObstacleContextBehavior::obstacleFalloff(closest, mFrame->falloffDistance);
      if (mSink != nullptr)
        mSink->addLine(DebugLine{position, Vector2D(mX[nearest], mY[nearest]), color.redF(), color.greenF(),
                                 color.blueF(), color.alphaF(), 5.0f * value});
      return value;
    }
    if (mSink != nullptr)
      mSink->addLine(DebugLine{position, position + (direction * mFrame->obstacleRange) / 5.0f, color.redF(),
                               color.greenF(), color.blueF(), MISS_ALPHA, 1.0f});
    return 0.0f;
  }

private:
  void consider(const FrameData& frame, const Vector2D& p, std::size_t j, float range)
  {
    // Exactly (o.mPos - p).length().
    const float dx = frame.obstacleX[j] - p.x;
    const float dy = frame.obstacleY[j] - p.y;
    const float dist = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    if (dist < range)
      push(frame.obstacleX[j], frame.obstacleY[j], frame.obstacleRight[j], frame.obstacleBottom[j], dist,
           static_cast<unsigned int>(j));
  }

  void push(float x, float y, float right, float bottom, float dist, unsigned int)
  {
    if (mX.size() <= mCount)
    {
      const std::size_t size = mCount + 4;
      mX.resize(size);
      mY.resize(size);
      mRight.resize(size);
      mBottom.resize(size);
      mDist.resize(size);
    }
    mX[mCount] = x;
    mY[mCount] = y;
    mRight[mCount] = right;
    mBottom[mCount] = bottom;
    mDist[mCount] = dist;
    ++mCount;
  }

  // Bit i set when the ray from p along d hits candidate g + i.
  int hitMask(const Vector2D& p, const Vector2D& d, std::size_t g) const
  {
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps(&mX[g]);
    const __m128 y = _mm_loadu_ps(&mY[g]);
    const __m128 right = _mm_loadu_ps(&mRight[g]);
    const __m128 bottom = _mm_loadu_ps(&mBottom[g]);
    const __m128 px = _mm_set1_ps(p.x);
    const __m128 py = _mm_set1_ps(p.y);
    const __m128 dy = _mm_set1_ps(d.y);
    if (d.x == 0.0f)
    {
      // Vertical ray: inside the x range and heading towards the top edge.
      const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
      const __m128 rel = _mm_sub_ps(y, py);
      const __m128 ahead = _mm_cmpgt_ps(_mm_and_ps(_mm_add_ps(rel, dy), absMask), _mm_and_ps(_mm_sub_ps(rel, dy), absMask));
      const __m128 inside = _mm_and_ps(_mm_cmplt_ps(x, px), _mm_cmplt_ps(px, right));
      return _mm_movemask_ps(_mm_and_ps(inside, ahead));
    }
    const __m128 dx = _mm_set1_ps(d.x);
    const __m128 zero = _mm_setzero_ps();
    const __m128 tLeft = _mm_div_ps(_mm_sub_ps(x, px), dx);
    const __m128 tRight = _mm_div_ps(_mm_sub_ps(right, px), dx);
    const __m128 yRight = _mm_add_ps(_mm_mul_ps(dy, tRight), py);
    const __m128 yLeft = _mm_add_ps(_mm_mul_ps(dy, tLeft), py);
    const __m128 hitRight = _mm_and_ps(_mm_cmpgt_ps(tRight, zero),
                                       _mm_and_ps(_mm_cmplt_ps(y, yRight), _mm_cmplt_ps(yRight, bottom)));
    const __m128 hitLeft =
        _mm_and_ps(_mm_cmpgt_ps(tLeft, zero), _mm_and_ps(_mm_cmplt_ps(y, yLeft), _mm_cmplt_ps(yLeft, bottom)));
    return _mm_movemask_ps(_mm_or_ps(hitRight, hitLeft));
#else
    int mask = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
      const std::size_t c = g + i;
      bool hit;
      if (d.x == 0.0f)
      {
        const float rel = mY[c] - p.y;
        hit = mX[c] < p.x && p.x < mRight[c] && std::fabs(rel + d.y) > std::fabs(rel - d.y);
      }
      else
      {
        const float tLeft = (mX[c] - p.x) / d.x;
        const float tRight = (mRight[c] - p.x) / d.x;
        const float yRight = d.y * tRight + p.y;
        const float yLeft = d.y * tLeft + p.y;
        hit = (tRight > 0.0f && mY[c] < yRight && yRight < mBottom[c]) ||
              (tLeft > 0.0f && mY[c] < yLeft && yLeft < mBottom[c]);
      }
      if (hit)
        mask |= 1 << i;
    }
    return mask;
#endif
  }

  const FrameData* mFrame = nullptr;
  LineSink* mSink = nullptr;
  std::vector<float> mX, mY, mRight, mBottom, mDist;
  std::size_t mCount = 0;
};

// The interest behaviour bound to one unit: for each point of interest, its
// unit direction and nearness weight, formed as the per-direction test forms
// them; only the alignment is left for each direction. A point out of range
// gets the weight 0: its products are then 0 and never beat the running best,
// which starts at 0 (the result is max(0, best) in any case).
//
// The points are kept four to a group (structure of arrays) so that SSE2 runs
// four of them at once. Each lane performs the scalar operations in the same
// order, single precision, no fused multiply-add, and the maximum of finite
// values does not depend on the order it is taken in; so the results are
// exactly those of the scalar test. A NaN weight (a range of exactly 5) loses
// every comparison in both forms.
class BoundInterestBehavior : public IContextBehavior
{
public:
  void bind(const FrameData& frame, const Vector2D& p, LineSink* sink)
  {
    mSink = sink;
    const std::size_t count = frame.interestX.size();
    const std::size_t padded = (count + 3) & ~static_cast<std::size_t>(3);
    mNx.resize(padded);
    mNy.resize(padded);
    mW.resize(padded);
    mCount = padded;
    const float maxDistance = frame.interestRange;
    const float rangeSquared = frame.interestRangeSquared;
    // The same quotient and offset every point's weight is formed with.
    const float k = 1.0f / (5.0f - maxDistance);
    const float offset = 1.0f - k * 5.0f;
    const float* qx = frame.interestX.data();
    const float* qy = frame.interestY.data();
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p.x);
    const __m128 py = _mm_set1_ps(p.y);
    const __m128 vRange = _mm_set1_ps(rangeSquared);
    const __m128 vK = _mm_set1_ps(k);
    const __m128 vOffset = _mm_set1_ps(offset);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    for (; j + 4 <= count; j += 4)
    {
      const __m128 x = _mm_loadu_ps(qx + j);
      const __m128 y = _mm_loadu_ps(qy + j);
      const __m128 dy = _mm_sub_ps(py, y);
      const __m128 dx = _mm_sub_ps(px, x);
      const __m128 outside = _mm_cmpgt_ps(_mm_add_ps(_mm_mul_ps(dy, dy), _mm_mul_ps(dx, dx)), vRange);
      const __m128 tx = _mm_sub_ps(x, px);
      const __m128 ty = _mm_sub_ps(y, py);
      const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(tx, tx), _mm_mul_ps(ty, ty)));
      // A zero length leaves the vector as it is (zero).
      const __m128 isZero = _mm_cmpeq_ps(len, zero);
      const __m128 nx = _mm_or_ps(_mm_and_ps(isZero, tx), _mm_andnot_ps(isZero, _mm_div_ps(tx, len)));
      const __m128 ny = _mm_or_ps(_mm_and_ps(isZero, ty), _mm_andnot_ps(isZero, _mm_div_ps(ty, len)));
      __m128 w = _mm_add_ps(_mm_mul_ps(len, vK), vOffset);
      // w < 0 -> 0, else w > 1 -> 1; NaN passes both tests unchanged.
      w = _mm_andnot_ps(_mm_cmplt_ps(w, zero), w);
      const __m128 above = _mm_cmpgt_ps(w, one);
      w = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, w));
      w = _mm_andnot_ps(outside, w);
      _mm_storeu_ps(&mNx[j], nx);
      _mm_storeu_ps(&mNy[j], ny);
      _mm_storeu_ps(&mW[j], w);
    }
#endif
    for (; j < count; ++j)
    {
      const float dy = p.y - qy[j];
      const float dx = p.x - qx[j];
      if (dy * dy + dx * dx > rangeSquared)
      {
        mNx[j] = 0.0f;
        mNy[j] = 0.0f;
        mW[j] = 0.0f;
        continue;
      }
      const float tx = qx[j] - p.x;
      const float ty = qy[j] - p.y;
      // float(sqrt(double(s))) is the correctly rounded single-precision root,
      // the same value sqrtf gives.
      const float len = static_cast<float>(std::sqrt(static_cast<double>(tx * tx + ty * ty)));
      mNx[j] = len != 0.0f ? tx / len : tx;
      mNy[j] = len != 0.0f ? ty / len : ty;
      float w = len * k + offset;
      if (w < 0.0f)
        w = 0.0f;
      else if (w > 1.0f)
        w = 1.0f;
      mW[j] = w;
    }
    for (; j < padded; ++j)
    {
      mNx[j] = 0.0f;
      mNy[j] = 0.0f;
      mW[j] = 0.0f;
    }
  }

  float evaluate(Vector2D position, Vector2D direction) const override
  {
    float best = 0.0f;
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 dx = _mm_set1_ps(direction.x);
    const __m128 dy = _mm_set1_ps(direction.y);
    __m128 vBest = _mm_setzero_ps();
    for (; j + 4 <= mCount; j += 4)
    {
      const __m128 alignment =
          _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&mNy[j]), dy), _mm_mul_ps(_mm_loadu_ps(&mNx[j]), dx));
      // maxps keeps its second operand unless the first is greater: the
      // scalar "if (candidate > best) best = candidate", NaN included.
      vBest = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(&mW[j]), alignment), vBest);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, vBest);
    for (float lane : lanes)
      if (lane > best)
        best = lane;
#endif
    for (; j < mCount; ++j)
    {
      const float alignment = mNy[j] * direction.y + mNx[j] * direction.x;
      const float candidate = mW[j] * alignment;
      if (candidate > best)
        best = candidate;
    }
    const float result = best > 0.0f ? best : 0.0f;
    if (mSink != nullptr)
    {
      static const Color INTEREST_LINE_COLOR(0, 255, 0, 1.0f);
      mSink->addLine(DebugLine{position, position + direction * (result * 30.0f + 15.0f), INTEREST_LINE_COLOR.redF(),
                               INTEREST_LINE_COLOR.greenF(), INTEREST_LINE_COLOR.blueF(),
                               INTEREST_LINE_COLOR.alphaF(), 2.0f});
    }
    return result;
  }

private:
  LineSink* mSink = nullptr;
  std::vector<float> mNx;
  std::vector<float> mNy;
  std::vector<float> mW;
  std::size_t mCount = 0;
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
  BoundObstacleBehavior obstacle;
  BoundInterestBehavior interest;
  std::vector<IContextBehavior*> dangerList;
  std::vector<IContextBehavior*> interestList;
  ContextMaps maps;
  RecordingLineSink lines;

  Worker()
  {
    dangerList.push_back(&obstacle);
    interestList.push_back(&interest);
  }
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

void SteeringStep::decideRange(unsigned int chunk)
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
  const std::size_t jobCount = mJobs.size();
  const std::size_t first = jobCount * chunk / mChunks;
  const std::size_t last = jobCount * (chunk + 1) / mChunks;
  for (std::size_t j = first; j < last; ++j)
  {
    Job& job = mJobs[j];
    worker.obstacle.bind(frame, job.position, lines);
    worker.interest.bind(frame, job.position, lines);
    job.data.acc = computeSteeringAcceleration(job.position, job.data, worker.dangerList, worker.interestList,
                                               frame.tolerance, frame.directions, frame.count, worker.maps);
    job.target->setData(job.data);
  }
}

void SteeringStep::run(ComponentManager& components, const UnitManager& units)
{
  const ObstacleContextBehavior* obstacle = ObstacleContextBehavior::getExistingInstance();
  const InterestContextBehavior* interest = InterestContextBehavior::getExistingInstance();

  // Gather the decisions in the order the serial step makes them, with the
  // same skips.
  mJobs.clear();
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
    {
      // Behaviour lists this step does not know: the serial step decides.
      components.updateContextComponents(&units);
      return;
    }
    const Unit* unit = units.getUnit(steering->getUnitID());
    if (unit == nullptr)
      continue;
    const PhysicsComponent* physics = components.getPhysicsComponent(unit->getPhysicsComponentID());
    if (physics == nullptr)
      continue;
    mJobs.push_back(Job{target, unit->getPosition(), physics->getData()});
  }
  if (mJobs.empty())
    return;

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
  LineSink* sink = getActiveLineSink();
  frame.visualize = sink != nullptr;

  const std::size_t jobCount = mJobs.size();
  // Small frames are not worth waking the other threads for.
  unsigned int chunks = jobCount < 64 ? 1u : std::min<unsigned int>(mThreads, static_cast<unsigned int>(jobCount));

  mFrame = &frame;
  mSink = sink;
  mChunks = chunks;
  // Captures one pointer, so the std::function keeps it without allocating.
  const std::function<void(unsigned int)> task = [this](unsigned int chunk) { decideRange(chunk); };
  mPool->run(chunks, task);

  if (frame.visualize)
  {
    for (unsigned int chunk = 1; chunk < chunks; ++chunk)
      for (const DebugLine& line : mWorkers[chunk]->lines.getLines())
        sink->addLine(line);
  }
}
