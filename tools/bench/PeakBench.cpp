// What this processor's vector units can do at most, per instruction-set
// level, for the report's "how close to the limit": independent chains of a
// multiplication then an addition (never fused, like the steering), and
// independent chains of divisions. Each benchmark reports its lane
// operations in its label; the report divides by the time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "BenchSupport.h"
#include "parallel/SimdLevel.h"
#include "parallel/WideLanes.h"

namespace
{
// Enough independent chains to cover the latency of a multiplication and an
// addition (or of a division) on every level's widest pipes.
constexpr int CHAINS = 12;
// 1 << 20 is 1,048,576 passes over the 12 chains, so one kernel call makes 12,582,912 vector
// divisions, or that many multiplications and as many additions. The label's operation count is
// computed from this same constant and follows a change. More rounds also shrink the dividing
// chains further, so the range argument below has to hold for the new value too.
constexpr std::int64_t ROUNDS = 1 << 20;

// x * 0.999 + 0.001 tends to 1 and x / 1.0000001 shrinks by a tenth over
// the rounds: no chain meets a subnormal, an infinity or a NaN, which
// would run slower than the ordinary case.
#define PEAK_KERNELS(LANES, TARGET)                                                                                    \
  TARGET float mulAdd##LANES(float seed)                                                                               \
  {                                                                                                                    \
    using namespace simd::LANES;                                                                                       \
    Lanes x[CHAINS];                                                                                                   \
    for (int c = 0; c < CHAINS; ++c)                                                                                   \
      x[c] = splat(seed + static_cast<float>(c));                                                                      \
    const Lanes a = splat(0.999f);                                                                                     \
    const Lanes b = splat(0.001f);                                                                                     \
    for (std::int64_t r = 0; r < ROUNDS; ++r)                                                                          \
      for (int c = 0; c < CHAINS; ++c)                                                                                 \
        x[c] = add(mul(x[c], a), b);                                                                                   \
    Lanes sum = x[0];                                                                                                  \
    for (int c = 1; c < CHAINS; ++c)                                                                                   \
      sum = add(sum, x[c]);                                                                                            \
    return highest(sum);                                                                                               \
  }                                                                                                                    \
  TARGET float divide##LANES(float seed)                                                                               \
  {                                                                                                                    \
    using namespace simd::LANES;                                                                                       \
    Lanes x[CHAINS];                                                                                                   \
    for (int c = 0; c < CHAINS; ++c)                                                                                   \
      x[c] = splat(seed + static_cast<float>(c));                                                                      \
    const Lanes a = splat(1.0000001f);                                                                                 \
    for (std::int64_t r = 0; r < ROUNDS; ++r)                                                                          \
      for (int c = 0; c < CHAINS; ++c)                                                                                 \
        x[c] = div(x[c], a);                                                                                           \
    Lanes sum = x[0];                                                                                                  \
    for (int c = 1; c < CHAINS; ++c)                                                                                   \
      sum = add(sum, x[c]);                                                                                            \
    return highest(sum);                                                                                               \
  }

// The empty second argument leaves these two functions at the build's own target, while the wider
// ones carry a target attribute. Pasting the namespace name onto the prefix gives mulAddlanes4 and
// dividelanes4. With a seed of 1.5 the chains start at 1.5, 2.5 and so on up to 12.5. Summing them
// and returning the highest lane makes the result depend on every chain, so none can be dropped as
// dead work.
PEAK_KERNELS(lanes4, )
#if defined(CONTEXTSTEER_WIDE_LANES)
PEAK_KERNELS(lanes8, CONTEXTSTEER_TARGET_AVX2)
PEAK_KERNELS(lanes16, CONTEXTSTEER_TARGET_AVX512)
#endif

unsigned int lanesOf(SimdLevel level)
{
  // Lanes are 32-bit floats: 512 bits hold 16 and 256 bits hold 8. Whatever is neither AVX-512 nor
  // AVX2 counts as 4, the same fallback runPeak takes.
  return level == SimdLevel::AVX512 ? 16u : level == SimdLevel::AVX2 ? 8u : 4u;
}

// Picks the kernel by level at run time, since each width is a separately compiled function. The
// wide calls sit under the same macro as their PEAK_KERNELS lines; the two guards have to change
// together, or the names would be undefined.
float runPeak(SimdLevel level, bool divide, float seed)
{
#if defined(CONTEXTSTEER_WIDE_LANES)
  // These kernels execute their level's instructions without checking the processor, and an
  // unsupported instruction would end the process. The caller therefore has to pass only levels
  // that can run here.
  if (level == SimdLevel::AVX512)
    return divide ? dividelanes16(seed) : mulAddlanes16(seed);
  if (level == SimdLevel::AVX2)
    return divide ? dividelanes8(seed) : mulAddlanes8(seed);
#endif
  // Reached by every level not handled above.
  return divide ? dividelanes4(seed) : mulAddlanes4(seed);
}

// Registers one benchmark for one level and one kind of operation; nothing is measured until the
// library runs it.
void registerPeak(SimdLevel level, bool divide)
{
  // The last part of the name tells the two kinds apart, so each level gives two distinct names,
  // one ending in /div and one in /mul+add.
  const std::string name = std::string("peak/") + simdLevelName(level) + (divide ? "/div" : "/mul+add");
  // The lambda runs long after this function has returned, so level and divide are captured by
  // value; references would dangle.
  benchmark::RegisterBenchmark(name.c_str(),
                               [level, divide](benchmark::State& state) {
                                 // Each iteration is one whole kernel call. DoNotOptimize counts
                                 // as a use of the returned float, without which the call could be
                                 // removed and the loop would time nothing.
                                 for (auto _ : state)
                                   benchmark::DoNotOptimize(runPeak(level, divide, 1.5f));
                                 // Operations of a single call, to be set against the time of one
                                 // iteration. A multiplication and its addition count as two: on
                                 // 16 lanes that is 1,048,576 * 12 * 16 * 2 = 402,653,184, while
                                 // division on 4 lanes gives 50,331,648. The few additions that
                                 // sum the chains at the end are left out, being negligible beside
                                 // the rounds.
                                 const std::uint64_t ops = static_cast<std::uint64_t>(ROUNDS) * CHAINS *
                                                           lanesOf(level) * (divide ? 1u : 2u);
                                 // Set after the loop, outside the timed part. The count depends
                                 // only on level and kind, so all five repetitions carry the same
                                 // label.
                                 state.SetLabel("lane_ops=" + std::to_string(ops));
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}
} // namespace

void registerPeakBenchmarks()
{
  // Only levels reported as available are registered, which is the condition runPeak's wide
  // kernels rely on.
  for (SimdLevel level : availableSimdLevels())
  {
    // false selects multiplication then addition, true selects division.
    registerPeak(level, false);
    registerPeak(level, true);
  }
}
