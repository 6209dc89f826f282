#include "steering/SteeringFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "steering/InterestContextBehavior.h"

namespace
{
// Columns padded with zeros to a multiple of the widest lanes, so that every
// lane set reads whole vectors.
void padToGroups(std::vector<float>& column)
{
  column.resize(roundUp(column.size(), MAX_LANES), 0.0f);
}

// to: column's values in the order given, padded like the columns (and with
// a whole vector to spare, for scans that start between vectors).
void gatherInOrder(const std::vector<float>& column, const std::vector<std::uint32_t>& order, std::vector<float>& to)
{
  to.clear();
  for (std::uint32_t i : order)
    to.push_back(column[i]);
  to.resize(roundUp(to.size(), MAX_LANES) + MAX_LANES, 0.0f);
}
} // namespace

void SteeringFrame::clearConcerns()
{
  for (std::vector<float>* column : {&obstacleX, &obstacleY, &obstacleRight, &obstacleBottom, &interestX, &interestY})
    column->clear();
  obstacleCount = 0;
  interestCount = 0;
}

void SteeringFrame::addObstacle(const Vector2D& corner, const Vector2D& size)
{
  obstacleX.push_back(corner.x);
  obstacleY.push_back(corner.y);
  obstacleRight.push_back(corner.x + size.x);
  obstacleBottom.push_back(corner.y + size.y);
  ++obstacleCount;
}

void SteeringFrame::addInterest(const Vector2D& centre)
{
  interestX.push_back(centre.x);
  interestY.push_back(centre.y);
  ++interestCount;
}

void SteeringFrame::finishObstacles(float range)
{
  for (std::vector<float>* column : {&obstacleX, &obstacleY, &obstacleRight, &obstacleBottom})
    padToGroups(*column);
  obstacleRange = range;
  // A candidate lies nearer than the range, so its corner's height differs
  // from the unit's by less than that (the 2% covers every rounding of the
  // distance); with no finite positive range every obstacle is scanned.
  obstaclesBanded = obstacleRange > 0.0f && obstacleRange < PREFILTER_MAX_RANGE;
  obstacleReach = obstacleRange * 1.02f;
  if (obstaclesBanded)
  {
    obstacleBands.build(obstacleY.data(), obstacleCount, mBandOrder);
    gatherInOrder(obstacleX, mBandOrder, bandObstacleX);
    gatherInOrder(obstacleY, mBandOrder, bandObstacleY);
    gatherInOrder(obstacleRight, mBandOrder, bandObstacleRight);
    gatherInOrder(obstacleBottom, mBandOrder, bandObstacleBottom);
  }
}

void SteeringFrame::finishInterests(float range, float rangeSquared)
{
  padToGroups(interestX);
  padToGroups(interestY);
  interestRange = range;
  interestRangeSquared = rangeSquared;
  // A point in range lies within the root of the squared range in height
  // (the 2% again covers the roundings).
  interestsBanded = std::isfinite(interestRangeSquared) && interestRangeSquared >= 0.0f;
  interestReach = std::sqrt(std::max(interestRangeSquared, 0.0f)) * 1.02f;
  if (interestsBanded)
  {
    interestBands.build(interestY.data(), interestCount, mBandOrder);
    gatherInOrder(interestX, mBandOrder, bandInterestX);
    gatherInOrder(interestY, mBandOrder, bandInterestY);
  }
  const InterestNearness nearness(interestRange);
  nearnessK = nearness.k;
  nearnessOffset = nearness.offset;
}

void SteeringFrame::setDirections(const Vector2D* directionSet, unsigned int directionCount)
{
  directions = directionSet;
  count = directionCount;
  directionX.clear();
  directionY.clear();
  for (unsigned int i = 0; i < count; ++i)
  {
    directionX.push_back(directions[i].x);
    directionY.push_back(directions[i].y);
  }
  padToGroups(directionX);
  padToGroups(directionY);
}
