#pragma once

#include <cstddef>
#include <vector>

#include "graphics/Color.h"
#include "steering/DecisionKernel.h"
#include "units/Vector2D.h"

// What every decision of one frame reads, gathered once per frame: the
// concerns as columns, the constants, the directions. Read-only while the
// decisions run.
struct SteeringFrame
{
  // Obstacles as columns (corner, corner + size), padded with zeros to a
  // multiple of MAX_LANES; obstacleCount is the real number.
  std::vector<float> obstacleX, obstacleY, obstacleRight, obstacleBottom;
  std::size_t obstacleCount = 0;
  float obstacleRange = 0.0f;   // the behaviour's mMaxDistance
  float falloffDistance = 0.0f; // OBSTACLE_MAX_DISTANCE, when the falloff can be asked
  Color obstacleColor;
  // Centres of the points of interest, padded like the obstacles.
  std::vector<float> interestX, interestY;
  std::size_t interestCount = 0;
  float interestRange = 0.0f;
  float interestRangeSquared = 0.0f;
  // InterestNearness(interestRange)'s k and offset.
  float nearnessK = 0.0f;
  float nearnessOffset = 0.0f;
  float tolerance = 0.0f;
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
};
