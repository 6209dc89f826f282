#include "steering/SteeringStep.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

#include "parallel/WorkerPool.h"
#include "steering/ContextSteering.h"
#include "steering/DecisionCapture.h"
#include "steering/InterestContextBehavior.h"
#include "units/ComponentManager.h"
#include "units/ContextComponent.h"
#include "units/PhysicsComponent.h"
#include "units/UnitManager.h"
#include "world/Concern.h"

namespace
{
bool usesSharedBehaviors(const ContextSteering& steering, const IContextBehavior* obstacle,
                         const IContextBehavior* interest)
{
  const auto& danger = steering.getDangerBehaviors();
  const auto& interests = steering.getInterestBehaviors();
  return danger.size() == 1 && danger[0] == obstacle && interests.size() == 1 && interests[0] == interest;
}

// Columns padded with zeros to a multiple of the widest lanes, so that every
// lane set reads whole vectors.
void padToGroups(std::vector<float>& column)
{
  column.resize((column.size() + MAX_LANES - 1) / MAX_LANES * MAX_LANES, 0.0f);
}
} // namespace

struct SteeringStep::ChunkScratch : public Trackable
{
  BatchedDecider decider;
  ContextMaps maps;
  RecordingLineSink lines;
  std::size_t decisions = 0; // made by decider in this step
};

// ---------------------------------------------------------------------------
// SteeringStep

SteeringStep::SteeringStep(unsigned int threads) : mThreads(0) { setThreads(threads); }

SteeringStep::~SteeringStep()
{
  delete mPool;
  for (ChunkScratch* scratch : mScratch)
    delete scratch;
}

void SteeringStep::setThreads(unsigned int threads)
{
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, MAX_STEERING_THREADS);
  if (threads == mThreads && mPool != nullptr)
    return;
  delete mPool;
  mPool = new WorkerPool(threads);
  mThreads = threads;
  while (mScratch.size() < threads)
    mScratch.push_back(new ChunkScratch());
}

void SteeringStep::decideRange(unsigned int chunk, std::size_t first, std::size_t last)
{
  ChunkScratch& scratch = *mScratch[chunk];
  // The first range's lines come first in the serial order, so they go
  // straight to the sink; the others wait in their chunk's buffer.
  LineSink* lines = nullptr;
  if (mFrame.visualize)
  {
    scratch.lines.clear();
    lines = chunk == 0 ? mSink : &scratch.lines;
  }
  for (std::size_t j = first; j < last; ++j)
  {
    const DecisionBinding& binding = mDecisionBindings[j];
    PhysicsData data = binding.source->getData();
    const Vector2D acc = scratch.decider.decide(mFrame, binding.unit->getPosition(), data, lines, scratch.maps);
    // Never true while nothing is inspected (no binding's unit is null).
    if (binding.unit == mCaptureUnit)
      mCapture->record(binding.unit->getPosition(), data, scratch.maps.danger.data(), scratch.maps.interest.data(),
                       mFrame.count, mFrame.tolerance, acc);
    data.acc = acc;
    ++scratch.decisions;
    binding.target->setData(data);
  }
}

