#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Trackable.h"
#include "parallel/SpinBarrier.h"
#include "steering/DecisionKernel.h"
#include "steering/LineSink.h"
#include "steering/SteeringContext.h"
#include "steering/SteeringFrame.h"
#include "steering/SteeringPath.h"
#include "units/Component.h"
#include "units/Vector2D.h"

class ContextSteering;
class ComponentManager;
struct DecisionCapture;
class IContextBehavior;
class PhysicsComponent;
class PositionComponent;
class Unit;
class UnitManager;
class WorkerPool;

// Below this many units (or decisions) a frame stays on one thread: waking
// a pool thread and passing the barriers costs some tens of microseconds,
// about what 64 decisions of a typical scene take on one core.
constexpr std::size_t MIN_WORK_TO_SPLIT = 64;
// More threads than this gain nothing on a frame of at most 5000 units.
constexpr unsigned int MAX_STEERING_THREADS = 64;

// Every unit's steering decision for one frame, with exactly the results of
// ComponentManager::updateContextComponents, but
// - each constant is read once per frame instead of once per decision or hit;
// - per unit, the direction-independent work is done once, and the decision
//   is the kernels' (DecisionKernel.inc), blended a block of units at once;
// - a unit that decides exactly as the one before it (units placed together
//   stay together) takes that decision again;
// - the frame's three phases (cache positions, decide, integrate) run on
//   several threads: each chunk of units reads the frame's cached positions
//   and the shared concerns and writes only its own units' records;
//   visualisation lines are collected per chunk and handed on in the order
//   the serial step gives.
// Everything a step reads besides the units and their components comes in
// its SteeringContext.
class SteeringStep : public Trackable
{
public:
  // threads 0 means one per processor core.
  explicit SteeringStep(unsigned int threads = 0);
  ~SteeringStep();
  SteeringStep(const SteeringStep&) = delete;
  SteeringStep& operator=(const SteeringStep&) = delete;

  void setThreads(unsigned int threads);
  unsigned int getThreads() const { return mThreads; }
  // Work (units or decisions) below which a frame stays on one thread;
  // MIN_WORK_TO_SPLIT unless a test forces small frames to split.
  void setMinimumSplitWork(std::size_t work) { mMinimumSplitWork = work; }

  // The world part of a frame, as Game::updateWorld's reference path runs it:
  // every unit caches its position, every context component decides (the
  // batched step above, on context: its lines go to context.lines, the
  // decision of context.capture's unit is recorded there), every physics
  // component integrates dt. The lookups from ids to objects are cached
  // until a unit or component is created or destroyed, or the context's
  // behaviours change. A unit steered by other behaviours than the
  // context's hands the whole frame to the reference code
  // (ComponentManager::updateContextComponents), which reads its own inputs.
  void step(ComponentManager& components, UnitManager& units, float dt, const SteeringContext& context);

  // The decision the next step on context would make for capture.unitID,
  // recorded into capture from the current world (the unit's position and
  // physics records as they are now) by the same decider, with no line drawn
  // (context.lines and context.capture are not used) and no record of any
  // unit written. False when the unit or its records cannot be found or its
  // steering uses behaviours other than the context's; the caller then asks
  // the reference code.
  bool evaluate(const ComponentManager& components, const UnitManager& units, DecisionCapture& capture,
                const SteeringContext& context);

  // What the last step did, for the tests that compare it with the
  // reference: how many decisions the batched decider made (0 when the step
  // left the decisions to the reference code), and in how many chunks.
  std::size_t getBatchedDecisions() const { return mBatchedDecisions; }
  // Of them, how many the kernel worked out (the others took the decision
  // of the unit before them again).
  std::size_t getKernelDecisions() const { return mKernelDecisions; }
  // The decision kernels' vector work in the last step.
  const KernelWork& getKernelWork() const { return mKernelWork; }
  unsigned int getChunks() const { return mChunks; }
  // What the last step's decisions read (the benchmark times the kernels'
  // phases on it).
  const SteeringFrame& getFrame() const { return mFrame; }

private:
  // The scratch of one chunk of a frame's work: its decider, maps and the
  // lines it collects. Chunk c's scratch is only touched by pool thread c.
  struct ChunkScratch;

