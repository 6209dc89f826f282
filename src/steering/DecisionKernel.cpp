#include "steering/DecisionKernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "parallel/WideLanes.h"
#include "steering/BatchedDecider.h"
#include "steering/ContextSteering.h"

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

void KernelScratch::grow(std::size_t obstacles, std::size_t interests)
{
  mObstacles = std::max(mObstacles, obstacles);
  mInterests = std::max(mInterests, interests);
  for (std::vector<float>* column : {&leftGap, &rightGap, &rel, &top, &bottom, &dist, &insideX})
    growTo(*column, mObstacles + MAX_LANES);
  for (std::vector<float>* column : {&nx, &ny, &w})
    growTo(*column, mInterests + MAX_LANES);
}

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
