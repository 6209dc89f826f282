#include "steering/SteeringStep.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "parallel/WorkerPool.h"
#include "steering/ContextSteering.h"
#include "steering/DecisionCapture.h"
#include "steering/DecisionLines.h"
#include "units/ComponentManager.h"
#include "units/ContextComponent.h"
#include "units/FacingAngle.h"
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
} // namespace

// Aligned to a cache line (and so a whole number of lines long): two chunks'
// scratch never share a line.
struct alignas(CACHE_LINE) SteeringStep::ChunkScratch : public Trackable
{
  KernelScratch kernel;
  BlendBlock blend;
  RecordingLineSink lines;
  std::size_t decisions = 0;       // made by the batched step in this step
  std::size_t kernelDecisions = 0; // of them, worked out by the kernel (not taken again)
  // The physics of one block: the position records and velocities.
  PositionData positions[BlendBlock::SIZE];
  float velX[BlendBlock::SIZE];
  float velY[BlendBlock::SIZE];
  float headings[BlendBlock::SIZE];
  // The deciding unit's neighbours and lobes.
  NeighbourList neighbours;
  UnitLobes lobes;
  // With the map memory on: what the unit whose decision the scratch holds
  // remembered before it (empty: nothing).
  MapMemory lastRemembered;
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

namespace
{
// Whether a unit at p with the physics record data decides exactly as the
// unit before it did (at lastP with lastData): a decision reads only the
// position, the velocity and the acceleration limit. Units placed together
// stay together, so they come in runs.
bool decidesAlike(const Vector2D& p, const PhysicsData& data, const Vector2D& lastP, const PhysicsData& lastData)
{
  const float inputs[5] = {p.x, p.y, data.vel.x, data.vel.y, data.maxAcc};
  const float last[5] = {lastP.x, lastP.y, lastData.vel.x, lastData.vel.y, lastData.maxAcc};
  return std::memcmp(inputs, last, sizeof(inputs)) == 0;
}

// With the map memory on, whether a unit remembers (remembered: its memory,
// null for nothing) exactly what the last unit decided remembered (last:
// empty for nothing), bit for bit.
bool sameMemory(const float* remembered, const MapMemory& last, std::size_t values)
{
  if (remembered == nullptr || last.empty())
    return remembered == nullptr && last.empty();
  return last.size() == values && std::memcmp(remembered, last.data(), values * sizeof(float)) == 0;
}
} // namespace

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
  KernelScratch& kernel = scratch.kernel;
  BlendBlock& block = scratch.blend;
  kernel.fit(mFrame.obstacleCount, mFrame.interestCount, mFrame.count);
  const bool keepNearest = lines != nullptr;
  Decision decision;
  Vector2D lastP;
  PhysicsData lastData;
  bool haveLast = false;
  const SteadyChoice& steady = mFrame.steady;
  const bool remembers = steady.remembers();
  // A decision of its own for every unit when the neighbours make it one;
  // with the memory on, alike units must also remember alike.
  const bool reuse = !mStage.active();
  const std::size_t mapValues = 2u * mFrame.count;
  for (std::size_t start = first; start < last; start += BlendBlock::SIZE)
  {
    const std::size_t rows = std::min<std::size_t>(BlendBlock::SIZE, last - start);
    scratch.decisions += rows;
    std::size_t capturedRow = BlendBlock::SIZE;
    for (std::size_t k = 0; k < rows; ++k)
    {
      const DecisionBinding& binding = mDecisionBindings[start + k];
      const Vector2D& p = binding.unit->getPosition();
      const PhysicsData& data = binding.source->getData();
      if (mStage.active())
      {
        // A unit's neighbours make its decision its own: none is taken again.
        const UnitID id = binding.unit->getID();
        float& hint = mNearestHints[start + k];
        mNeighbours->query(p, id, mStage.reachSquared, scratch.neighbours, hint);
        hint = scratch.neighbours.capDistance;
        mStage.shape(UnitView{p, data.vel, id}, scratch.neighbours, scratch.lobes);
        kernel.lobes = &scratch.lobes;
      }
      const float* remembered = remembers ? binding.steering->rememberedFor(mFrame.count) : nullptr;
      if (haveLast && decidesAlike(p, data, lastP, lastData) &&
          (!remembers || sameMemory(remembered, scratch.lastRemembered, mapValues)))
      {
        // The scratch still holds the last decision: the same maps, the
        // same choice, the same blend (and the same maps to remember).
        if (k > 0)
          block.copy(k, k - 1);
        else
          block.set(k, decision, mFrame.directions, data, steady.subslot);
        if (remembers)
          remember(*binding.steering, kernel);
      }
      else
      {
        if (remembers)
        {
          if (remembered != nullptr)
            scratch.lastRemembered.assign(remembered, remembered + mapValues);
          else
            scratch.lastRemembered.clear();
          recall(*binding.steering, kernel);
        }
        mFrame.kernels.decide(mFrame, p, kernel, keepNearest, decision);
        if (remembers)
          remember(*binding.steering, kernel);
        block.set(k, decision, mFrame.directions, data, steady.subslot);
        ++scratch.kernelDecisions;
        lastP = p;
        lastData = data;
        haveLast = reuse;
      }
      if (lines != nullptr)
        addDecisionLines(mFrame, p, decision, *lines);
      // Never true while nothing is inspected (no binding's unit is null).
      if (binding.unit == mCaptureUnit)
      {
        mCapture->record(p, data, mFrame.tolerance, decision, Vector2D());
        mCapture->recordShares(mStage.active() ? &scratch.lobes : nullptr, mFrame.directions);
        mCapture->recordSteady(steady, kernel.rememberedDanger.data(), kernel.rememberedInterest.data(),
                               mFrame.directions);
        capturedRow = k;
      }
    }
    block.clearFrom(rows);
    mFrame.kernels.blend(block, roundUp(rows, MAX_LANES));
    for (std::size_t k = 0; k < rows; ++k)
    {
      const DecisionBinding& binding = mDecisionBindings[start + k];
      PhysicsData data = binding.source->getData();
      data.acc = Vector2D(block.ax[k], block.ay[k]);
      binding.target->setData(data);
    }
    if (capturedRow < rows)
      mCapture->acceleration = Vector2D(block.ax[capturedRow], block.ay[capturedRow]);
  }
  kernel.lobes = nullptr;
}

