#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/CacheLine.h"
#include "parallel/SimdLevel.h"
#include "units/Component.h"
#include "units/Vector2D.h"

struct SteeringFrame;
struct UnitLobes;

// The widest lane set (AVX-512: 16 floats). The frame's columns are padded
// with zeros to a multiple of it, so that every set reads whole vectors.
constexpr std::size_t MAX_LANES = 16;

// Rounds n up to a multiple of lanes.
constexpr std::size_t roundUp(std::size_t n, std::size_t lanes) { return (n + lanes - 1) / lanes * lanes; }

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

// One unit's decision as the kernel made it, with exactly the results of
// computeSteeringAcceleration over the shared obstacle and interest
// behaviours. The arrays belong to the scratch that made it and hold until
// its next decision. The step, the lines and the inspector's capture all
// read this value; none of them works the mask or the choice out again.
struct Decision
{
  unsigned int count = 0;
  const float* danger = nullptr;   // count values
  const float* interest = nullptr; // count values (0 where masked)
  // Bit i % 32 of word i / 32: slot i is open (its danger does not exceed
  // the tolerance; equal does not mask).
  const std::uint32_t* open = nullptr;
  unsigned int openCount = 0;
  // Per slot: the distance of the nearest obstacle its ray hits (the
  // largest float for none), and, when the lines were asked for, that
  // obstacle's index in the frame's list (-1 for none); else null.
  const float* closest = nullptr;
  const std::int32_t* nearest = nullptr;
  // The most interesting open slot (lowest index among equal maxima, only a
  // positive interest counts); -1 when the unit brakes.
  int chosen = -1;
  // The obstacles' own danger and the points of interest's own interest (the
  // lines show these): the maps themselves unless neighbour behaviours added
  // to them.
  const float* ownDanger = nullptr;
  const float* ownInterest = nullptr;
  // With the map memory on, the interest was formed for every slot (the
  // mask came after the blend), so every slot has an interest line.
  bool everySlotAsked = false;

  bool isOpen(unsigned int slot) const { return ((open[slot / 32] >> (slot % 32)) & 1u) != 0; }
};

// A column of a chunk's scratch: on lines of its own, as each thread writes
// its own chunk's columns all the time.
template <typename T>
using ScratchColumn = std::vector<T, CacheLineAllocator<T>>;

// The columns one chunk's decisions fill and reuse: the obstacles a unit's
// rays are tested against and the points of interest it sees, each with the
// terms that do not depend on the direction, and the decision's own maps.
// fit() sizes them for a frame (with MAX_LANES to spare, for whole-vector
// stores); steady frames allocate nothing.
struct alignas(CACHE_LINE) KernelScratch
{
  // Candidate obstacles: corner x - p.x, right - p.x, corner y - p.y, top,
  // bottom, corner distance, whether p.x lies strictly between the sides
  // (1 or 0), and the obstacle's index in the frame's list.
  ScratchColumn<float> leftGap, rightGap, rel, top, bottom, dist, insideX, index;
  // Points of interest in range with a positive weight: unit direction
  // towards the point, and weight.
  ScratchColumn<float> nx, ny, w;
  // Per direction: the maps, the distance of the nearest hit, the index of
  // the candidate hit (as a float; only when lines are drawn) and then of
  // the obstacle; per 32 directions: the bits of the open slots.
  ScratchColumn<float> danger, interest, closest, nearestCandidate;
  // The maps before the neighbour behaviours added their shares (and
  // before the map memory blended them).
  ScratchColumn<float> ownDanger, ownInterest;
  // With the map memory on: what the deciding unit remembered (zeros for
  // nothing), and the blended interest before the mask (the blended danger
  // is the danger map), which the unit remembers next.
  ScratchColumn<float> rememberedDanger, rememberedInterest, keptInterest;
  ScratchColumn<std::int32_t> nearest;
  ScratchColumn<std::uint32_t> open;
  // The work of the decisions since the owner last cleared it.
  KernelWork work;
  // The deciding unit's neighbour lobes (null or without shares: none).
  const UnitLobes* lobes = nullptr;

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

// The blend of a block of decisions, as columns: per unit the chosen slot's
// direction, its two neighbours' directions and interests, the velocity and
// the acceleration limit; the blend writes the accelerations. A unit that
// brakes has brake 1 (its slot columns are 0).
struct BlendBlock
{
  static constexpr std::size_t SIZE = 64;
  alignas(64) float bx[SIZE], by[SIZE];             // the chosen slot
  alignas(64) float px[SIZE], py[SIZE], pw[SIZE];   // the previous slot and its interest
  alignas(64) float nx[SIZE], ny[SIZE], nw[SIZE];   // the next slot and its interest
  alignas(64) float vx[SIZE], vy[SIZE], maxAcc[SIZE];
  alignas(64) float brake[SIZE];
  // Sub-slot steering: 1 where the chosen slot's direction is refined
  // (refinedDirection, lane by lane), the chosen slot's interest, and
  // whether its previous and next slots are open (1 or 0).
  alignas(64) float refine[SIZE], bw[SIZE], prevOpen[SIZE], nextOpen[SIZE];
  alignas(64) float ax[SIZE], ay[SIZE];

  // Row k from a decision over directions and the unit's physics record.
  // With subslot the blend refines the chosen slot's direction first.
  void set(std::size_t k, const Decision& decision, const Vector2D* directions, const PhysicsData& data,
           bool subslot = false);
  // Row k as row from.
  void copy(std::size_t k, std::size_t from);
  // Rows from .. SIZE - 1 blend to nothing harmful (the blend works whole
  // vectors).
  void clearFrom(std::size_t from);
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

// One unit's decision at p: fills scratch's maps and decision (all but the
// acceleration, which the blend gives). keepNearest also keeps which
// obstacle each ray hit, for the lines. (Filled in place: a returned copy
// would be read back before its stores have landed, once per decision.)
using DecisionKernel = void (*)(const SteeringFrame& frame, const Vector2D& p, KernelScratch& scratch,
                                bool keepNearest, Decision& decision);
// The accelerations of rows 0 .. rows - 1 of a block: chooseAndBlend's
// blend, lane by lane, for several units at once.
using BlendKernel = void (*)(BlendBlock& block, std::size_t rows);

// The phases of a decision, in the order they run.
enum class KernelPhase
{
  CANDIDATES, // the obstacles within the range
  POINTS,     // the points of interest in range, with their weights
  RAYS,       // each direction's nearest hit
  DANGER,     // the danger map and the open slots
  INTEREST,   // the interest of the open slots
  CHOICE,     // the slot chosen
};
// The decision's phases up to and including the last given, on scratch
// (for the benchmark's per-phase times); returns a count of the work done.
using PhaseKernel = std::size_t (*)(const SteeringFrame& frame, const Vector2D& p, KernelScratch& scratch,
                                    KernelPhase last);

// The kernels of one instruction-set level.
struct KernelSet
{
  DecisionKernel decide;
  BlendKernel blend;
  PhaseKernel phases;
};

// The kernels built for level (every level this build knows has them).
KernelSet kernelsFor(SimdLevel level);

// The kernels of each lane set; kernelsFor picks among them.
KernelSet kernelsWith4Lanes();
KernelSet kernelsWith8Lanes();
KernelSet kernelsWith16Lanes();
