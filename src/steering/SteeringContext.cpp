/*
 * Collects what a steering step or a single evaluation reads from a world into one
 * SteeringContext. Obstacles come from the store the obstacle behaviour holds, points of interest
 * from the concerns passed in, and the remaining values from the settings. Lists, directions and
 * the neighbour snapshot are kept by pointer, so their owners must outlive the context.
 */
#include "steering/SteeringContext.h"

#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/LevelChoice.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"
#include "world/ConcernManager.h"

SteeringContext gatherSteeringContext(SteeringSettings& settings, const ConcernManager* concerns,
                                      LineSink* lines, DecisionCapture* capture)
{
  SteeringContext context;
  // Asks only for behaviours already made, so gathering creates none; without an obstacle
  // behaviour the obstacle list stays null and its range 0.
  const ObstacleContextBehavior* obstacle = settings.existingObstacle();
  context.obstacleBehavior = obstacle;
  context.interestBehavior = settings.existingInterest();
  if (obstacle != nullptr)
  {
    if (const ConcernManager* obstacleStore = obstacle->getConcernManager())
      context.obstacles = &obstacleStore->getObstacles();
    context.obstacleRange = obstacle->getMaxDistance();
    context.obstacleColor = obstacle->getColor();
  }
  // Read from the constants now in force, whereas obstacleRange is what the behaviour holds, so
  // the two can differ.
  context.falloffDistance = SteeringConstant::fixed(settings.constants().obstacleMaxDistance);
  context.interests = concerns != nullptr ? &concerns->getInterests() : nullptr;
  context.interestRange = settings.interestRange();
  context.interestRangeSquared = settings.interestRangeSquared();
  context.dangerTolerance = SteeringConstant::fixed(settings.constants().dangerTolerance);
  const DirectionSet& directions = settings.directions();
  context.directions = directions.data();
  context.count = directions.count();
  context.level = stepLevelFor(directions.count());
  context.layout = kernelLayout();
  context.neighbourStage = settings.neighbourStage();
  context.steady = settings.steady();
  context.neighbours = &settings.neighbours();
  context.lines = lines;
  context.capture = capture;
  return context;
}
