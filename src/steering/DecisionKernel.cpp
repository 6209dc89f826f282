/*
 * Compiles the shared kernel source for 4 lanes, hands out the kernel set for an instruction-set
 * level, and prepares the buffers the kernels work on. KernelScratch::grow sizes the columns a
 * decision is written to. BlendBlock::set then copies a finished Decision into one row of the
 * blend's columns, so it has to run before the same scratch makes its next decision.
 */
#include "steering/DecisionKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "parallel/WideLanes.h"
#include "steering/ContextSteering.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/SteeringFrame.h"

namespace
{
namespace kernel4
{
using namespace simd::lanes4;
#define KERNEL_TARGET
#include "steering/DecisionKernel.inc"
#undef KERNEL_TARGET
} // namespace kernel4

template <typename T>
void growTo(ScratchColumn<T>& column, std::size_t size)
{
  // Never shrinks, so a smaller frame after a larger one leaves the column as it is.
  if (column.size() < size)
    column.resize(size);
}
} // namespace

KernelSet kernelsWith4Lanes()
{
  return KernelSet{&kernel4::decideKernel, &kernel4::blendKernel, &kernel4::decideUpTo};
}

void KernelScratch::grow(std::size_t obstacles, std::size_t interests, std::size_t directions)
{
  // Each limit rises on its own: a frame with more obstacles but fewer directions keeps the room
  // already made for directions.
  mObstacles = std::max(mObstacles, obstacles);
  mInterests = std::max(mInterests, interests);
  mDirections = std::max(mDirections, directions);
  // For 20 directions this gives 32 + 16 = 48 floats, room for a whole vector of any lane set past
  // the last slot.
  for (ScratchColumn<float>* column : {&danger, &interest, &closest, &nearestCandidate, &ownDanger, &ownInterest,
                                       &rememberedDanger, &rememberedInterest, &keptInterest})
    growTo(*column, roundUp(mDirections, MAX_LANES) + MAX_LANES);
  growTo(nearest, mDirections + MAX_LANES);
  // One bit per direction plus a spare word: 40 directions round up to 64, giving 2 + 1 = 3 words.
  growTo(open, roundUp(mDirections, 32) / 32 + 1);
  for (ScratchColumn<float>* column : {&leftGap, &rightGap, &rel, &top, &bottom, &dist, &insideX, &index})
    growTo(*column, mObstacles + MAX_LANES);
  for (ScratchColumn<float>* column : {&nx, &ny, &w})
    growTo(*column, mInterests + MAX_LANES);
}

void BlendBlock::set(std::size_t k, const Decision& decision, const Vector2D* directions, const PhysicsData& data,
                     bool subslot)
{
  vx[k] = data.vel.x;
  vy[k] = data.vel.y;
  maxAcc[k] = data.maxAcc;
  // The -1 of a braking unit must not reach the array reads below. The zeros also overwrite
  // whatever an earlier decision left in row k.
  if (decision.chosen < 0)
  {
    brake[k] = 1.0f;
    bx[k] = by[k] = px[k] = py[k] = pw[k] = nx[k] = ny[k] = nw[k] = 0.0f;
    refine[k] = bw[k] = prevOpen[k] = nextOpen[k] = 0.0f;
    return;
  }
  const unsigned int count = decision.count;
  const unsigned int best = static_cast<unsigned int>(decision.chosen);
  const auto [prev, next] = slotNeighbours(best, count);
  brake[k] = 0.0f;
  bx[k] = directions[best].x;
  by[k] = directions[best].y;
  // A refinement needs three slots.
  refine[k] = subslot && count >= 3 ? 1.0f : 0.0f;
  bw[k] = decision.interest[best];
  // Openness gets columns of its own because an interest of 0 does not tell a masked slot from an
  // open one without interest.
  prevOpen[k] = decision.isOpen(prev) ? 1.0f : 0.0f;
  nextOpen[k] = decision.isOpen(next) ? 1.0f : 0.0f;
  px[k] = directions[prev].x;
  py[k] = directions[prev].y;
  pw[k] = decision.interest[prev];
  nx[k] = directions[next].x;
  ny[k] = directions[next].y;
  nw[k] = decision.interest[next];
}

void BlendBlock::copy(std::size_t k, std::size_t from)
{
  for (float* column : {bx, by, px, py, pw, nx, ny, nw, vx, vy, maxAcc, brake, refine, bw, prevOpen, nextOpen})
    column[k] = column[from];
}

void BlendBlock::clearFrom(std::size_t from)
{
  // from may equal SIZE, which writes nothing, but must not exceed it. ax and ay are left out,
  // being the blend's output.
  for (float* column : {bx, by, px, py, pw, nx, ny, nw, vx, vy, maxAcc, brake, refine, bw, prevOpen, nextOpen})
    std::fill(column + from, column + SIZE, 0.0f);
}

namespace
{
std::atomic<int> gKernelLayout{static_cast<int>(KernelLayout::AUTO)};
} // namespace

// Relaxed order is enough, as no other data is published through this value.
void setKernelLayout(KernelLayout layout) { gKernelLayout.store(static_cast<int>(layout), std::memory_order_relaxed); }

KernelLayout kernelLayout() { return static_cast<KernelLayout>(gKernelLayout.load(std::memory_order_relaxed)); }

KernelSet kernelsFor(SimdLevel level)
{
  switch (level)
  {
  case SimdLevel::AVX512:
    return kernelsWith16Lanes();
  case SimdLevel::AVX2:
    return kernelsWith8Lanes();
  case SimdLevel::SSE2:
    // Leaves the switch for the 4-lane return, which also catches a value outside the enumeration.
    break;
  }
  return kernelsWith4Lanes();
}