void SteeringStep::recall(const ContextSteering& steering, KernelScratch& kernel) const
{
  const unsigned int count = mFrame.count;
  const float* remembered = steering.rememberedFor(count);
  const std::size_t padded = roundUp(count, MAX_LANES);
  float* danger = kernel.rememberedDanger.data();
  float* interest = kernel.rememberedInterest.data();
  if (remembered != nullptr)
  {
    std::memcpy(danger, remembered, count * sizeof(float));
    std::memcpy(interest, remembered + count, count * sizeof(float));
    std::fill(danger + count, danger + padded, 0.0f);
    std::fill(interest + count, interest + padded, 0.0f);
  }
  else
  {
    std::fill(danger, danger + padded, 0.0f);
    std::fill(interest, interest + padded, 0.0f);
  }
}

void SteeringStep::remember(ContextSteering& steering, const KernelScratch& kernel)
{
  const unsigned int count = mFrame.count;
  MapMemory& memory = steering.memory();
  memory.resize(2u * count);
  std::memcpy(memory.data(), kernel.danger.data(), count * sizeof(float));
  std::memcpy(memory.data() + count, kernel.keptInterest.data(), count * sizeof(float));
}

void SteeringStep::takeNeighbours()
{
  mNeighbours->resize(mUnitBindings.size());
  for (std::size_t i = 0; i < mUnitBindings.size(); ++i)
    snapshotUnit(i);
  mNeighbours->buildGrid(mStage.reach, mLevel);
}

