#pragma once

#include <vector>

#include "graphics/Color.h"
#include "parallel/SimdLevel.h"
#include "steering/DecisionKernel.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/SteadyChoice.h"
#include "units/Vector2D.h"

class ConcernManager;
struct Concern;
struct DecisionCapture;
class IContextBehavior;
class LineSink;
class SteeringSettings;

// A constant the batched step reads where it needs it (a plain value: the
// world's constants in force, or a test's own).
class SteeringConstant
{
public:
  SteeringConstant() = default;
  static SteeringConstant fixed(float value)
  {
    SteeringConstant constant;
    constant.mValue = value;
    return constant;
  }

  float read() const { return mValue; }

private:
  float mValue = 0.0f;
};

// Everything the batched steering step reads besides the units and their
// components: the concerns, the ranges and constants, the directions, the
// kernel, where the lines go and which decision is recorded. The step reads
// nothing process-wide. The pointers
// are not owned and must stay valid, and the vectors unchanged, while a step
// or an evaluation runs.
struct SteeringContext
{
  // The two behaviours a unit must steer by (exactly one danger behaviour,
  // this one, and one interest behaviour, this one) for the batched code to
  // decide for it. They are compared by identity only: what they would read
  // is given by the fields below. A frame with any other unit is handed to
  // the reference code whole, and that code reads its own inputs.
  const IContextBehavior* obstacleBehavior = nullptr;
  const IContextBehavior* interestBehavior = nullptr;

  // The obstacles, in list order (null: none); a hit at obstacleRange
  // pixels or farther counts as none; the colour of the obstacle lines.
  const std::vector<Concern*>* obstacles = nullptr;
  float obstacleRange = 0.0f;
  Color obstacleColor;
  // m in the falloff 1 - sqrt(dist / m); read only in a frame where some
  // falloff can be asked (an obstacle exists or the range is infinite).
  SteeringConstant falloffDistance;

  // The points of interest, in list order (null: none), and the distance
  // within which they count (pixels) with its square, as the reference
  // keeps both.
  const std::vector<Concern*>* interests = nullptr;
  float interestRange = 0.0f;
  float interestRangeSquared = 0.0f;

  // Danger above it masks a slot; read only when some decision is made.
  SteeringConstant dangerTolerance;

  // The direction slots (count of them).
  const Vector2D* directions = nullptr;
  unsigned int count = 0;

  // The instruction-set level whose kernel decides when no lines are drawn
  // (one availableSimdLevels() lists), and the way round its loops run.
  SimdLevel level = SimdLevel::SSE2;
  KernelLayout layout = KernelLayout::AUTO;

  // The neighbour behaviours on this frame (none: the frame is decided as
  // before they existed), and the snapshot the step takes for them (the
  // world's; written by the step before its decisions).
  NeighbourStage neighbourStage;
  NeighbourIndex* neighbours = nullptr;
  // Map memory and sub-slot steering (off: the decisions are as before).
  SteadyChoice steady;

  // Where the decisions' visualisation lines go, in the serial order; null
  // draws none.
  LineSink* lines = nullptr;
  // The one unit whose decision a step records (null: none).
  DecisionCapture* capture = nullptr;
};

// The context of a world: its obstacle and interest behaviours (obstacles
// from the obstacle behaviour's store, its range and colour; the interest
// range), the points of interest of concerns, its direction set, the
// instruction-set level picked for it and the kernel layout in use, with
// OBSTACLE_MAX_DISTANCE and DANGER_TOLERANCE as in force. Allocates nothing.
SteeringContext gatherSteeringContext(SteeringSettings& settings, const ConcernManager* concerns,
                                      LineSink* lines, DecisionCapture* capture);
