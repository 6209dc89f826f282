/*
 * Runs the placing, erasing, reset and refresh messages against a headless world and checks what
 * they leave in its managers. Messages are mostly processed directly, while the refresh that unit
 * placement queues waits for processMessages(). The outcome depends on static modes read at
 * processing time and on constants from the XML text given to the world, so tests set these first.
 * The last tests feed extreme constants and check that counts and positions stay within bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "messaging/GameMessages.h"
#include "config/GlobalConstantManager.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"
#include "world/World.h"
#include "graphics/SpriteManager.h"
#include "units/UnitManager.h"
#include "world/HeadlessWorld.h"

namespace
{
class WorldMessagesTest : public ::testing::Test
{
protected:
  // The five arguments are tolerance, interest distance, obstacle distance, number of directions
  // and units spawned per click. The expected counts and ranges in the tests below come from these
  // values.
  explicit WorldMessagesTest(const std::string& xml = testsupport::constantsXml("0.5", "400", "120", "16", "5"))
      : mWorld(xml)
  {
  }
  void SetUp() override { ASSERT_TRUE(mWorld.ready()); }

  ConcernManager& concerns() { return *mWorld.game().getConcernManager(); }
  UnitManager& units() { return *mWorld.game().getUnitManager(); }
  // One call spawns the configured number of units, five by default, all on the same point. It
  // leaves the placement mode at UNIT for whatever the test does next.
  void placeUnits(Vector2D at)
  {
    InteractionModes::sPlacementMode = UNIT;
    CreateObjectMessage(at).process();
    units().update();
  }

  HeadlessWorld mWorld;
};

TEST_F(WorldMessagesTest, PlacementFollowsTheModeCurrentAtProcessing)
{
  CreateObjectMessage first({10, 20}); // queued while INTEREST is the mode
  InteractionModes::sPlacementMode = OBSTACLE;
  first.process();
  ASSERT_EQ(concerns().getObstacles().size(), 1u);
  EXPECT_EQ(concerns().getObstacles()[0]->getPosition(), Vector2D(10, 20));

  InteractionModes::sPlacementMode = INTEREST;
  CreateObjectMessage({30, 40}).process();
  ASSERT_EQ(concerns().getInterests().size(), 1u);

  placeUnits({500, 300});
  EXPECT_EQ(units().getUnitCount(), 5u);
  for (const auto& entry : units().getUnits())
    EXPECT_EQ(entry.second->getPosition(), Vector2D(500, 300));
}

TEST_F(WorldMessagesTest, FirstUnitPlacementLoadsTheConstantsAndQueuesOneRefresh)
{
  EXPECT_EQ(mWorld.game().getMessageManager()->getNumPendingMessages(), 0u);
  placeUnits({100, 100});
  EXPECT_EQ(mWorld.game().getMessageManager()->getNumPendingMessages(), 1u);
  // The direction count is already in place although the queued refresh has not run yet.
  EXPECT_EQ(gNumDirections, 16u);
}

TEST_F(WorldMessagesTest, EraseModesAgainstStackedConcernsAndUnits)
{
  struct
  {
    DeleteMode mode;
    // How many are left near the click. The interest at (600, 600) is not included, hence the + 1
    // below.
    std::size_t interests, obstacles, units;
  } cases[] = {{ALL, 0, 0, 0}, {UNITS, 3, 2, 0}, {ALL_CONCERNS, 0, 0, 5}, {OBSTACLES, 3, 0, 5}, {INTERESTS, 0, 2, 5}};
  for (const auto& c : cases)
  {
    // The cases share one world and some leave things behind, so each starts by emptying it.
    mWorld.game().getUnitManager()->deleteAllUnits();
    concerns().clear();
    for (int i = 0; i < 3; ++i)
      concerns().addInterest({100, 100});
    concerns().addObstacle({100, 100});
    concerns().addObstacle({110, 110});
    Concern* elsewhere = concerns().addInterest({600, 600});
    placeUnits({120, 125});

    InteractionModes::sDeleteMode = c.mode;
    // The click reaches all three kinds, so only the mode decides what goes. Concerns are 32 wide,
    // so those at 100 and 110 both cover 115, and the units at (120, 125) are about 11 pixels
    // away. OBSTACLES, for example, leaves 3 interests and 5 units.
    DeleteObjectMessage({115, 115}).process();
    EXPECT_EQ(concerns().getInterests().size(), c.interests + 1) << c.mode;
    EXPECT_EQ(concerns().getObstacles().size(), c.obstacles) << c.mode;
    EXPECT_EQ(units().getUnitCount(), c.units) << c.mode;
    EXPECT_EQ(concerns().getInterests().back(), elsewhere);
  }
}

TEST_F(WorldMessagesTest, ConcernEdgesAreInclusive)
{
  InteractionModes::sDeleteMode = ALL_CONCERNS;
  // The position is the corner with the smallest coordinates, so an obstacle at (100, 100) covers
  // 100 to 132 on both axes, edges included; 132.01 and 99.99 are just outside.
  struct
  {
    Vector2D click;
    bool removed;
  } cases[] = {{{100, 100}, true},  {{132, 132}, true},     {{132, 100}, true}, {{116, 132}, true},
               {{132.01f, 116}, false}, {{116, 99.99f}, false}, {{99, 99}, false}};
  for (const auto& c : cases)
  {
    concerns().clear();
    ASSERT_EQ(concerns().addObstacle({100, 100})->mSize, Vector2D(32, 32));
    DeleteObjectMessage(c.click).process();
    EXPECT_EQ(concerns().getObstacles().empty(), c.removed) << c.click.x << "," << c.click.y;
  }
}

TEST_F(WorldMessagesTest, UnitEraseUsesThirtyPixelsAroundTheCursor)
{
  // Three stacks of five, at distances 0, 30 and 31 from the click. Exactly 30 still counts as a
  // hit, so only the stack at 231 remains.
  placeUnits({200, 200});
  placeUnits({230, 200});
  placeUnits({231, 200});
  concerns().addObstacle({200, 200});
  InteractionModes::sDeleteMode = UNITS;
  DeleteObjectMessage({200, 200}).process();
  EXPECT_EQ(units().getUnitCount(), 5u);
  EXPECT_EQ(concerns().getObstacles().size(), 1u);
}

TEST_F(WorldMessagesTest, ResetAndDeleteAllEmptyTheWorld)
{
  placeUnits({10, 10});
  concerns().addObstacle({1, 1});
  concerns().addInterest({2, 2});
  // OBSTACLES differs from the start value ALL, so a reset that also restored the modes would
  // show.
  InteractionModes::sDeleteMode = OBSTACLES;
  ResetGameMessage().process();
  EXPECT_EQ(units().getUnitCount(), 0u);
  EXPECT_TRUE(concerns().getConcerns().empty());
  EXPECT_EQ(InteractionModes::sDeleteMode, OBSTACLES);
  EXPECT_EQ(InteractionModes::sPlacementMode, UNIT);

  placeUnits({10, 10});
  placeUnits({20, 10});
  // Removes all ten units, not one, together with their context components.
  DeleteAUnitMessage().process();
  EXPECT_EQ(units().getUnitCount(), 0u);
  EXPECT_TRUE(mWorld.game().getComponentManager()->getContextComponents().empty());
  EXPECT_EQ(concerns().getConcerns().size(), 0u);
}

TEST_F(WorldMessagesTest, RefreshPushesTheConstantsIntoTheSteering)
{
  // The behaviours do not exist until the first refresh creates them.
  EXPECT_EQ(ObstacleContextBehavior::getInstance(), nullptr);
  RefreshAIValuesMessage().process();
  ASSERT_NE(ObstacleContextBehavior::getInstance(), nullptr);
  ASSERT_NE(InterestContextBehavior::getInstance(), nullptr);
  EXPECT_EQ(ObstacleContextBehavior::getInstance()->getMaxDistance(), 120.0f);
  EXPECT_EQ(ObstacleContextBehavior::getInstance()->getConcernManager(), &concerns());
  EXPECT_EQ(mWorld.game().getWorld()->getSteeringSettings()->interestRange(), 400.0f);
  EXPECT_EQ(mWorld.game().getWorld()->getSteeringSettings()->interestRangeSquared(), 160000.0f);
  EXPECT_EQ(gNumDirections, 16u);

  // New values in the file reach the steering with the next refresh.
  testsupport::writeFile(mWorld.folder() / "ai_data.xml", testsupport::constantsXml("0.2", "250", "80", "8", "5"));
  GlobalConstantManager::getInstance()->loadConstants();
  RefreshAIValuesMessage().process();
  EXPECT_EQ(ObstacleContextBehavior::getInstance()->getMaxDistance(), 80.0f);
  EXPECT_EQ(mWorld.game().getWorld()->getSteeringSettings()->interestRange(), 250.0f);
  EXPECT_EQ(gNumDirections, 8u);
}

TEST(WorldMessagesWithoutWorld, RefreshWithoutAUnitManagerDoesNothing)
{
  testsupport::ConstantsScratch scratch(testsupport::constantsXml("0.5", "400", "120", "16", "5"));
  RefreshAIValuesMessage().process(); // no game at all
  Game game;
  gGame = &game;
  RefreshAIValuesMessage().process(); // a game that was never initialised
  EXPECT_EQ(ObstacleContextBehavior::getInstance(), nullptr);
  // Zero although the constants ask for 16: without a unit manager the refresh leaves the
  // direction set alone.
  EXPECT_EQ(gNumDirections, 0u);
  gGame = nullptr;
}

// A spawn count far beyond the unit pool used to keep the loop counting up to
// it long after the pool was full.
class HugeSpawnCount : public WorldMessagesTest
{
protected:
  HugeSpawnCount() : WorldMessagesTest(testsupport::constantsXml("0.5", "400", "120", "16", "2147483647")) {}
};

TEST_F(HugeSpawnCount, StopsWhenTheUnitPoolIsFull)
{
  placeUnits({600, 350});
  EXPECT_EQ(units().getUnitCount(), MAX_UNITS);
  // With the pool full, a further click has to add nothing and still return.
  placeUnits({600, 350});
  EXPECT_EQ(units().getUnitCount(), MAX_UNITS);
}

// Absurd constants: the world keeps running, every position stays finite and
// inside the display, and the direction set stays bounded.
struct AbsurdCase
{
  const char* name;
  // Kept as text because the constants are read from a file, which can hold nan, inf, words or
  // numbers too large for an int.
  const char *tolerance, *interestDistance, *obstacleDistance, *directions;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const AbsurdCase& c, std::ostream* os) { *os << c.name; }

class AbsurdConstants : public ::testing::TestWithParam<AbsurdCase>
{
};

TEST_P(AbsurdConstants, NeverCorruptAPosition)
{
  const AbsurdCase& c = GetParam();
  HeadlessWorld world(testsupport::constantsXml(c.tolerance, c.interestDistance, c.obstacleDistance, c.directions, "40"));
  ASSERT_TRUE(world.ready());
  world.game().setShowAIVisualization(true);
  ConcernManager* concerns = world.game().getConcernManager();
  // Covers 560 to 592 by 330 to 362, so the units placed at (590, 345) start inside it. The second
  // click puts units on the very corner of the display.
  concerns->addObstacle({560, 330});
  concerns->addObstacle({600, 300});
  concerns->addInterest({900, 200});
  concerns->addInterest({610, 355});
  InteractionModes::sPlacementMode = UNIT;
  CreateObjectMessage({590, 345}).process();
  CreateObjectMessage({0, 0}).process();
  for (int frame = 0; frame < 90; ++frame)
  {
    // Messages run before the step, so the refresh queued by the first placement is handled before
    // any unit is steered.
    world.processMessages();
    world.game().updateWorld(1.0f / 60.0f);
    world.lines().clear();
  }
  EXPECT_LE(gNumDirections, MAX_DIRECTIONS);
  EXPECT_EQ(gDirections.size(), gNumDirections);
  // Two clicks of 40 units each.
  ASSERT_EQ(world.game().getUnitManager()->getUnitCount(), 80u);
  for (const auto& entry : world.game().getComponentManager()->getPositionComponents())
  {
    const Vector2D& p = entry.second->getPosition();
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    ASSERT_TRUE(p.x >= 0.0f && p.x <= 1200.0f && p.y >= 0.0f && p.y <= 700.0f);
  }
}

// The values 1e38 and 3e38 fit in a float but their squares overflow to infinity. The huge
// direction counts have to end up no higher than MAX_DIRECTIONS.
const AbsurdCase ABSURD_CASES[] = {
    {"NaN everywhere", "nan", "nan", "nan", "16"},
    {"infinite distances", "inf", "inf", "inf", "16"},
    {"negative infinities", "-inf", "-inf", "-inf", "16"},
    {"interest distance of exactly 5", "0.5", "5", "120", "16"},
    {"huge distances", "1e38", "3e38", "3e38", "16"},
    {"negative direction count", "0.5", "400", "120", "-7"},
    {"huge direction count", "0.5", "400", "120", "2147483647"},
    {"direction count past int range", "0.5", "400", "120", "99999999999999"},
    {"one direction", "0.5", "400", "120", "1"},
    {"words instead of numbers", "abc", "x", "y", "z"},
};

INSTANTIATE_TEST_SUITE_P(Table, AbsurdConstants, ::testing::ValuesIn(ABSURD_CASES));
} // namespace
