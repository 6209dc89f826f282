#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "units/Component.h"
#include "steering/LineSink.h"
#include "steering/SteeringPath.h"
#include "foundation/Trackable.h"
#include "units/Vector2D.h"

class ComponentManager;
class ContextSteering;
class InterestContextBehavior;
class ObstacleContextBehavior;
class PhysicsComponent;
class PositionComponent;
class Unit;
class UnitManager;
struct Concern;


// A fixed set of worker threads that run one function over contiguous index
// ranges; the calling thread takes the first range. Threads are made once.
class WorkerPool : public Trackable
{
public:
  explicit WorkerPool(unsigned int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned int getThreadCount() const { return static_cast<unsigned int>(mWorkers.size()) + 1; }
  // Calls task(chunk) for chunk = 0 .. chunks-1, chunk 0 on this thread,
  // and returns when every chunk is done. chunks <= getThreadCount().
  void run(unsigned int chunks, const std::function<void(unsigned int)>& task);

private:
  void workerLoop(unsigned int index);

  std::vector<std::thread> mWorkers;
  std::mutex mMutex;
  std::condition_variable mStart;
  std::condition_variable mDone;
  const std::function<void(unsigned int)>* mTask = nullptr;
  unsigned int mChunks = 0;
  unsigned int mGeneration = 0;
  unsigned int mPending = 0;
  bool mQuit = false;
};

// Lets a fixed number of threads wait for each other between the phases of
// one WorkerPool run.
class SpinBarrier
{
public:
  // Before the run: how many threads take part.
  void reset(unsigned int parties);
  void wait();

private:
  unsigned int mParties = 1;
  std::atomic<unsigned int> mArrived{0};
  std::atomic<unsigned int> mGeneration{0};
};

// Every unit's steering decision for one frame, with exactly the results of
// ComponentManager::updateContextComponents, but
// - each constant is read once per frame instead of once per decision or hit;
// - per unit, the direction-independent work is done once: the obstacles whose
//   corner lies nearer than the obstacle range (no farther one can produce a
//   danger), and for each point of interest in range its direction and its
//   nearness weight;
// - the decisions run on several threads: each one reads the frame's cached
//   positions and the shared concerns and writes only its own unit's record;
//   visualisation lines are collected per thread and handed on in the order
//   the serial step gives.
// The choice of the direction itself is the shared computeSteeringAcceleration.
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

  // The world part of a frame, as Game::updateWorld's reference path runs it:
  // every unit caches its position, every context component decides (the
  // batched step above), every physics component integrates dt. The lookups
  // from ids to objects are cached until a unit or component is created or
  // destroyed.
  void step(ComponentManager& components, UnitManager& units, float dt);

  // Per-thread state: the unit-bound behaviours, maps and collected lines.
  struct Worker;
  // The frame's shared, read-only data: concerns, constants, directions.
  struct FrameData;

private:
  // One decision's inputs and result (each range writes only its own).
  struct Job
  {
    Vector2D position;
    PhysicsData data;
  };

  void refreshBindings(ComponentManager& components, UnitManager& units);
  // Fills the frame's shared data; returns the line sink (null when the
  // visualisation is off).
  LineSink* prepareFrame();
  void runChunk(unsigned int chunk);
  void cacheRange(std::size_t first, std::size_t last);
  void decideRange(unsigned int chunk, std::size_t first, std::size_t last);
  void integrateRange(std::size_t first, std::size_t last);

  struct UnitBinding
  {
    Unit* unit;
    const PositionComponent* position; // null: the unit keeps its cache
  };
  struct DecisionBinding
  {
    PhysicsComponent* target;         // the context component's physics
    const Unit* unit;                 // whose cached position is read
    const PhysicsComponent* source;   // the unit's physics, read for the decision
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
  SpinBarrier mBarrier;
  float mDT = 0.0f;
  float mWorldWidth = 0.0f;
  float mWorldHeight = 0.0f;
  bool mUnknownBehaviors = false;
  bool mBindingsValid = false;
  std::uint64_t mComponentsStamp = 0;
  std::uint64_t mUnitsStamp = 0;
  const ObstacleContextBehavior* mObstacle = nullptr;
  const InterestContextBehavior* mInterest = nullptr;

  unsigned int mThreads;
  WorkerPool* mPool = nullptr;
  const FrameData* mFrame = nullptr; // set for the parallel part of run()
  LineSink* mSink = nullptr;
  unsigned int mChunks = 1;
  std::vector<Job> mJobs;
  std::vector<Worker*> mWorkers;
};
