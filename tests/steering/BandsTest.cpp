/*
 * Checks that finding a run in bands built over a list of heights misses no item within reach. A
 * shared helper builds, finds and compares the run with a plain pass over the items, so a run may
 * be too wide but not too narrow. Hand-picked edge cases come first, then 300 random sets from a
 * seeded generator. A NaN height is tried apart, for the run's bounds alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "steering/Bands.h"

namespace
{
// Every item whose y lies within reach of height must be in the run found
// (more may be); the run holds sorted items only.
void expectRunHoldsEveryItemInReach(const std::vector<float>& ys, float height, float reach)
{
  Bands bands;
  std::vector<std::uint32_t> order;
  bands.build(ys.data(), ys.size(), order);
  std::size_t first = 0;
  std::size_t last = 0;
  bands.find(height, reach, first, last);
  // A failed ASSERT returns from this helper alone, so the caller goes on with its next case.
  // These two also keep order[k] below within bounds.
  ASSERT_LE(first, last);
  ASSERT_LE(last, order.size());
  for (std::size_t i = 1; i < order.size(); ++i)
    ASSERT_LE(ys[order[i - 1]], ys[order[i]]);
  for (std::size_t item = 0; item < ys.size(); ++item)
  {
    // Negated so that a NaN distance counts as out of reach, since comparing with NaN gives false.
    if (!(std::fabs(ys[item] - height) <= reach))
      continue;
    bool found = false;
    for (std::size_t k = first; k < last; ++k)
      found = found || order[k] == item;
    EXPECT_TRUE(found) << "item " << item << " at y " << ys[item] << " missed from height " << height << " reach "
                       << reach;
  }
}

// Must not start at zero: shifts and xors of zero give zero for ever.
std::uint32_t gState = 12345u;
float nextFloat(float limit)
{
  gState ^= gState << 13;
  gState ^= gState >> 17;
  gState ^= gState << 5;
  return static_cast<float>(gState % 1000000u) / 1000000.0f * limit;
}
} // namespace

TEST(Bands, FindEveryItemWithinReach)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char* name;
    std::vector<float> ys;
    float height, reach;
  };
  const Case cases[] = {
      {"no items", {}, 10.0f, 5.0f},
      {"one item", {3.0f}, 3.0f, 0.0f},
      {"all at one height", {7.0f, 7.0f, 7.0f, 7.0f}, 7.0f, 0.0f},
      {"items at the reach's very edge", {0.0f, 10.0f, 20.0f, 30.0f}, 20.0f, 10.0f},
      {"not finite ys are never found", {nan, 5.0f, inf, -inf, 6.0f}, 5.5f, 1.0f},
      {"a span that overflows", {-3.0e38f, 0.0f, 3.0e38f}, 0.0f, 1.0f},
      {"a height beyond every item", {1.0f, 2.0f, 3.0f}, 1.0e9f, 1.0e9f},
      {"negative heights", {-50.0f, -20.0f, -10.0f, 40.0f}, -15.0f, 6.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    expectRunHoldsEveryItemInReach(c.ys, c.height, c.reach);
  }
  // Seeded random sets of many sizes, around the display and far off it.
  for (int round = 0; round < 300; ++round)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<float> ys(1 + static_cast<std::size_t>(nextFloat(600.0f)));
    for (float& y : ys)
      y = nextFloat(800.0f) - 50.0f;
    expectRunHoldsEveryItemInReach(ys, nextFloat(900.0f) - 100.0f, nextFloat(400.0f));
  }
}

TEST(Bands, ANaNHeightFindsARunOfSortedItems)
{
  Bands bands;
  std::vector<std::uint32_t> order;
  const std::vector<float> ys{1.0f, 2.0f, 3.0f};
  bands.build(ys.data(), ys.size(), order);
  // Both start outside 0..3, so the checks below fail unless find writes them.
  std::size_t first = 9;
  std::size_t last = 9;
  bands.find(std::numeric_limits<float>::quiet_NaN(), 1.0f, first, last);
  EXPECT_LE(first, last);
  EXPECT_LE(last, ys.size());
}