void SteeringStep::refreshBindings(ComponentManager& components, UnitManager& units,
                                   const SteeringContext& context)
{
  const IContextBehavior* obstacle = context.obstacleBehavior;
  const IContextBehavior* interest = context.interestBehavior;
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
    const ContextComponent& context = *entry.second;
    PhysicsComponent* target = components.getDecisionTarget(context);
    if (target == nullptr)
      continue;
    const ContextSteering& steering = *context.getSteering();
    if (!usesSharedBehaviors(steering, obstacle, interest))
      mUnknownBehaviors = true;
    const Unit* unit = nullptr;
    const PhysicsComponent* source = nullptr;
    if (steering.findDecisionInputs(&units, &components, unit, source))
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

void SteeringStep::step(ComponentManager& components, UnitManager& units, float dt, const SteeringContext& context)
{
  refreshBindings(components, units, context);
  mWorldWidth = components.getWorldWidth();
  mWorldHeight = components.getWorldHeight();
  mDT = dt;
  mBatchedDecisions = 0;
  mKernelWork = KernelWork();
  mCapture = context.capture;
  mCaptureUnit = mCapture != nullptr ? units.getUnit(mCapture->unitID) : nullptr;

  if (mUnknownBehaviors)
  {
    mChunks = 1;
    // Behaviour lists this step does not know: the serial step decides.
    cacheRange(0, mUnitBindings.size());
    components.updateContextComponents(&units);
    integrateRange(0, mPhysicsBindings.size());
    return;
  }

  mDeciding = !mDecisionBindings.empty();
  // Without decisions the frame is not prepared: no constant is read, as the
  // reference step reads none then.
  mSink = nullptr;
  if (mDeciding)
    prepareFrame(context);

  // One run of the workers does the three phases, each split into contiguous
  // ranges, with a barrier between phases: every position is cached before
  // any decision reads one, every decision is made before anything moves.
  const std::size_t work = std::max(mUnitBindings.size(), mDecisionBindings.size());
  mChunks = work < mMinimumSplitWork ? 1u : std::min<unsigned int>(mThreads, static_cast<unsigned int>(work));
  mChunks = std::max(mChunks, 1u);
  for (unsigned int chunk = 0; chunk < mChunks; ++chunk)
  {
    mScratch[chunk]->decisions = 0;
    mScratch[chunk]->decider.clearWork();
  }
  mBarrier.reset(mChunks);
  // Captures one pointer, so the std::function keeps it without allocating.
  const std::function<void(unsigned int)> task = [this](unsigned int chunk) { runChunk(chunk); };
  mPool->run(mChunks, task);
  for (unsigned int chunk = 0; chunk < mChunks; ++chunk)
  {
    mBatchedDecisions += mScratch[chunk]->decisions;
    mKernelWork.add(mScratch[chunk]->decider.getWork());
  }

  if (mSink != nullptr)
  {
    for (unsigned int chunk = 1; chunk < mChunks; ++chunk)
      for (const DebugLine& line : mScratch[chunk]->lines.getLines())
        mSink->addLine(line);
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

void SteeringStep::prepareFrame(const SteeringContext& context)
{
  SteeringFrame& frame = mFrame;
  frame.obstacleX.clear();
  frame.obstacleY.clear();
  frame.obstacleRight.clear();
  frame.obstacleBottom.clear();
  if (context.obstacles != nullptr)
  {
    for (const Concern* o : *context.obstacles)
    {
      frame.obstacleX.push_back(o->mPos.x);
      frame.obstacleY.push_back(o->mPos.y);
      frame.obstacleRight.push_back(o->mPos.x + o->mSize.x);
      frame.obstacleBottom.push_back(o->mPos.y + o->mSize.y);
    }
  }
  frame.obstacleCount = frame.obstacleX.size();
  for (std::vector<float>* column : {&frame.obstacleX, &frame.obstacleY, &frame.obstacleRight, &frame.obstacleBottom})
    padToGroups(*column);
  frame.obstacleRange = context.obstacleRange;
  frame.obstacleColor = context.obstacleColor;
  // The falloff reads the constant only where the reference step asks it:
  // for a hit nearer than the range, or for every ray when the range is
  // infinite (a ray that hits nothing is then nearer than the range too).
  const bool falloffAsked =
      frame.obstacleCount > 0 || frame.obstacleRange > std::numeric_limits<float>::max();
  frame.falloffDistance = falloffAsked ? context.falloffDistance.read() : 0.0f;
  frame.interestX.clear();
  frame.interestY.clear();
  if (context.interests != nullptr)
  {
    for (const Concern* c : *context.interests)
    {
      const Vector2D centre = c->getCenter();
      frame.interestX.push_back(centre.x);
      frame.interestY.push_back(centre.y);
    }
  }
  frame.interestCount = frame.interestX.size();
  padToGroups(frame.interestX);
  padToGroups(frame.interestY);
  frame.interestRange = context.interestRange;
  frame.interestRangeSquared = context.interestRangeSquared;
  const InterestNearness nearness(frame.interestRange);
  frame.nearnessK = nearness.k;
  frame.nearnessOffset = nearness.offset;
  frame.tolerance = context.dangerTolerance.read();
  frame.directions = context.directions;
  frame.count = context.count;
  frame.directionX.clear();
  frame.directionY.clear();
  for (unsigned int i = 0; i < frame.count; ++i)
  {
    frame.directionX.push_back(context.directions[i].x);
    frame.directionY.push_back(context.directions[i].y);
  }
  padToGroups(frame.directionX);
  padToGroups(frame.directionY);
  frame.kernel = decisionKernel(context.level);
  frame.layout = context.layout;
  frame.visualize = context.lines != nullptr;
  mSink = context.lines;
}

bool SteeringStep::evaluate(const ComponentManager& components, const UnitManager& units, DecisionCapture& capture,
                            const SteeringContext& context)
{
  const IContextBehavior* obstacle = context.obstacleBehavior;
  const IContextBehavior* interest = context.interestBehavior;
  const Unit* unit = units.getUnit(capture.unitID);
  if (unit == nullptr || obstacle == nullptr || interest == nullptr)
    return false;
  const ContextComponent* component = components.getContextComponent(unit->getContextComponentID());
  if (component == nullptr || components.getDecisionTarget(*component) == nullptr ||
      !usesSharedBehaviors(*component->getSteering(), obstacle, interest))
    return false;
  const Unit* steered = nullptr;
  const PhysicsComponent* source = nullptr;
  if (!component->getSteering()->findDecisionInputs(&units, &components, steered, source))
    return false;
  // The next step caches the position component's position before deciding.
  const PositionComponent* position = components.getPositionComponent(steered->getPositionComponentID());
  const Vector2D p = position != nullptr ? position->getPosition() : steered->getPosition();
  const PhysicsData data = source->getData();

  prepareFrame(context);
  mSink = nullptr;
  mFrame.visualize = false;
  ChunkScratch& scratch = *mScratch[0];
  const Vector2D acc = scratch.decider.decide(mFrame, p, data, nullptr, scratch.maps);
  capture.record(p, data, scratch.maps.danger.data(), scratch.maps.interest.data(), mFrame.count, mFrame.tolerance,
                 acc);
  return true;
}
