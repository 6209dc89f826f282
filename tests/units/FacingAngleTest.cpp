#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "parallel/SimdLevel.h"
#include "units/FacingAngle.h"

namespace
{
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float fromBits(std::uint32_t bits)
{
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

const float INF = std::numeric_limits<float>::infinity();
const float MAX = std::numeric_limits<float>::max();
const float TINY = fromBits(0x00000001u);         // smallest subnormal
const float SUB_MAX = fromBits(0x007FFFFFu);      // largest subnormal
const float NORMAL_MIN = fromBits(0x00800000u);   // smallest normal
const float QNAN = std::numeric_limits<float>::quiet_NaN();
const float NAN_PAYLOAD = fromBits(0x7FC12345u);  // quiet, with a payload
const float NAN_NEGATIVE = fromBits(0xFFC00001u); // sign set, payload
const float SIGNALLING_NAN = fromBits(0x7F800001u);

// Each lane of headings(x, y) against libraryHeading, bit for bit, at every
// level; the message names the level and the pair.
void expectLibraryBits(const std::vector<float>& x, const std::vector<float>& y, const std::string& what)
{
  std::vector<float> out(x.size());
  for (SimdLevel level : availableSimdLevels())
  {
    headings(x.data(), y.data(), out.data(), x.size(), level);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      const float expected = libraryHeading(x[i], y[i]);
      EXPECT_EQ(bitsOf(out[i]), bitsOf(expected))
          << what << " at " << simdLevelName(level) << ": x=" << std::hexfloat << x[i] << " (0x" << std::hex
          << bitsOf(x[i]) << ") y=" << y[i] << " (0x" << bitsOf(y[i]) << ")";
    }
  }
}

struct Magnitudes
{
  const char* name;
  float x; // both >= 0; every sign combination is checked
  float y;
};

// Pairs whose heading is exact or special: zeros, infinities, axes,
// diagonals, subnormals, extreme ratios, the edge of the argument
// reduction.
const Magnitudes EDGE_MAGNITUDES[] = {
    {"zero, zero", 0.0f, 0.0f},
    {"zero, one", 0.0f, 1.0f},
    {"one, zero", 1.0f, 0.0f},
    {"zero, subnormal", 0.0f, TINY},
    {"subnormal, zero", TINY, 0.0f},
    {"zero, infinity", 0.0f, INF},
    {"infinity, zero", INF, 0.0f},
    {"infinity, infinity", INF, INF},
    {"infinity, one", INF, 1.0f},
    {"one, infinity", 1.0f, INF},
    {"infinity, largest", INF, MAX},
    {"subnormal, infinity", TINY, INF},
    {"axis x=0, speed", 0.0f, 1500.0f},
    {"axis y=0, speed", 1500.0f, 0.0f},
    {"diagonal, smallest subnormal", TINY, TINY},
    {"diagonal, largest subnormal", SUB_MAX, SUB_MAX},
    {"diagonal, smallest normal", NORMAL_MIN, NORMAL_MIN},
    {"diagonal, one", 1.0f, 1.0f},
    {"diagonal, three", 3.0f, 3.0f},
    {"diagonal, speed", 2000.0f, 2000.0f},
    {"diagonal, largest", MAX, MAX},
    {"smallest over largest subnormal", TINY, SUB_MAX},
    {"largest subnormal over smallest", SUB_MAX, TINY},
    {"subnormal over normal", SUB_MAX, NORMAL_MIN},
    {"smallest over one", TINY, 1.0f},
    {"one over smallest", 1.0f, TINY},
    {"smallest over largest", TINY, MAX},
    {"largest over smallest", MAX, TINY},
    {"largest over one", MAX, 1.0f},
    {"one over largest", 1.0f, MAX},
    {"ratio 2^-60", 0x1p-60f, 1.0f},
    {"ratio 2^60", 1.0f, 0x1p-60f},
    {"just above tan(pi/8)", 0.41421357f, 1.0f},
    {"just below tan(pi/8)", 0.41421354f, 1.0f},
    {"just above tan(3pi/8)", 2.4142137f, 1.0f},
    {"near the diagonal", 1.0f, 0.99999994f},
};

TEST(FacingAngle, EdgeValuesGiveTheLibraryBitsInEverySignAndLevel)
{
  std::vector<float> x, y;
  for (const Magnitudes& m : EDGE_MAGNITUDES)
    for (float sx : {1.0f, -1.0f})
      for (float sy : {1.0f, -1.0f})
      {
        x.push_back(std::copysign(m.x, sx));
        y.push_back(std::copysign(m.y, sy));
      }
  // NaNs with and without payloads in either slot, against ordinary,
  // zero, infinite and NaN partners.
  for (float nan : {QNAN, NAN_PAYLOAD, NAN_NEGATIVE, SIGNALLING_NAN})
    for (float other : {1.0f, -2000.0f, 0.0f, -0.0f, INF, -INF, TINY, NAN_PAYLOAD})
    {
      x.push_back(nan);
      y.push_back(other);
      x.push_back(other);
      y.push_back(nan);
    }
  // All at once (every lane position, the tail included), then one at a
  // time (every case alone in a padded block).
  expectLibraryBits(x, y, "edge values together");
  for (std::size_t i = 0; i < x.size(); ++i)
    expectLibraryBits({x[i]}, {y[i]}, "edge value alone");
}

// Seeded pairs: raw float bit patterns (every exponent and sign, NaNs and
// infinities among them) and velocities as units have them.
TEST(FacingAngle, SeededRandomPairsGiveTheLibraryBitsAtEveryLevel)
{
  constexpr std::size_t PAIRS = 1u << 21;
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<float> speed(-2000.0f, 2000.0f);
  std::uniform_real_distribution<float> small(-1e-3f, 1e-3f);
  std::vector<float> x(PAIRS), y(PAIRS);
  for (std::size_t i = 0; i < PAIRS; i += 2)
  {
    const std::uint64_t r = random();
    x[i] = fromBits(static_cast<std::uint32_t>(r));
    y[i] = fromBits(static_cast<std::uint32_t>(r >> 32));
    x[i + 1] = (random() & 15u) == 0 ? small(random) : speed(random);
    y[i + 1] = (random() & 15u) == 0 ? small(random) : speed(random);
  }
  expectLibraryBits(x, y, "random pair");
}

// Pairs whose exact heading lies within about 2^-46 of halfway between two
// floats: a good double approximation alone would round some of them the
// wrong way, so every one must be left to the library. Each pair x/y is a
// continued-fraction convergent of tan(m) for such a halfway point m, with
// x and y whole numbers below 2^24 (exact floats).
struct HalfwayPair
{
  float x;
  float y;
};

HalfwayPair halfwayPair(float heading)
{
  const float next = std::nextafter(heading, 2.0f * heading);
  const long double m = (static_cast<long double>(heading) + static_cast<long double>(next)) / 2.0L;
  const long double t = std::fabs(std::tan(m));
  // Convergents p/q of t.
  long double pPrev = 1.0L, qPrev = 0.0L, p = std::floor(t), q = 1.0L;
  long double rest = t - std::floor(t);
  while (rest > 0.0L)
  {
    const long double inverse = 1.0L / rest;
    const long double a = std::floor(inverse);
    const long double pNext = a * p + pPrev;
    const long double qNext = a * q + qPrev;
    if (pNext >= 0x1p24L || qNext >= 0x1p24L)
      break;
    pPrev = p;
    qPrev = q;
    p = pNext;
    q = qNext;
    rest = inverse - a;
  }
  const bool behind = std::fabs(m) > std::acos(-1.0L) / 2.0L;
  return {heading < 0.0f ? -static_cast<float>(p) : static_cast<float>(p),
          behind ? -static_cast<float>(q) : static_cast<float>(q)};
}

TEST(FacingAngle, HeadingsNearlyHalfwayBetweenFloatsAreLeftToTheLibrary)
{
  std::vector<float> x, y;
  for (float heading : {0.1f, 0.3f, 0.7f, 0.785f, 1.0f, 1.3f, 1.57f, 2.0f, 2.6f, 3.1f})
    for (float sign : {1.0f, -1.0f})
    {
      const HalfwayPair pair = halfwayPair(sign * heading);
      // The construction's own check: the pair's heading is that close.
      const long double exact = std::atan2(static_cast<long double>(pair.x), static_cast<long double>(pair.y));
      const float lower = sign * heading;
      const long double halfway =
          (static_cast<long double>(lower) + static_cast<long double>(std::nextafter(lower, 2.0f * lower))) / 2.0L;
      ASSERT_LT(std::fabs(exact - halfway), std::fabs(halfway) * 0x1p-42L) << "heading " << lower;
      // The same ratio at other scales (exact: powers of two).
      for (float scale : {1.0f, 0x1p-100f, 0x1p-60f, 0x1p40f})
      {
        x.push_back(pair.x * scale);
        y.push_back(pair.y * scale);
      }
    }
  expectLibraryBits(x, y, "nearly halfway");
  std::vector<float> out(x.size());
  for (SimdLevel level : availableSimdLevels())
    EXPECT_EQ(headings(x.data(), y.data(), out.data(), x.size(), level), x.size()) << simdLevelName(level);
}

// Every length around a level's block: the tail is padded, and nothing
// past n is written.
TEST(FacingAngle, EveryLengthAroundTheBlockFillsExactlyN)
{
  const float SENTINEL = fromBits(0x7FBADBADu);
  for (SimdLevel level : availableSimdLevels())
  {
    const std::size_t lanes = headingLanes(level);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, lanes - 1, lanes, lanes + 1, 2 * lanes - 1, 2 * lanes + 1,
                          3 * lanes + lanes / 2})
    {
      std::vector<float> x(n), y(n);
      for (std::size_t i = 0; i < n; ++i)
      {
        x[i] = 37.5f * static_cast<float>(i) - 120.0f;
        y[i] = 910.25f - 61.0f * static_cast<float>(i);
      }
      if (n > 0)
        y[n - 1] = -0.0f; // the last lane goes to the library
      std::vector<float> out(n + 8, SENTINEL);
      const std::size_t library = headings(x.data(), y.data(), out.data(), n, level);
      EXPECT_EQ(library, n > 0 ? 1u : 0u) << simdLevelName(level) << " n=" << n;
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(bitsOf(out[i]), bitsOf(libraryHeading(x[i], y[i])))
            << simdLevelName(level) << " n=" << n << " i=" << i;
      for (std::size_t i = n; i < out.size(); ++i)
        EXPECT_EQ(bitsOf(out[i]), bitsOf(SENTINEL)) << simdLevelName(level) << " n=" << n << " wrote past n at " << i;
    }
  }
}
} // namespace
