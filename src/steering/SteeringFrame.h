#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/Color.h"
#include "steering/Bands.h"
#include "steering/DecisionKernel.h"
#include "steering/SteadyChoice.h"
#include "units/Vector2D.h"

// What every decision of one frame reads, gathered once per frame: the
// concerns as columns, the constants, the directions. Read-only while the
// decisions run.
//
// Built in this order: clearConcerns, addObstacle for each obstacle, then
// finishObstacles; addInterest for each point of interest, then
// finishInterests; setDirections. The other fields are set directly.
struct SteeringFrame
{
  void clearConcerns();
  // An obstacle by its corner and size (the right and bottom edges are
  // corner + size, as the ray test computes them).
  void addObstacle(const Vector2D& corner, const Vector2D& size);
  void addInterest(const Vector2D& centre);
  // Pads the obstacle columns and, for a finite positive range, sorts and
  // bands them.
  void finishObstacles(float range);
  // Pads the interest columns, bands them for a finite non-negative squared
  // range, and sets the nearness weight's terms from range.
  void finishInterests(float range, float rangeSquared);
  // The directions, kept by pointer, and as padded columns.
  void setDirections(const Vector2D* directionSet, unsigned int directionCount);

  // Obstacles as columns (corner, corner + size), padded with zeros to a
  // multiple of MAX_LANES; obstacleCount is the real number.
  std::vector<float> obstacleX, obstacleY, obstacleRight, obstacleBottom;
  std::size_t obstacleCount = 0;
  float obstacleRange = 0.0f;   // the behaviour's mMaxDistance
  float falloffDistance = 0.0f; // OBSTACLE_MAX_DISTANCE, when the falloff can be asked
  Color obstacleColor;
  // The obstacles with a finite y again, sorted by y, padded like the
  // others, with their bands; used (banded) when the range is finite and
  // positive: a unit then scans only the obstacles within obstacleReach
  // (plus a rounding margin) of its height.
  std::vector<float> bandObstacleX, bandObstacleY, bandObstacleRight, bandObstacleBottom;
  Bands obstacleBands;
  bool obstaclesBanded = false;
  float obstacleReach = 0.0f;
  // Centres of the points of interest, padded like the obstacles.
  std::vector<float> interestX, interestY;
  std::size_t interestCount = 0;
  float interestRange = 0.0f;
  float interestRangeSquared = 0.0f;
  // The points of interest with a finite y, sorted and banded the same way.
  std::vector<float> bandInterestX, bandInterestY;
  Bands interestBands;
  bool interestsBanded = false;
  float interestReach = 0.0f;
  // InterestNearness(interestRange)'s k and offset.
  float nearnessK = 0.0f;
  float nearnessOffset = 0.0f;
  float tolerance = 0.0f;
  // Map memory and sub-slot steering.
  SteadyChoice steady;
  const Vector2D* directions = nullptr;
  unsigned int count = 0;
  // The directions as columns, padded with zeros to a multiple of MAX_LANES.
  std::vector<float> directionX, directionY;
  bool visualize = false;
  // The kernels of the instruction set in use this frame, and the way round
  // their loops run.
  SimdLevel level = SimdLevel::SSE2;
  KernelSet kernels{nullptr, nullptr, nullptr};
  KernelLayout layout = KernelLayout::AUTO;

private:
  std::vector<std::uint32_t> mBandOrder; // scratch of the bands' sorting
};
