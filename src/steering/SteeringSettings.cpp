/*
 * Makes a world's two context behaviours on first request and deletes them when dropped or when
 * the settings go. In the program's world a new behaviour also becomes the shared instance,
 * withdrawn again on dropping.
 */
#include "steering/SteeringSettings.h"

#include <new>
#include <string>

#include "foundation/DebugLog.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"

SteeringSettings::SteeringSettings(const ConcernManager* concerns, bool program)
    : mConcerns(concerns), mProgram(program), mDirections(program ? &DirectionSet::program() : &mOwnDirections)
{
}

SteeringSettings::~SteeringSettings()
{
  dropObstacle();
  dropInterest();
}

ObstacleContextBehavior* SteeringSettings::obstacle()
{
  if (mObstacle == nullptr)
  {
    mObstacle = new ObstacleContextBehavior(this);
    if (mProgram)
      ObstacleContextBehavior::setInstance(mObstacle);
  }
  return mObstacle;
}

InterestContextBehavior* SteeringSettings::interest()
{
  if (mInterest == nullptr)
  {
    mInterest = new InterestContextBehavior(this);
    // Replaces any range kept from a dropped behaviour with the constant now in force.
    if (mInterest != nullptr)
      setInterestRange(mConstants.interestMaxDistance);
    if (mProgram)
      InterestContextBehavior::setInstance(mInterest);
  }
  return mInterest;
}

void SteeringSettings::dropObstacle()
{
  // Cleared only if it still names this behaviour, and before the delete, so the shared pointer
  // never dangles.
  if (mProgram && ObstacleContextBehavior::getInstance() == mObstacle)
    ObstacleContextBehavior::setInstance(nullptr);
  delete mObstacle;
  mObstacle = nullptr;
}

void SteeringSettings::dropInterest()
{
  if (mProgram && InterestContextBehavior::getInstance() == mInterest)
    InterestContextBehavior::setInstance(nullptr);
  delete mInterest;
  mInterest = nullptr;
}

void SteeringSettings::setInterestRange(float range)
{
  mInterestRange = range;
  // A range of 300 gives 90000; one too large to square gives infinity, and the frame then leaves
  // the interests unbanded.
  mInterestRangeSquared = range * range;
}

void SteeringSettings::warnSubslot(std::int32_t value)
{
  // Only the last warned value is compared, and valid values never get here: 5, 1, 5 logs once,
  // but 5, -2, 5 logs three times.
  if (mWarnedSubslot && mLastWarnedSubslot == value)
    return;
  mWarnedSubslot = true;
  mLastWarnedSubslot = value;
  logWarning("Warning: SUBSLOT_STEERING " + std::to_string(value) + " is outside 0..1, using " +
             std::to_string(value > 1 ? 1 : 0) + ".");
}
