#include "steering/SteeringContext.h"

#include "config/GlobalConstantManager.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/LevelChoice.h"
#include "steering/ObstacleContextBehavior.h"
#include "world/ConcernManager.h"

float SteeringConstant::read() const { return mName != nullptr ? GlobalConstantManager::getFloat(mName) : mValue; }

SteeringContext gatherSteeringContext(const ConcernManager* concerns, LineSink* lines, DecisionCapture* capture)
{
  SteeringContext context;
  const ObstacleContextBehavior* obstacle = ObstacleContextBehavior::getExistingInstance();
  context.obstacleBehavior = obstacle;
  context.interestBehavior = InterestContextBehavior::getExistingInstance();
  if (obstacle != nullptr)
  {
    if (const ConcernManager* obstacleStore = obstacle->getConcernManager())
      context.obstacles = &obstacleStore->getObstacles();
    context.obstacleRange = obstacle->getMaxDistance();
    context.obstacleColor = obstacle->getColor();
  }
  context.falloffDistance = SteeringConstant::live("OBSTACLE_MAX_DISTANCE");
  context.interests = concerns != nullptr ? &concerns->getInterests() : nullptr;
  context.interestRange = InterestContextBehavior::sMaxDistance;
  context.interestRangeSquared = InterestContextBehavior::sMaxDistanceSquared;
  context.dangerTolerance = SteeringConstant::live("DANGER_TOLERANCE");
  context.directions = gDirections.data();
  context.count = gNumDirections;
  context.level = stepLevelFor(gNumDirections);
  context.layout = kernelLayout();
  context.lines = lines;
  context.capture = capture;
  return context;
}
