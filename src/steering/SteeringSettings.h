#pragma once

#include "config/ConstantSet.h"
#include "steering/DirectionSet.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/SteadyChoice.h"

class ConcernManager;
class InterestContextBehavior;
class LineSink;
class ObstacleContextBehavior;

// Everything a world's steering reads besides its units and concerns: the
// constants in force, the direction set, the two context behaviours with
// their ranges, and where the behaviours' debug lines go. Each World owns one
// and hands it to the parts it makes, so that nothing a step reads is shared
// between worlds. The live program's world builds the process-wide direction
// set (gDirections) and its behaviours are the shared instances that
// ObstacleContextBehavior::getInstance and InterestContextBehavior::getInstance
// name. One thread at a time (a step's workers only read it).
class SteeringSettings
{
public:
  // concerns: the world's store, which the behaviours look at (not owned).
  // program: this is the live program's world (see above).
  SteeringSettings(const ConcernManager* concerns, bool program);
  ~SteeringSettings();
  SteeringSettings(const SteeringSettings&) = delete;
  SteeringSettings& operator=(const SteeringSettings&) = delete;

  // The constants in force: what the world's last CONSTANTS command gave
  // (all 0 before the first).
  const ConstantSet& constants() const { return mConstants; }
  void setConstants(const ConstantSet& values)
  {
    mConstants = values;
    mNeighbourStage = NeighbourStage::of(values);
    mSteady = SteadyChoice::of(values);
    if (values.subslotSteering != 0 && values.subslotSteering != 1)
      warnSubslot(values.subslotSteering);
  }
  // The neighbour behaviours these constants turn on (none until a CONSTANTS
  // command turns one on).
  const NeighbourStage& neighbourStage() const { return mNeighbourStage; }
  // The map memory and sub-slot steering these constants ask for.
  const SteadyChoice& steady() const { return mSteady; }

  DirectionSet& directions() { return *mDirections; }
  const DirectionSet& directions() const { return *mDirections; }

  // The behaviours, made at their first use as a unit's steering asks for
  // them: the obstacle range from OBSTACLE_MAX_DISTANCE, the interest range
  // from INTEREST_MAX_DISTANCE, both as in force then. Null only if the heap
  // refused.
  ObstacleContextBehavior* obstacle();
  InterestContextBehavior* interest();
  // The behaviours if they were made, without making them.
  ObstacleContextBehavior* existingObstacle() const { return mObstacle; }
  InterestContextBehavior* existingInterest() const { return mInterest; }
  // Forgets a behaviour, so that its next use makes it again from the
  // constants then in force (a restored world whose source had none yet).
  void dropObstacle();
  void dropInterest();

  // The interest range (pixels) and its square, as the interest behaviour
  // uses them: set when that behaviour is made and by every refresh. Kept
  // when the behaviour is dropped.
  float interestRange() const { return mInterestRange; }
  float interestRangeSquared() const { return mInterestRangeSquared; }
  void setInterestRange(float range);

  // Where the behaviours' debug lines go; null draws none.
  void setLineSink(LineSink* sink) { mLines = sink; }
  LineSink* lineSink() const { return mLines; }

  const ConcernManager* concerns() const { return mConcerns; }

  // The units as the current frame's decisions see them, for the neighbour
  // behaviours: taken by the step before its decisions when any of them is
  // on.
  NeighbourIndex& neighbours() { return mNeighbours; }
  const NeighbourIndex& neighbours() const { return mNeighbours; }

private:
  // One log line for a SUBSLOT_STEERING outside 0..1 (cut to the nearer),
  // again only when the value changes.
  void warnSubslot(std::int32_t value);

  NeighbourIndex mNeighbours;
  NeighbourStage mNeighbourStage;
  SteadyChoice mSteady;
  bool mWarnedSubslot = false;
  std::int32_t mLastWarnedSubslot = 0;
  const ConcernManager* mConcerns;
  bool mProgram;
  ConstantSet mConstants;
  DirectionSet mOwnDirections;
  DirectionSet* mDirections;
  ObstacleContextBehavior* mObstacle = nullptr;
  InterestContextBehavior* mInterest = nullptr;
  float mInterestRange = 0.0f;
  float mInterestRangeSquared = 0.0f;
  LineSink* mLines = nullptr;
};
