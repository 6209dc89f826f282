/*
 * Checks how UnitManager hands out units and keeps them in step with the component tables. The
 * fixture builds a fresh pair of managers for each test, and spawn places a unit through
 * createUnit. Positions live in the components; a unit and the radius query see them only after
 * update() has copied them over, so the tests call update() before asking where a unit is.
 */
#include "UnitsFixture.h"

#include <vector>

namespace
{
class UnitManagerTest : public UnitsFixture
{
};

TEST_F(UnitManagerTest, IdsStartAtOneAndKeepRisingAcrossResets)
{
  EXPECT_EQ(spawn(0, 0)->getID(), 1u);
  EXPECT_EQ(spawn(0, 0)->getID(), 2u);
  // Empties the pool but leaves the ID counter alone, so an old ID finds nothing instead of a
  // newer unit.
  mUnits.deleteAllUnits();
  EXPECT_EQ(mUnits.getUnitCount(), 0u);
  Unit* next = spawn(0, 0);
  EXPECT_EQ(next->getID(), 3u);
  EXPECT_EQ(mUnits.getUnit(3), next);
  EXPECT_EQ(mUnits.getUnit(1), nullptr);
}

TEST_F(UnitManagerTest, PoolHoldsMaxUnitsAndADeletionMakesRoomForOne)
{
  for (unsigned int i = 0; i < MAX_UNITS; ++i)
    ASSERT_NE(spawn(5, 5), nullptr);
  EXPECT_EQ(spawn(5, 5), nullptr);
  EXPECT_EQ(mUnits.getUnitCount(), MAX_UNITS);
  // 17 is a unit's ID, not a place in the pool.
  mUnits.deleteUnit(17);
  Unit* again = spawn(5, 5);
  ASSERT_NE(again, nullptr);
  // The refused spawn used up no ID, so the next one follows directly on the last unit made.
  EXPECT_EQ(again->getID(), MAX_UNITS + 1);
  EXPECT_NE(again->getContextComponentID(), INVALID_COMPONENT_ID);
}

TEST_F(UnitManagerTest, DeletingLeavesNoTraceInAnyComponentTable)
{
  Unit* units[] = {spawn(1, 1), spawn(2, 2), spawn(3, 3)};
  // Deletes from the middle, then the end, then the start. The pointers in units are not followed
  // after this.
  for (UnitID id : {2u, 3u, 1u})
    mUnits.deleteUnit(id);
  (void)units;
  EXPECT_TRUE(mComponents.getPositionComponents().empty());
  EXPECT_TRUE(mComponents.getPhysicsComponents().empty());
  EXPECT_TRUE(mComponents.getContextComponents().empty());
  mUnits.deleteUnit(2); // gone already: nothing happens
  mUnits.deleteRandomUnit();
  EXPECT_EQ(mUnits.getUnitCount(), 0u);
}

TEST_F(UnitManagerTest, DeleteRandomUnitRemovesExactlyOne)
{
  for (int i = 0; i < 5; ++i)
    spawn(1, 1);
  mUnits.deleteRandomUnit();
  EXPECT_EQ(mUnits.getUnitCount(), 4u);
  EXPECT_EQ(mComponents.getPositionComponents().size(), 4u);
}

TEST_F(UnitManagerTest, SpawnOutsideTheWorldLandsOnTheNearestEdge)
{
  Unit* unit = spawn(-50, 900);
  EXPECT_EQ(unit->getPosition(), Vector2D(0, 0)); // nothing cached before update
  mUnits.update();
  // x is raised from -50 to 0 and y lowered from 900 to 700.
  EXPECT_EQ(unit->getPosition(), Vector2D(0, 700));
}

TEST_F(UnitManagerTest, RadiusQueryUsesCachedPositionsAndCountsTheBoundary)
{
  Unit* centre = spawn(100, 100);
  Unit* onCircle = spawn(130, 100);
  Unit* justOutside = spawn(130.0001f, 100);
  Unit* diagonal = spawn(118, 124); // 18^2 + 24^2 = 900
  mUnits.update();

  std::vector<Unit*> hits = mUnits.getUnitsInRadius({100, 100}, 30.0f);
  // A distance equal to the radius counts as inside, and hits come in the order the units were
  // made.
  EXPECT_EQ(hits, (std::vector<Unit*>{centre, onCircle, diagonal}));
  (void)justOutside;

  // Moving the units does not change the answer until the next update().
  for (const auto& entry : mComponents.getPhysicsComponents())
  {
    PhysicsData data = entry.second->getData();
    data.vel = Vector2D(200, 0);
    entry.second->setData(data);
  }
  // One second at 200 carries each unit 200 to the right, so the nearest ends at x = 300, far
  // outside the circle, yet the query still answers from the old positions.
  mComponents.updatePhysicsComponents(1.0f);
  EXPECT_EQ(mUnits.getUnitsInRadius({100, 100}, 30.0f).size(), 3u);
  mUnits.update();
  EXPECT_TRUE(mUnits.getUnitsInRadius({100, 100}, 30.0f).empty());
}

TEST_F(UnitManagerTest, RadiusQueryWalksAGivenSubsetInItsOrder)
{
  Unit* a = spawn(10, 10);
  Unit* b = spawn(12, 10);
  Unit* far = spawn(500, 500);
  mUnits.update();
  std::vector<Unit*> subset{far, b, a};
  // The result follows the subset, b before a, although a was made first.
  EXPECT_EQ(mUnits.getUnitsInRadius({10, 10}, 5.0f, &subset), (std::vector<Unit*>{b, a}));
}

TEST_F(UnitManagerTest, UnitKeepsItsOwnCopyOfTheSprite)
{
  mSprite.mWidth = 32.0f;
  Unit* unit = spawn(1, 1);
  mSprite.mWidth = 64.0f;
  EXPECT_EQ(unit->getSprite().getWidth(), 32.0f);
}

TEST_F(UnitManagerTest, DrawWithoutAGraphicsSystemDoesNothing)
{
  spawn(1, 1);
  mUnits.draw(nullptr);
  // Getting this far without a crash is the whole check.
  SUCCEED();
}

TEST(UnitManagerWithoutComponents, UnitsExistWithInvalidComponentIds)
{
  ComponentManager* none = nullptr;
  UnitManager units(none);
  Unit* unit = units.createUnit(Sprite(), PositionData());
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->getPositionComponentID(), INVALID_COMPONENT_ID);
  EXPECT_EQ(unit->getContextComponentID(), INVALID_COMPONENT_ID);
  units.update();
  units.deleteUnit(unit->getID());
  EXPECT_EQ(units.getUnitCount(), 0u);
}
} // namespace
