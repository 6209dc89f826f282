#include "SteeringStep.h"

#include <algorithm>
#include <cmath>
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

struct ObstacleRecord
{
  float x, y;   // corner
  float right;  // x + width
  float bottom; // y + height
};

struct FrameData
{
  std::vector<ObstacleRecord> obstacles;
  float obstacleRange = 0.0f;   // the behaviour's mMaxDistance
  float falloffDistance = 0.0f; // OBSTACLE_MAX_DISTANCE, read once per frame
  Color obstacleColor;
  std::vector<Vector2D> interestCenters;
  float interestRange = 0.0f;
  float interestRangeSquared = 0.0f;
  float tolerance = 0.0f;
  const Vector2D* directions = nullptr;
  unsigned int count = 0;
  bool visualize = false;
};

// The same test as rayHitsObstacle, on a compact record (right and bottom are
// the very sums that test forms).
inline bool hits(const Vector2D& p, const Vector2D& d, const ObstacleRecord& o)
{
  if (d.x == 0.0f)
  {
    const float rel = o.y - p.y;
    return o.x < p.x && p.x < o.right && std::fabs(rel + d.y) > std::fabs(rel - d.y);
  }
  const float tLeft = (o.x - p.x) / d.x;
  const float tRight = (o.right - p.x) / d.x;
  if (tRight > 0.0f)
  {
    const float yRight = d.y * tRight + p.y;
    if (o.y < yRight && yRight < o.bottom)
      return true;
  }
  if (tLeft > 0.0f)
  {
    const float yLeft = d.y * tLeft + p.y;
    if (o.y < yLeft && yLeft < o.bottom)
      return true;
  }
  return false;
}

// The obstacle behaviour bound to one unit: only the obstacles whose corner
// lies nearer than the range, in list order, with their corner distances.
class BoundObstacleBehavior : public IContextBehavior
{
public:
  void bind(const FrameData& frame, const Vector2D& p, LineSink* sink)
  {
    mFrame = &frame;
    mSink = sink;
    mCandidates.clear();
    const float range = frame.obstacleRange;
    // A corner whose squared distance is clearly beyond the range cannot be
    // nearer than it once rooted and rounded; the margin keeps that certain.
    const bool prefilter = range > 0.0f && range < 1.0e18f;
    const float limitSquared = prefilter ? range * range * 1.01f : 0.0f;
    for (std::size_t j = 0; j < frame.obstacles.size(); ++j)
    {
      const ObstacleRecord& o = frame.obstacles[j];
      const float dx = o.x - p.x;
      const float dy = o.y - p.y;
      const float sum = dx * dx + dy * dy;
      if (prefilter && sum > limitSquared)
        continue;
      const float dist = static_cast<float>(std::sqrt(static_cast<double>(sum)));
      if (dist < range)
        mCandidates.push_back(Candidate{static_cast<unsigned int>(j), dist});
    }
  }

  float evaluate(Vector2D position, Vector2D direction) const override
  {
    float closest = std::numeric_limits<float>::max();
    const ObstacleRecord* nearest = nullptr;
    for (const Candidate& c : mCandidates)
    {
      const ObstacleRecord& o = mFrame->obstacles[c.index];
      if (!hits(position, direction, o))
        continue;
      if (c.dist < closest)
      {
        closest = c.dist;
        nearest = &o;
      }
    }
    const Color& color = mFrame->obstacleColor;
    if (closest < mFrame->obstacleRange && nearest != nullptr)
    {
      const float value = ObstacleContextBehavior::obstacleFalloff(closest, mFrame->falloffDistance);
      if (mSink != nullptr)
        mSink->addLine(DebugLine{position, Vector2D(nearest->x, nearest->y), color.redF(), color.greenF(),
                                 color.blueF(), color.alphaF(), 5.0f * value});
      return value;
    }
    if (mSink != nullptr)
      mSink->addLine(DebugLine{position, position + (direction * mFrame->obstacleRange) / 5.0f, color.redF(),
                               color.greenF(), color.blueF(), MISS_ALPHA, 1.0f});
    return 0.0f;
  }

private:
  struct Candidate
  {
    unsigned int index;
    float dist;
  };
  const FrameData* mFrame = nullptr;
  LineSink* mSink = nullptr;
  std::vector<Candidate> mCandidates;
};