  void refreshBindings(ComponentManager& components, UnitManager& units, const SteeringContext& context);
  // Fills mFrame from context, reading its constants.
  void prepareFrame(const SteeringContext& context);
  void runChunk(unsigned int chunk);
  void cacheRange(std::size_t first, std::size_t last);
  // The frame's neighbour snapshot (and its grid) from the cached positions.
  void takeNeighbours();
  // Unit binding i's entry of the snapshot: its cached position and its
  // physics record's velocity (0 without one).
  void snapshotUnit(std::size_t i);
  // With the map memory on: what a unit remembers, into the kernel's
  // columns (zeros when it remembers nothing of this direction count), and
  // after its decision the blended maps back into its memory.
  void recall(const ContextSteering& steering, KernelScratch& kernel) const;
  void remember(ContextSteering& steering, const KernelScratch& kernel);
  void decideRange(unsigned int chunk, std::size_t first, std::size_t last);
  void integrateRange(unsigned int chunk, std::size_t first, std::size_t last);

  struct UnitBinding
  {
    Unit* unit;
    const PositionComponent* position; // null: the unit keeps its cache
    const PhysicsComponent* physics;   // its velocity, for the neighbours (null: at rest)
  };
  struct DecisionBinding
  {
    PhysicsComponent* target;         // the context component's physics
    const Unit* unit;                 // whose cached position is read
    const PhysicsComponent* source;   // the unit's physics, read for the decision
    ContextSteering* steering;        // whose maps the unit remembers
  };
  struct PhysicsBinding
  {
    PhysicsComponent* physics;
    PositionComponent* position;
  };
  std::vector<UnitBinding> mUnitBindings;
  std::vector<DecisionBinding> mDecisionBindings;
  std::vector<PhysicsBinding> mPhysicsBindings;
  std::vector<PositionComponent*> mMovedPositions; // sorted, to check they are distinct
  bool mParallelPhysics = false;
  bool mDeciding = false;
  // The frame's neighbour behaviours and their snapshot (the world's).
  NeighbourStage mStage;
  NeighbourIndex* mNeighbours = nullptr;
  // Per decision, where its unit's nearest neighbours lay last frame: the
  // query's hint (only the chunk deciding it writes it).
  std::vector<float> mNearestHints;
  // The workers take the neighbour snapshot as they cache the positions.
  bool mSnapshotInWorkers = false;
  // A snapshot taken for evaluate() (the world's stays as its step took it).
  NeighbourIndex mEvaluateNeighbours;
  SpinBarrier mBarrier;
  // The first decision no chunk has taken yet (without lines, the chunks
  // take blocks of decisions from here).
  std::atomic<std::size_t> mNextDecision{0};
  float mDT = 0.0f;
  SimdLevel mLevel = SimdLevel::SSE2; // the step's instruction-set level
  float mWorldWidth = 0.0f;
  float mWorldHeight = 0.0f;
  bool mUnknownBehaviors = false;
  bool mBindingsValid = false;
  std::uint64_t mComponentsStamp = 0;
  std::uint64_t mUnitsStamp = 0;
  // The behaviours the bindings were checked against.
  const IContextBehavior* mObstacle = nullptr;
  const IContextBehavior* mInterest = nullptr;

  unsigned int mThreads;
  WorkerPool* mPool = nullptr;
  // The frame's shared data; kept so that its vectors are reused frame after
  // frame, and read-only while the chunks run.
  SteeringFrame mFrame;
  LineSink* mSink = nullptr; // the frame's line sink; null when no line is drawn
  unsigned int mChunks = 1;
  std::size_t mMinimumSplitWork = MIN_WORK_TO_SPLIT;
  std::size_t mBatchedDecisions = 0;
  std::size_t mKernelDecisions = 0;
  KernelWork mKernelWork;
  std::vector<ChunkScratch*> mScratch; // one per thread, index = chunk
  // The frame's recorded unit: written only by the chunk that decides for
  // mCaptureUnit, read after the workers are done. Null records nothing.
  DecisionCapture* mCapture = nullptr;
  const Unit* mCaptureUnit = nullptr;
};
