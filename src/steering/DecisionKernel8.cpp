// The decision kernels on 8 lanes (AVX2), compiled for that instruction set by
// function attributes; only called where the processor has it.
#include "steering/DecisionKernel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "parallel/WideLanes.h"
#include "steering/ContextSteering.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/SteeringFrame.h"

#if defined(CONTEXTSTEER_WIDE_LANES)
namespace
{
namespace kernel8
{
using namespace simd::lanes8;
#define KERNEL_TARGET CONTEXTSTEER_TARGET_AVX2
#include "steering/DecisionKernel.inc"
#undef KERNEL_TARGET
} // namespace kernel8
} // namespace

KernelSet kernelsWith8Lanes()
{
  return KernelSet{&kernel8::decideKernel, &kernel8::blendKernel, &kernel8::decideUpTo};
}
#else
// Without the wider sets this is never chosen; it gives the same bits anyway.
KernelSet kernelsWith8Lanes() { return kernelsWith4Lanes(); }
#endif