// The interest behaviour bound to one unit: for each point of interest in
// range, its unit direction and nearness weight, formed as the per-direction
// test forms them; only the alignment is left for each direction.
class BoundInterestBehavior : public IContextBehavior
{
public:
  void bind(const FrameData& frame, const Vector2D& p, LineSink* sink)
  {
    mSink = sink;
    mPoints.clear();
    const float maxDistance = frame.interestRange;
    for (const Vector2D& q : frame.interestCenters)
    {
      const float dy = p.y - q.y;
      const float dx = p.x - q.x;
      if (dy * dy + dx * dx > frame.interestRangeSquared)
        continue;
      const Vector2D toPoint = q - p;
      const Vector2D n = toPoint.normalized();
      const float dist = toPoint.length();
      const float k = 1.0f / (5.0f - maxDistance);
      float w = dist * k + (1.0f - k * 5.0f);
      if (w < 0.0f)
        w = 0.0f;
      else if (w > 1.0f)
        w = 1.0f;
      mPoints.push_back(Point{n, w});
    }
  }

  float evaluate(Vector2D position, Vector2D direction) const override
  {
    float best = -5000.0f;
    for (const Point& point : mPoints)
    {
      const float alignment = point.n.y * direction.y + point.n.x * direction.x;
      const float candidate = point.w * alignment;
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
  struct Point
  {
    Vector2D n;
    float w;
  };
  LineSink* mSink = nullptr;
  std::vector<Point> mPoints;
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
  frame.obstacles.clear();
  const ConcernManager* obstacleStore = obstacle->getConcernManager();
  if (obstacleStore != nullptr)
  {
    for (const Concern* o : obstacleStore->getObstacles())
      frame.obstacles.push_back(ObstacleRecord{o->mPos.x, o->mPos.y, o->mPos.x + o->mSize.x, o->mPos.y + o->mSize.y});
  }
  frame.obstacleRange = obstacle->getMaxDistance();
  frame.obstacleColor = obstacle->getColor();
  frame.falloffDistance =
      frame.obstacles.empty() ? 0.0f : GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE");
  frame.interestCenters.clear();
  const ConcernManager* interestStore = gGame != nullptr ? gGame->getConcernManager() : nullptr;
  if (interestStore != nullptr)
  {
    for (const Concern* c : interestStore->getInterests())
      frame.interestCenters.push_back(c->getCenter());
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

  auto decideRange = [this, &frame, sink, jobCount, chunks](unsigned int chunk) {
    Worker& worker = *mWorkers[chunk];
    // The first range's lines come first in the serial order, so they go
    // straight to the sink; the others wait in their worker's buffer.
    LineSink* lines = nullptr;
    if (frame.visualize)
    {
      worker.lines.clear();
      lines = chunk == 0 ? sink : &worker.lines;
    }
    const std::size_t first = jobCount * chunk / chunks;
    const std::size_t last = jobCount * (chunk + 1) / chunks;
    for (std::size_t j = first; j < last; ++j)
    {
      Job& job = mJobs[j];
      worker.obstacle.bind(frame, job.position, lines);
      worker.interest.bind(frame, job.position, lines);
      job.data.acc = computeSteeringAcceleration(job.position, job.data, worker.dangerList, worker.interestList,
                                                 frame.tolerance, frame.directions, frame.count, worker.maps);
      job.target->setData(job.data);
    }
  };
  mPool->run(chunks, decideRange);

  if (frame.visualize)
  {
    for (unsigned int chunk = 1; chunk < chunks; ++chunk)
      for (const DebugLine& line : mWorkers[chunk]->lines.getLines())
        sink->addLine(line);
  }
}
