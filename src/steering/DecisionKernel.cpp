#include "steering/DecisionKernel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "parallel/WideLanes.h"
#include "steering/ContextSteering.h"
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

void growTo(std::vector<float>& column, std::size_t size)
{
  if (column.size() < size)
    column.resize(size);
}
} // namespace

Vector2D decideWith4Lanes(const SteeringFrame& frame, const Vector2D& p, const PhysicsData& data,
                          KernelScratch& scratch, float* danger, float* interest)
{
  return kernel4::decideKernel(frame, p, data, scratch, danger, interest);
}

void KernelScratch::grow(std::size_t obstacles, std::size_t interests, std::size_t directions)
{
  mObstacles = std::max(mObstacles, obstacles);
  mInterests = std::max(mInterests, interests);
  mDirections = std::max(mDirections, directions);
  growTo(closest, mDirections + MAX_LANES);
  if (open.size() < mDirections / 4 + 1)
    open.resize(mDirections / 4 + 1);
  for (std::vector<float>* column : {&leftGap, &rightGap, &rel, &top, &bottom, &dist, &insideX})
    growTo(*column, mObstacles + MAX_LANES);
  for (std::vector<float>* column : {&nx, &ny, &w})
    growTo(*column, mInterests + MAX_LANES);
}

namespace
{
std::atomic<int> gKernelLayout{static_cast<int>(KernelLayout::AUTO)};
} // namespace

void setKernelLayout(KernelLayout layout) { gKernelLayout.store(static_cast<int>(layout), std::memory_order_relaxed); }

KernelLayout kernelLayout() { return static_cast<KernelLayout>(gKernelLayout.load(std::memory_order_relaxed)); }

DecisionKernel decisionKernel(SimdLevel level)
{
  switch (level)
  {
  case SimdLevel::AVX512:
    return &decideWith16Lanes;
  case SimdLevel::AVX2:
    return &decideWith8Lanes;
  case SimdLevel::SSE2:
    break;
  }
  return &decideWith4Lanes;
}
