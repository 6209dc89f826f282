// The decision kernels on 16 lanes (AVX-512), compiled for that instruction set by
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
namespace kernel16
{
using namespace simd::lanes16;
#define KERNEL_TARGET CONTEXTSTEER_TARGET_AVX512
#include "steering/DecisionKernel.inc"
#undef KERNEL_TARGET
} // namespace kernel16
} // namespace

KernelSet kernelsWith16Lanes()
{
  return KernelSet{&kernel16::decideKernel, &kernel16::blendKernel, &kernel16::decideUpTo};
}
#else
// Without the wider sets this is never chosen; it gives the same bits anyway.
KernelSet kernelsWith16Lanes() { return kernelsWith4Lanes(); }
#endif
