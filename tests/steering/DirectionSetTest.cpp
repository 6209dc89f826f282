#include <gtest/gtest.h>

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
  for (unsigned int i = 0; i < 16; ++i)
    EXPECT_EQ(gDirections[i], Vector2D::fromAngle(directionAngle(i, 16))) << i;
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
