/*
 * Turns on the AI visualization of a headless world, runs frames and compares the recorded debug
 * lines with the steering decision they picture. A unit's lines come in two blocks: first red ones
 * for the danger found along its directions, then green ones for the directions left open.
 * Spawning and stepping go through the fixture's helpers, and the line recorder is read afterwards
 * by index, so the tests depend on drawing order. The later tests build their own worlds, to cover
 * an infinite obstacle range on both steering paths and to show that drawing leaves the motion
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringStep.h"
#include "units/UnitManager.h"
#include "world/HeadlessWorld.h"

namespace
{
// Gives the raw bits of a float, so that a comparison fails on a difference in the last bit. The
// memcpy avoids the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

class VisualizationTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(mWorld.ready());
    mWorld.game().setShowAIVisualization(true);
  }

  Unit* spawn(float x, float y)
  {
    PositionData position;
    position.pos = Vector2D(x, y);
    mWorld.readConstants();
    return mWorld.game().getUnitManager()->createUnit(
        *mWorld.game().getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE), position);
  }
  void frame() { mWorld.game().updateWorld(1.0f / 60.0f); }
  const std::vector<DebugLine>& lines() { return mWorld.lines().getLines(); }

  HeadlessWorld mWorld; // 16 directions, OBSTACLE_MAX_DISTANCE 120, DANGER_TOLERANCE 0.5
};

// With nothing in range all 16 directions stay open, so there are 16 red lines followed by 16
// green ones. A red spoke is a fifth of the range long, 120 / 5 = 24 pixels, and a green stub
// without interest is 15 pixels long.
TEST_F(VisualizationTest, EmptySceneShowsFaintSpokesThenGreenStubs)
{
  spawn(300, 200);
  frame();
  ASSERT_EQ(lines().size(), 32u);
  for (unsigned int i = 0; i < 16; ++i)
  {
    const DebugLine& red = lines()[i];
    EXPECT_EQ(red.from, Vector2D(300, 200));
    EXPECT_EQ(red.to, Vector2D(300, 200) + (gDirections[i] * 120.0f) / 5.0f) << i;
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_EQ(red.b, 0.0f);
    EXPECT_EQ(bitsOf(red.a), 0x3E969697u);
    EXPECT_EQ(red.thickness, 1.0f);

    const DebugLine& green = lines()[16 + i];
    EXPECT_EQ(green.from, Vector2D(300, 200));
    EXPECT_EQ(green.to, Vector2D(300, 200) + gDirections[i] * 15.0f) << i;
    EXPECT_EQ(green.r, 0.0f);
    EXPECT_EQ(green.g, 1.0f);
    EXPECT_EQ(green.b, 0.0f);
    EXPECT_EQ(green.a, 1.0f);
    EXPECT_EQ(green.thickness, 2.0f);
  }
}

TEST_F(VisualizationTest, HitLineGoesToTheCornerWithFalloffThickness)
{
  // Corner 30 pixels away (a quarter of 120): value 1 - sqrt(0.25) = 0.5.
  Concern* obstacle = mWorld.game().getConcernManager()->addObstacle({124, 82});
  ASSERT_NE(obstacle, nullptr);
  // The ray to the right runs along y = 100, 18 pixels below the obstacle's top at 82. A lower
  // obstacle would not reach that ray, and slot 0 would be a faint spoke instead of a hit.
  ASSERT_GT(obstacle->mSize.y, 18.0f);
  spawn(100, 100);
  frame();
  // A masked direction has no green line, so the total is left open here; the 16 red lines are
  // what slot 0 needs.
  ASSERT_GE(lines().size(), 16u);
  const DebugLine& slot0 = lines()[0];
  // The line ends at the obstacle's position, not where the ray meets its side. From (100, 100)
  // that is 24 across and 18 up, hence 30 pixels, and the thickness is 5 * 0.5 = 2.5.
  EXPECT_EQ(slot0.to, Vector2D(124, 82));
  EXPECT_EQ(slot0.thickness, 2.5f);
  EXPECT_EQ(slot0.a, 1.0f);
  EXPECT_EQ(slot0.r, 1.0f);
}

TEST_F(VisualizationTest, MaskedDirectionsDrawRedButNoGreen)
{
  // Right next to the unit: danger near 1 in the directions that hit it.
  mWorld.game().getConcernManager()->addObstacle({104, 90});
  spawn(100, 100);
  frame();
  // A hit is told from a faint spoke by its full alpha, and a masked hit by its thickness, which
  // is 5 times the danger. The corner is sqrt(4 * 4 + 10 * 10), about 10.8 pixels away, so the
  // danger is about 1 - sqrt(10.8 / 120) = 0.7 and the thickness 3.5, above the limit of 2.5.
  unsigned int hits = 0;
  for (unsigned int i = 0; i < 16; ++i)
    if (lines()[i].a == 1.0f && lines()[i].thickness > 5.0f * 0.5f)
      ++hits;
  ASSERT_GT(hits, 0u);
  EXPECT_EQ(lines().size(), 32u - hits);
}

TEST_F(VisualizationTest, LinesFollowDecisionOrderAcrossUnits)
{
  spawn(300, 200);
  spawn(600, 400);
  frame();
  // Two units give 2 * 32 lines, and the first unit's green lines come before the second unit's
  // red ones.
  ASSERT_EQ(lines().size(), 64u);
  for (unsigned int i = 0; i < 32; ++i)
    EXPECT_EQ(lines()[i].from, Vector2D(300, 200));
  for (unsigned int i = 32; i < 64; ++i)
    EXPECT_EQ(lines()[i].from, Vector2D(600, 400));
}

TEST_F(VisualizationTest, InterestLineLengthShowsTheInterest)
{
  Concern* point = mWorld.game().getConcernManager()->addInterest({300, 200});
  ASSERT_NE(point, nullptr);
  const Vector2D centre = point->getCenter();
  // A unit 3 pixels left of the point's centre (closer than 5): full interest
  // straight right.
  spawn(centre.x - 3.0f, centre.y);
  frame();
  ASSERT_EQ(lines().size(), 32u);
  // Index 16 is the first green line, the one for direction 0. At full interest it is 45 pixels
  // long, against 15 without interest.
  EXPECT_EQ(lines()[16].to, Vector2D(centre.x - 3.0f, centre.y) + gDirections[0] * 45.0f);
}

// With OBSTACLE_MAX_DISTANCE infinite every ray is nearer than the range:
// one that hits nothing gets the falloff of the largest float, 1 - sqrt(0) =
// 1, and has no obstacle to draw a line to; one that hits draws its line.
// Every direction is then masked (danger 1 > 0.5) and the unit brakes.
class InfiniteObstacleRange : public ::testing::TestWithParam<SteeringPath>
{
};

TEST_P(InfiniteObstacleRange, AnUnobstructedRayIsFullDangerAndDrawsNothing)
{
  HeadlessWorld world(testsupport::constantsXml("0.5", "400", "inf", "16", "5"));
  ASSERT_TRUE(world.ready());
  world.game().setSteeringPath(GetParam());
  world.game().setShowAIVisualization(true);
  Concern* obstacle = world.game().getConcernManager()->addObstacle({150, 84});
  ASSERT_NE(obstacle, nullptr);
  // Gives the unit something to steer for. Without an interest it would brake anyway, and the zero
  // acceleration checked below would say nothing about the masking.
  world.game().getConcernManager()->addInterest({300, 300});
  PositionData position;
  position.pos = Vector2D(100, 100);
  world.readConstants();
  Unit* unit = world.game().getUnitManager()->createUnit(
      *world.game().getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE), position);
  ASSERT_NE(unit, nullptr);
  // Makes sure that the text "inf" arrived as an infinite range; with a finite one the checks
  // below would test another case.
  ASSERT_TRUE(std::isinf(ObstacleContextBehavior::getInstance()->getMaxDistance()));

  EXPECT_EQ(ObstacleContextBehavior::getInstance()->evaluate({100, 100}, {-1, 0}), 1.0f);
  // Drops whatever was recorded so far, so that the lines counted below come from this one update.
  world.lines().clear();
  world.game().updateWorld(1.0f / 60.0f);
  // Slot 0 (straight right) crosses the obstacle's left side; slot 8 (left)
  // and most others hit nothing.
  const std::vector<DebugLine>& drawn = world.lines().getLines();
  ASSERT_FALSE(drawn.empty());
  // Fewer than one line per direction: rays without a hit draw no red line, and masked directions
  // draw no green one.
  EXPECT_LT(drawn.size(), 16u);
  for (const DebugLine& line : drawn)
  {
    EXPECT_EQ(line.to, obstacle->mPos);
    EXPECT_EQ(line.thickness, 5.0f); // danger 1: sqrt(dist / inf) is 0
  }
  const PhysicsComponent* physics =
      world.game().getComponentManager()->getPhysicsComponent(unit->getPhysicsComponentID());
  // Braking works against the velocity, and a new unit is at rest, so the acceleration comes out
  // as zero.
  EXPECT_EQ(physics->getData().acc, Vector2D(0, 0));
  if (GetParam() == SteeringPath::OPTIMIZED)
  {
    // Shows that the decision was made by the batched code, since equal results alone would not
    // tell the two paths apart.
    EXPECT_EQ(world.game().getSteeringStep()->getBatchedDecisions(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, InfiniteObstacleRange,
                         ::testing::Values(SteeringPath::REFERENCE, SteeringPath::OPTIMIZED),
                         [](const ::testing::TestParamInfo<SteeringPath>& info) {
                           return info.param == SteeringPath::REFERENCE ? "Reference" : "Batched";
                         });

// Runs a small scene for some frames and returns every unit's position.
std::vector<Vector2D> runScene(bool showLines)
{
  HeadlessWorld world;
  // EXPECT instead of ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(world.ready());
  world.game().setShowAIVisualization(showLines);
  ConcernManager* concerns = world.game().getConcernManager();
  concerns->addObstacle({500, 300});
  concerns->addObstacle({560, 340});
  concerns->addInterest({800, 350});
  concerns->addInterest({200, 500});
  const Sprite& sprite = *world.game().getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE);
  world.readConstants();
  for (int i = 0; i < 20; ++i)
  {
    PositionData position;
    position.pos = Vector2D(300.0f + 17.0f * i, 200.0f + 11.0f * (i % 7));
    world.game().getUnitManager()->createUnit(sprite, position);
  }
  for (int frame = 0; frame < 120; ++frame)
  {
    world.processMessages();
    world.game().updateWorld(1.0f / 60.0f);
  }
  // Checks that the flag took effect in both directions; otherwise the caller could be comparing
  // two runs of the same kind.
  EXPECT_EQ(world.lines().getLines().empty(), !showLines);
  std::vector<Vector2D> positions;
  const ComponentManager* components = world.game().getComponentManager();
  for (const auto& entry : components->getPositionComponents())
    positions.push_back(entry.second->getPosition());
  return positions;
}

TEST(VisualizationFlag, LinesNeverChangeTheMotion)
{
  std::vector<Vector2D> withLines = runScene(true);
  std::vector<Vector2D> without = runScene(false);
  // Rules out that two empty or short lists pass as equal.
  ASSERT_EQ(withLines.size(), 20u);
  EXPECT_EQ(withLines, without);
}
} // namespace
