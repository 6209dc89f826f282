#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "steering/DirectionSet.h"
#include "config/ConfigTestSupport.h"

namespace
{
class DirectionSetTest : public ::testing::Test
{
protected:
  ~DirectionSetTest() override { buildDirections(0); }
};

std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Slot i of n, formed here step by step as the steering defines it, without
// the library's own angle or vector code: q = i / n in single precision,
// q = q + q in single precision, the angle is q times pi in double rounded to
// single; cosine and sine in double from that angle, each rounded to single,
// and a component of magnitude below 0.0001 becomes 0.
Vector2D expectedSlot(unsigned int i, unsigned int n)
{
  float q = static_cast<float>(i) / static_cast<float>(n);
  q = q + q;
  const float angle = static_cast<float>(static_cast<double>(q) * 3.14159265358979323846);
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  if (std::fabs(c) < 0.0001f)
    c = 0.0f;
  if (std::fabs(s) < 0.0001f)
    s = 0.0f;
  return Vector2D(c, s);
}

TEST_F(DirectionSetTest, SixteenSlotsTurnClockwiseFromPlusXWithExactQuarterTurns)
{
  buildDirections(16);
  ASSERT_EQ(gNumDirections, 16u);
  ASSERT_EQ(gDirections.size(), 16u);
  EXPECT_EQ(gDirections[0], Vector2D(1, 0));
  EXPECT_EQ(gDirections[4], Vector2D(0, 1)); // down the screen
  EXPECT_EQ(gDirections[8], Vector2D(-1, 0));
  EXPECT_EQ(gDirections[12], Vector2D(0, -1));
  EXPECT_FLOAT_EQ(gDirections[2].x, 0.7071068f);
  EXPECT_FLOAT_EQ(gDirections[2].y, 0.7071068f);
}

// Every slot to the bit, for an even and an odd count. 16 pins the step from
// q to the angle (its quotients are exact); 25 has no exact quotient, so the
// order of the single-precision steps shows too (forming i * (2 / 25), say,
// changes 7 of its slots).
TEST_F(DirectionSetTest, EverySlotHasTheBitsOfTheStatedSteps)
{
  for (unsigned int n : {16u, 25u})
  {
    buildDirections(n);
    ASSERT_EQ(gDirections.size(), n);
    for (unsigned int i = 0; i < n; ++i)
    {
      const Vector2D expected = expectedSlot(i, n);
      EXPECT_EQ(bitsOf(gDirections[i].x), bitsOf(expected.x)) << "slot " << i << " of " << n;
      EXPECT_EQ(bitsOf(gDirections[i].y), bitsOf(expected.y)) << "slot " << i << " of " << n;
    }
  }
  // Two slots written out (worked out apart from C++, with every rounding
  // step of the definition), so that the steps above are pinned too.
  buildDirections(25);
  EXPECT_EQ(bitsOf(gDirections[5].x), 0x3E9E3779u);
  EXPECT_EQ(bitsOf(gDirections[5].y), 0x3F737871u);
  buildDirections(16);
  EXPECT_EQ(bitsOf(gDirections[3].x), 0x3EC3EF15u);
  EXPECT_EQ(bitsOf(gDirections[3].y), 0x3F6C835Eu);
}

TEST_F(DirectionSetTest, RebuildReplacesTheSetAndZeroEmptiesIt)
{
  buildDirections(16);
  buildDirections(3);
  EXPECT_EQ(gNumDirections, 3u);
  EXPECT_EQ(gDirections.size(), 3u);
  buildDirections(0);
  EXPECT_EQ(gNumDirections, 0u);
  EXPECT_TRUE(gDirections.empty());
}

// A negative NUMBER_OF_DIRECTIONS used to become a huge unsigned count.
TEST_F(DirectionSetTest, OutOfRangeCountsAreBounded)
{
  struct
  {
    std::int32_t value;
    unsigned int built;
  } cases[] = {{-1, 0}, {-2147483647 - 1, 0}, {1025, MAX_DIRECTIONS}, {2147483647, MAX_DIRECTIONS}, {1024, 1024}};
  for (const auto& c : cases)
  {
    buildDirectionsFromConstant(c.value);
    EXPECT_EQ(gNumDirections, c.built) << c.value;
    EXPECT_EQ(gDirections.size(), c.built) << c.value;
  }
  buildDirections(0xFFFFFFFFu);
  EXPECT_EQ(gNumDirections, MAX_DIRECTIONS);
}

TEST(DirectionSetChild, DISABLED_RebuildsWithBadCounts)
{
  if (!testsupport::isTestChild())
    GTEST_SKIP();
  // Every new context component retries an empty set: the same bad value
  // many times, then another bad value, then a good one and the first again.
  for (int i = 0; i < 50; ++i)
    buildDirectionsFromConstant(-3);
  buildDirectionsFromConstant(5000);
  buildDirectionsFromConstant(5000);
  buildDirectionsFromConstant(16);
  buildDirectionsFromConstant(-3);
}

TEST(DirectionSetLog, EachRunOfOneBadValueWarnsOnce)
{
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "logs");
  ASSERT_EQ(testsupport::runChildTestIn(dir.path(), "DirectionSetChild.DISABLED_RebuildsWithBadCounts"), 0);
  EXPECT_EQ(testsupport::readLines(dir.path() / "logs" / "debug_output.txt"),
            (std::vector<std::string>{"Warning: NUMBER_OF_DIRECTIONS -3 is outside 0..1024, using 0.",
                                      "Warning: NUMBER_OF_DIRECTIONS 5000 is outside 0..1024, using 1024.",
                                      "Warning: NUMBER_OF_DIRECTIONS -3 is outside 0..1024, using 0."}));
}
} // namespace