void SteeringStep::snapshotUnit(std::size_t i)
{
  const UnitBinding& binding = mUnitBindings[i];
  mNeighbours->set(i, binding.unit->getID(), binding.unit->getPosition(),
                   binding.physics != nullptr ? binding.physics->getData().vel : Vector2D());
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
    mUnitBindings.push_back(UnitBinding{entry.second,
                                        components.getPositionComponent(entry.second->getPositionComponentID()),
                                        components.getPhysicsComponent(entry.second->getPhysicsComponentID())});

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
    if (steering.findDecisionInputs(&units, &components, unit, source) && context.getSteering() != nullptr)
      mDecisionBindings.push_back(DecisionBinding{target, unit, source, context.getSteering()});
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
  mLevel = context.level;
  mBatchedDecisions = 0;
  mKernelDecisions = 0;
  mKernelWork = KernelWork();
  mCapture = context.capture;
  mCaptureUnit = mCapture != nullptr ? units.getUnit(mCapture->unitID) : nullptr;

  mStage = context.neighbourStage;
  mNeighbours = context.neighbours;
  if (mNeighbours == nullptr)
    mStage = NeighbourStage();
  mSnapshotInWorkers = false;
  if (mUnknownBehaviors)
  {
    mChunks = 1;
    // Behaviour lists this step does not know: the serial step decides.
    cacheRange(0, mUnitBindings.size());
    if (mStage.active())
      takeNeighbours();
    components.updateContextComponents(&units);
    integrateRange(0, 0, mPhysicsBindings.size());
    return;
  }

  mDeciding = !mDecisionBindings.empty();
  // Without decisions the frame is not prepared: no constant is read, as the
  // reference step reads none then.
  mSink = nullptr;
  if (mDeciding)
    prepareFrame(context);
  if (mDeciding && mStage.active())
  {
    // A decision's hint is the one its unit left last frame (or, after the
    // units changed, another unit's: any hint gives the same neighbours).
    mNearestHints.resize(mDecisionBindings.size(), 0.0f);
    // Each chunk takes its units' part of the snapshot as it caches their
    // positions; the grid is built over it before any decision.
    mNeighbours->resize(mUnitBindings.size());
    mSnapshotInWorkers = true;
  }

  // One run of the workers does the three phases, each split into contiguous
  // ranges, with a barrier between phases: every position is cached before
  // any decision reads one, every decision is made before anything moves.
  const std::size_t work = std::max(mUnitBindings.size(), mDecisionBindings.size());
  mChunks = work < mMinimumSplitWork ? 1u : std::min<unsigned int>(mThreads, static_cast<unsigned int>(work));
  mChunks = std::max(mChunks, 1u);
  for (unsigned int chunk = 0; chunk < mChunks; ++chunk)
  {
    mScratch[chunk]->decisions = 0;
    mScratch[chunk]->kernelDecisions = 0;
    mScratch[chunk]->kernel.work = KernelWork();
  }
  mBarrier.reset(mChunks);
  mNextDecision.store(0, std::memory_order_relaxed);
  // Captures one pointer, so the std::function keeps it without allocating.
  const std::function<void(unsigned int)> task = [this](unsigned int chunk) { runChunk(chunk); };
  mPool->run(mChunks, task);
  for (unsigned int chunk = 0; chunk < mChunks; ++chunk)
  {
    mBatchedDecisions += mScratch[chunk]->decisions;
    mKernelDecisions += mScratch[chunk]->kernelDecisions;
    mKernelWork.add(mScratch[chunk]->kernel.work);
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
  if (mSnapshotInWorkers)
  {
    if (chunk == 0)
      mNeighbours->buildGrid(mStage.reach, mLevel);
    mBarrier.wait();
  }
  if (mDeciding && mFrame.visualize)
  {
    // The lines keep the serial order: each chunk decides one contiguous
    // range and its lines follow the previous chunk's.
    range(mDecisionBindings.size(), first, last);
    decideRange(chunk, first, last);
  }
  else if (mDeciding)
  {
    // Units cost what their surroundings cost: the chunks take blocks of
    // decisions as they come free, so that none waits for another.
    const std::size_t decisions = mDecisionBindings.size();
    for (;;)
    {
      first = mNextDecision.fetch_add(BlendBlock::SIZE, std::memory_order_relaxed);
      if (first >= decisions)
        break;
      decideRange(chunk, first, std::min(first + BlendBlock::SIZE, decisions));
    }
  }
  mBarrier.wait();
  if (mParallelPhysics)
  {
    range(mPhysicsBindings.size(), first, last);
    integrateRange(chunk, first, last);
  }
  else if (chunk == 0)
  {
    integrateRange(chunk, 0, mPhysicsBindings.size());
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
    // A unit's hook changes only that unit: its entry is final here.
    if (mSnapshotInWorkers)
      snapshotUnit(i);
  }
}

void SteeringStep::integrateRange(unsigned int chunk, std::size_t first, std::size_t last)
{
  if (!mParallelPhysics)
  {
    // Two components move one position: each must see the other's result,
    // in order.
    for (std::size_t i = first; i < last; ++i)
      mPhysicsBindings[i].physics->integrate(mDT, mPhysicsBindings[i].position, mWorldWidth, mWorldHeight);
    return;
  }
  // A step that moves nothing (dt not positive) leaves every record.
  if (!(mDT > 0.0f))
    return;
  // Every component moves its own position: a block of them moves, then
  // their facings are worked out together.
  ChunkScratch& scratch = *mScratch[chunk];
  for (std::size_t start = first; start < last; start += BlendBlock::SIZE)
  {
    const std::size_t rows = std::min<std::size_t>(BlendBlock::SIZE, last - start);
    for (std::size_t k = 0; k < rows; ++k)
    {
      const PhysicsBinding& binding = mPhysicsBindings[start + k];
      PositionData& position = scratch.positions[k];
      position = binding.position->getData();
      binding.physics->integrateMotion(mDT, position, mWorldWidth, mWorldHeight);
      scratch.velX[k] = binding.physics->getData().vel.x;
      scratch.velY[k] = binding.physics->getData().vel.y;
    }
    headings(scratch.velX, scratch.velY, scratch.headings, rows, mLevel);
    for (std::size_t k = 0; k < rows; ++k)
    {
      scratch.positions[k].facing = facingOf(scratch.headings[k]);
      mPhysicsBindings[start + k].position->setData(scratch.positions[k]);
    }
  }
}

void SteeringStep::prepareFrame(const SteeringContext& context)
{
  SteeringFrame& frame = mFrame;
  frame.clearConcerns();
  if (context.obstacles != nullptr)
    for (const Concern* o : *context.obstacles)
      frame.addObstacle(o->mPos, o->mSize);
  frame.finishObstacles(context.obstacleRange);
  frame.obstacleColor = context.obstacleColor;
  // The falloff reads the constant only where the reference step asks it:
  // for a hit nearer than the range, or for every ray when the range is
  // infinite (a ray that hits nothing is then nearer than the range too).
  const bool falloffAsked =
      frame.obstacleCount > 0 || frame.obstacleRange > std::numeric_limits<float>::max();
  frame.falloffDistance = falloffAsked ? context.falloffDistance.read() : 0.0f;
  if (context.interests != nullptr)
    for (const Concern* c : *context.interests)
      frame.addInterest(c->getCenter());
  frame.finishInterests(context.interestRange, context.interestRangeSquared);
  frame.tolerance = context.dangerTolerance.read();
  frame.steady = context.steady;
  frame.setDirections(context.directions, context.count);
  frame.level = context.level;
  frame.kernels = kernelsFor(context.level);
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
  scratch.kernel.fit(mFrame.obstacleCount, mFrame.interestCount, mFrame.count);
  const NeighbourStage& stage = context.neighbourStage;
  if (stage.active())
  {
    // The neighbours as the next step will see them (one unit asks: the
    // scan, which finds what the grid would).
    mEvaluateNeighbours.gather(units, components, true);
    mEvaluateNeighbours.scan(p, steered->getID(), stage.reachSquared, scratch.neighbours);
    stage.shape(UnitView{p, data.vel, steered->getID()}, scratch.neighbours, scratch.lobes);
    scratch.kernel.lobes = &scratch.lobes;
  }
  // Reads the unit's memory and writes none.
  const SteadyChoice& steady = mFrame.steady;
  if (steady.remembers())
    recall(*component->getSteering(), scratch.kernel);
  Decision decision;
  mFrame.kernels.decide(mFrame, p, scratch.kernel, false, decision);
  scratch.kernel.lobes = nullptr;
  BlendBlock& block = scratch.blend;
  block.set(0, decision, mFrame.directions, data, steady.subslot);
  block.clearFrom(1);
  mFrame.kernels.blend(block, MAX_LANES);
  capture.record(p, data, mFrame.tolerance, decision, Vector2D(block.ax[0], block.ay[0]));
  capture.recordShares(stage.active() ? &scratch.lobes : nullptr, mFrame.directions);
  capture.recordSteady(steady, scratch.kernel.rememberedDanger.data(), scratch.kernel.rememberedInterest.data(),
                       mFrame.directions);
  return true;
}
