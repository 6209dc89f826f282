#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/SimdLevel.h"
#include "units/Component.h"
#include "units/Vector2D.h"

struct SteeringFrame;

// The widest lane set (AVX-512: 16 floats). The frame's columns are padded
// with zeros to a multiple of it, so that every set reads whole vectors.
constexpr std::size_t MAX_LANES = 16;

// The obstacle prefilter compares squared corner distances with the squared
// range times this margin: a corner clearly beyond the range cannot be nearer
// than it once the distance is rooted and rounded, and 1% is far more than
// any rounding of a square and its root.
constexpr float PREFILTER_MARGIN = 1.01f;
// Above this range the squared range (times the margin) could overflow; the
// prefilter is then off and every obstacle gets the exact test.
constexpr float PREFILTER_MAX_RANGE = 1.0e18f;

// How much vector work the kernels did, in lanes: each pass through an inner
// loop counts the width of the lane set in use (padding lanes included, as
// the processor does the work for them too). The benchmark turns the counts
// into arithmetic per frame; counting costs a few additions per decision.
struct KernelWork
{
  std::uint64_t scanLanes = 0;   // obstacles or points looked at for range
  std::uint64_t rayLanes = 0;    // ray tests (rayHitsRectangle)
  std::uint64_t dangerLanes = 0; // falloffs formed
  std::uint64_t alignLanes = 0;  // weight times alignment

  void add(const KernelWork& other)
  {
    scanLanes += other.scanLanes;
    rayLanes += other.rayLanes;
    dangerLanes += other.dangerLanes;
    alignLanes += other.alignLanes;
  }
};

// The columns one chunk's decisions fill and reuse: the obstacles a unit's
// rays are tested against and the points of interest it sees, each with the
// terms that do not depend on the direction. fit() sizes them for a frame
// (with MAX_LANES to spare, for whole-vector stores); steady frames allocate
// nothing.
struct KernelScratch
{
  // Candidate obstacles: corner x - p.x, right - p.x, corner y - p.y, top,
  // bottom, corner distance, and whether p.x lies strictly between the sides
  // (1 or 0).
  std::vector<float> leftGap, rightGap, rel, top, bottom, dist, insideX;
  // Points of interest in range with a positive weight: unit direction
  // towards the point, and weight.
  std::vector<float> nx, ny, w;
  // Per direction: the distance of the nearest hit; per vector of
  // directions: the bits of the slots not masked.
  std::vector<float> closest;
  std::vector<unsigned int> open;
  // The work of the decisions since the owner last cleared it.
  KernelWork work;

  // Sizes the columns for a frame's obstacles and points of interest (only
  // ever grows).
  void fit(std::size_t obstacles, std::size_t interests, std::size_t directions)
  {
    if (obstacles > mObstacles || interests > mInterests || directions > mDirections)
      grow(obstacles, interests, directions);
  }

private:
  void grow(std::size_t obstacles, std::size_t interests, std::size_t directions);
  std::size_t mObstacles = 0; // what the columns hold room for
  std::size_t mInterests = 0;
  std::size_t mDirections = 0;
};

// Which way round the kernel's loops over directions and items (candidate
// obstacles, points of interest) run: directions in the lanes, items in the
// lanes, or (AUTO) whichever costs fewer vectors for the unit at hand. All
// give the same bits; the tests force each.
enum class KernelLayout
{
  AUTO,
  DIRECTIONS_IN_LANES,
  ITEMS_IN_LANES,
};
// The layout the next frames use; AUTO unless set. Not to be called while a
// step runs.
void setKernelLayout(KernelLayout layout);
KernelLayout kernelLayout();

// One unit's decision with no visualisation lines, with exactly the results
// of computeSteeringAcceleration over the shared obstacle and interest
// behaviours: fills danger and interest (frame.count values; the arrays hold
// a multiple of MAX_LANES) and returns the acceleration.
using DecisionKernel = Vector2D (*)(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                                    KernelScratch& scratch, float* danger, float* interest);

// The kernel built for level (every level this build knows has one).
DecisionKernel decisionKernel(SimdLevel level);

// The kernels of each lane set; decisionKernel picks among them.
Vector2D decideWith4Lanes(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                          KernelScratch& scratch, float* danger, float* interest);
Vector2D decideWith8Lanes(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                          KernelScratch& scratch, float* danger, float* interest);
Vector2D decideWith16Lanes(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                           KernelScratch& scratch, float* danger, float* interest);
