/*
 * Runs one generated function per lane set over a shared table of floats and checks that the wider
 * sets return the same list of words as the four-lane one. A macro stamps out the functions, so
 * they differ only in the set whose operations they call and in the qualifier before the return
 * type. Each builds its list in the same fixed order, which lets the test compare plain indices
 * and lets an index be traced back to an operation and a lane. Wide functions are called only
 * after the processor's level has been looked up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "parallel/SimdLevel.h"
#include "parallel/WideLanes.h"

// Every lane set of the decision kernels must give, lane by lane, the bits of
// the four-lane one (itself checked against plain floats): the same inputs go
// through every operation WIDTH lanes at a time, NaN, infinities, signed
// zeros and subnormals included, and the outputs are compared word by word.
namespace
{
// The loops step through this many lanes by WIDTH, so it must stay a multiple of every set's
// WIDTH. Otherwise the last load and store of a round would run past the sixteen floats.
constexpr std::size_t LANES = 16; // one vector of the widest set

// The table has as many entries as LANES. For each i, b therefore holds every value once, and over
// all i each of the 16 x 16 ordered pairs (a, b) occurs. With a longer table b would cover only
// the entries i to i + 15, and some pairs would go untested.
const std::vector<float>& awkwardValues()
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Static, so the returned reference stays valid after the call and every lane set reads the same
  // table. 1e-40f lies below the smallest normal float (about 1.18e-38), so a set that flushed
  // subnormals to zero would differ. 3.4e38f and 1e30f are finite, but doubling the first or
  // squaring the second overflows to infinity.
  static const std::vector<float> values = {0.0f, -0.0f, 1.0f,   -1.0f,  0.5f, 3.0f, 1e-40f, -1e-40f,
                                            3.4e38f, inf, -inf, nan, 1e-3f, -7.25f, 2.0f, 1e30f};
  return values;
}

// Words are compared because float equality would be wrong both ways: 0.0f == -0.0f holds although
// the words are 0x00000000 and 0x80000000, and a NaN never equals itself even when the bits match.
std::uint32_t bitsOf(float v)
{
  std::uint32_t bits;
  // Copying the bytes is the defined way to read a float's representation; reading it through a
  // cast pointer would break the aliasing rules.
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

// The results of every operation for a = the splat of value i, b = the table
// rotated by i, written as words. The body is the same for every set.
#define LANE_RESULTS(SET, TARGET)                                                                                      \
  TARGET std::vector<std::uint32_t> results_##SET()                                                                    \
  {                                                                                                                    \
    using namespace simd::SET;                                                                                         \
    std::vector<std::uint32_t> out;                                                                                    \
    const std::vector<float>& values = awkwardValues();                                                                \
    for (std::size_t i = 0; i < values.size(); ++i)                                                                    \
    {                                                                                                                  \
      float bs[LANES];                                                                                                 \
      for (std::size_t k = 0; k < LANES; ++k)                                                                          \
        bs[k] = values[(i + k) % values.size()];                                                                       \
      float r[LANES + WIDTH];                                                                                          \
      auto emit = [&](int op) {                                                                                        \
        out.push_back(static_cast<std::uint32_t>(op));                                                                 \
        for (std::size_t k = 0; k < LANES; ++k)                                                                        \
          out.push_back(bitsOf(r[k]));                                                                                 \
      };                                                                                                               \
      for (int op = 0; op < 14; ++op)                                                                                  \
      {                                                                                                                \
        for (std::size_t g = 0; g < LANES; g += WIDTH)                                                                 \
        {                                                                                                              \
          const Lanes a = splat(values[i]);                                                                            \
          const Lanes b = load(&bs[g]);                                                                                \
          const Lanes one = splat(1.0f);                                                                               \
          const Lanes none = zero();                                                                                   \
          Lanes v = none;                                                                                              \
          switch (op)                                                                                                  \
          {                                                                                                            \
          case 0: v = add(a, b); break;                                                                                \
          case 1: v = sub(a, b); break;                                                                                \
          case 2: v = mul(a, b); break;                                                                                \
          case 3: v = div(a, b); break;                                                                                \
          case 4: v = sqrt(b); break;                                                                                  \
          case 5: v = abs(b); break;                                                                                   \
          case 6: v = greaterOf(a, b); break;                                                                          \
          case 7: v = lesserOf(a, b); break;                                                                           \
          case 8: v = select(greater(a, b), one, none); break;                                                         \
          case 9: v = select(less(a, b), one, none); break;                                                            \
          case 10: v = select(equal(a, b), one, none); break;                                                          \
          case 11: v = select(notGreater(a, b), one, none); break;                                                     \
          case 12: v = select(both(less(a, b), greater(b, none)), a, b); break;                                        \
          default: v = select(select(less(a, b), either(equal(a, b), greater(b, one)), less(b, none)), a, b); break;   \
          }                                                                                                            \
          store(&r[g], v);                                                                                             \
        }                                                                                                              \
        emit(op);                                                                                                      \
      }                                                                                                                \
      /* compress: the lanes where b > 0, packed in order, then their count. */                                        \
      std::size_t packed = 0;                                                                                          \
      for (std::size_t g = 0; g < LANES; g += WIDTH)                                                                   \
      {                                                                                                                \
        const Lanes b = load(&bs[g]);                                                                                  \
        packed += compress(&r[packed], laneBits(greater(b, zero())), b);                                               \
      }                                                                                                                \
      for (std::size_t k = packed; k < LANES; ++k)                                                                     \
        r[k] = 0.0f;                                                                                                   \
      emit(100 + static_cast<int>(packed));                                                                            \
      /* highest and lowest over the finite lanes (NaN is not allowed there). */                                      \
      float finite[LANES];                                                                                             \
      for (std::size_t k = 0; k < LANES; ++k)                                                                          \
        finite[k] = std::isnan(bs[k]) ? 0.5f : bs[k];                                                                  \
      float high = -std::numeric_limits<float>::infinity();                                                            \
      float low = std::numeric_limits<float>::infinity();                                                              \
      for (std::size_t g = 0; g < LANES; g += WIDTH)                                                                   \
      {                                                                                                                \
        const float h = highest(load(&finite[g]));                                                                     \
        const float l = lowest(load(&finite[g]));                                                                      \
        high = h > high ? h : high;                                                                                    \
        low = l < low ? l : low;                                                                                       \
      }                                                                                                                \
      out.push_back(bitsOf(high));                                                                                     \
      out.push_back(bitsOf(low));                                                                                      \
    }                                                                                                                  \
    return out;                                                                                                        \
  }

// Each expansion yields 257 words per table value: 14 operations and one compress block, each a
// tag word plus 16 lanes (15 x 17 = 255), then the highest and the lowest. Comparisons pass
// through select and come out as 1.0 or 0.0, so a set's own form of mask never reaches the list.
// The compress tag carries the count: nine table values are above zero, so it is 109 for every
// rotation, and the lanes after the packed ones are zeroed so that leftovers cannot differ.
LANE_RESULTS(lanes4, )
#if defined(CONTEXTSTEER_WIDE_LANES)
LANE_RESULTS(lanes8, CONTEXTSTEER_TARGET_AVX2)
LANE_RESULTS(lanes16, CONTEXTSTEER_TARGET_AVX512)
#endif

bool available(SimdLevel level)
{
  // A plain search through the levels reported for this machine; a level that is not listed gives
  // false, and the caller then leaves that set out.
  for (SimdLevel l : availableSimdLevels())
    if (l == level)
      return true;
  return false;
}
} // namespace

// The four-lane list is computed once and serves as the reference for each wide set in turn.
TEST(WideLanes, EveryLaneSetGivesTheBitsOfFourLanes)
{
  const std::vector<std::uint32_t> four = results_lanes4();
#if defined(CONTEXTSTEER_WIDE_LANES)
  // Pairs a level with the function that needs it, so that the check and the call cannot drift
  // apart. The generated functions share one signature, so a plain function pointer can hold
  // either.
  struct Set
  {
    SimdLevel level;
    std::vector<std::uint32_t> (*results)();
  };
  for (const Set& set : {Set{SimdLevel::AVX2, &results_lanes8}, Set{SimdLevel::AVX512, &results_lanes16}})
  {
    // This has to come before set.results() is called: running instructions the processor lacks
    // would end the whole test program instead of failing one test.
    if (!available(set.level))
    {
      std::printf("%s: not on this processor, not compared\n", simdLevelName(set.level));
      // Moves on to the next set, where GTEST_SKIP would return from the test. On a processor with
      // AVX2 but no AVX-512, the first set is still compared and only the second is passed over.
      continue;
    }
    // Adds the level's name to any failure reported before this round of the loop ends, since the
    // assertions below print only words and an index.
    SCOPED_TRACE(simdLevelName(set.level));
    const std::vector<std::uint32_t> wide = set.results();
    // Must precede the loop, which indexes wide by four's size; a shorter list would be read past
    // its end.
    ASSERT_EQ(wide.size(), four.size());
    // Stops at the first differing word. To trace index 300: 300 / 257 gives table value 1 (-0.0f)
    // with remainder 43, and 43 / 17 gives operation 2 (mul) with remainder 9. Remainder 0 is the
    // tag, so 9 means lane 8, where b is entry (1 + 8) % 16 = 9, infinity. Remainders 255 and 256
    // of the first division are the highest and the lowest.
    for (std::size_t i = 0; i < four.size(); ++i)
      ASSERT_EQ(wide[i], four[i]) << "result word " << i;
  }
#else
  // With no second set there is nothing to compare, so the test is reported as skipped, not as
  // passed.
  GTEST_SKIP() << "this build has only the four-lane set";
#endif
}
