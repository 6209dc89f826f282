/*
 * Exercises the pools of position, physics and context components, both directly and through units
 * spawned by the fixture. A unit refers to its components by id, and the physics component in turn
 * names the position it moves, so the tests look at what happens when one of them is missing. Ids
 * are handed out in ascending order and survive neither deletion nor a clean. The last tests
 * follow the frame's order: the context update sets an acceleration, and the physics update moves
 * the positions.
 */
#include "UnitsFixture.h"

#include <vector>

namespace
{
class ComponentManagerTest : public UnitsFixture
{
};

TEST_F(ComponentManagerTest, PositionIsClampedToTheWorldAtCreation)
{
  struct
  {
    // The axes are clamped separately to 0..1200 and 0..700, so (-10, 5000) becomes (0, 700);
    // points inside or on the border stay as they are.
    Vector2D in, out;
  } cases[] = {{{-10, 5000}, {0, 700}}, {{1250, -3}, {1200, 0}}, {{600, 350}, {600, 350}}, {{1200, 700}, {1200, 700}}};
  for (const auto& c : cases)
  {
    PositionData data;
    data.pos = c.in;
    data.facing = 0.3f;
    ComponentID id = mComponents.createPositionComponent(data);
    ASSERT_NE(id, INVALID_COMPONENT_ID);
    EXPECT_EQ(mComponents.getPositionComponent(id)->getPosition(), c.out);
    EXPECT_EQ(mComponents.getPositionComponent(id)->getFacing(), 0.3f);
  }
}

TEST_F(ComponentManagerTest, FullPoolRefusesAndIdsAreNeverReused)
{
  std::vector<ComponentID> ids;
  for (unsigned int i = 0; i < MAX_COMPONENTS_PER_KIND; ++i)
    ids.push_back(mComponents.createPositionComponent(PositionData()));
  for (unsigned int i = 1; i < ids.size(); ++i)
    ASSERT_EQ(ids[i], ids[i - 1] + 1);
  EXPECT_EQ(mComponents.createPositionComponent(PositionData()), INVALID_COMPONENT_ID);

  mComponents.destroyPositionComponent(ids[3]);
  mComponents.destroyPositionComponent(ids[3]); // a second destroy finds nothing
  EXPECT_EQ(mComponents.getPositionComponent(ids[3]), nullptr);
  // Exactly one slot came free. The new id follows the last one granted, which shows that the
  // refused creation used up no id and that ids[3] is not given out again.
  EXPECT_EQ(mComponents.createPositionComponent(PositionData()), ids.back() + 1);
  EXPECT_EQ(mComponents.createPositionComponent(PositionData()), INVALID_COMPONENT_ID);

  // The physics pool is full in the same way, independently.
  for (unsigned int i = 0; i < MAX_COMPONENTS_PER_KIND; ++i)
    ASSERT_NE(mComponents.createPhysicsComponent(ids[0]), INVALID_COMPONENT_ID);
  EXPECT_EQ(mComponents.createPhysicsComponent(ids[0]), INVALID_COMPONENT_ID);
}

TEST_F(ComponentManagerTest, PhysicsStartsAtTheDefaults)
{
  ComponentID position = mComponents.createPositionComponent(PositionData());
  ComponentID physics = mComponents.createPhysicsComponent(position);
  const PhysicsData& data = mComponents.getPhysicsComponent(physics)->getData();
  EXPECT_EQ(data.vel, Vector2D(0, 0));
  EXPECT_EQ(data.maxSpeed, 220.0f);
  EXPECT_EQ(data.maxAcc, 400.0f);
  EXPECT_EQ(data.maxRotVel, 2.5f);
  EXPECT_EQ(data.maxRotAcc, 25.0f);
  EXPECT_EQ(mComponents.getPhysicsComponent(physics)->getPositionComponentID(), position);
}

// Without destroyContextComponent every unit ever created kept its context
// slot, and after 5000 creations new units never steered.
TEST_F(ComponentManagerTest, DeletedUnitsGiveTheirContextSlotBack)
{
  // Three rounds of 2000 make 6000 creations, more than the 5000 slots, so the last round succeeds
  // only if deletion frees them.
  for (int round = 0; round < 3; ++round)
  {
    for (int i = 0; i < 2000; ++i)
      ASSERT_NE(spawn(10, 10), nullptr);
    mUnits.deleteAllUnits();
  }
  EXPECT_EQ(mComponents.getNumAllocatedContextComponents(), 0u);
  EXPECT_TRUE(mComponents.getContextComponents().empty());

  Unit* late = spawn(10, 10);
  ASSERT_NE(late, nullptr);
  // Ids start at 0 and go on counting across deletions, so the 6001st unit gets 6000.
  EXPECT_EQ(late->getContextComponentID(), 6000u);
  EXPECT_NE(mComponents.getContextComponent(late->getContextComponentID()), nullptr);
}

TEST_F(ComponentManagerTest, CleanReleasesAllThreeKindsAndIdsGoOn)
{
  Unit* unit = spawn(10, 10);
  ComponentID lastContext = unit->getContextComponentID();
  spawn(20, 20);
  mComponents.clean();
  EXPECT_EQ(mComponents.getNumAllocatedPositionComponents(), 0u);
  EXPECT_EQ(mComponents.getNumAllocatedPhysicsComponents(), 0u);
  EXPECT_EQ(mComponents.getNumAllocatedContextComponents(), 0u);
  EXPECT_TRUE(mComponents.getPhysicsComponents().empty());
  EXPECT_TRUE(mComponents.getContextComponents().empty());
  // The manager still holds both units after the clean, so deleting them must tolerate ids without
  // a component.
  mUnits.deleteAllUnits(); // the units' component ids now find nothing

  Unit* next = spawn(30, 30);
  // The second unit took lastContext + 1, so the next id is two further on. The position ids 0 and
  // 1 are used up likewise, which leaves 2.
  EXPECT_EQ(next->getContextComponentID(), lastContext + 2);
  EXPECT_EQ(next->getPositionComponentID(), 2u);
}

TEST_F(ComponentManagerTest, UnitWithoutInterestBrakesAgainstItsVelocity)
{
  Unit* unit = spawn(500, 300);
  PhysicsComponent* physics = mComponents.getPhysicsComponent(unit->getPhysicsComponentID());
  // This is a copy, so the changed velocity takes effect only through setData.
  PhysicsData data = physics->getData();
  data.vel = Vector2D(10, -4);
  physics->setData(data);

  mUnits.update();
  mComponents.updateContextComponents(&mUnits);
  // The braking acceleration is -5 times the velocity: 10 gives -50 and -4 gives 20. The velocity
  // itself stays until the physics step.
  EXPECT_EQ(physics->getData().acc, Vector2D(-50, 20));
  EXPECT_EQ(physics->getData().vel, Vector2D(10, -4));

  // A context component whose physics component is gone is skipped.
  mComponents.destroyPhysicsComponent(unit->getPhysicsComponentID());
  // There is no result to compare here; the test is that both updates get past the missing
  // component.
  mComponents.updateContextComponents(&mUnits);
  mComponents.updatePhysicsComponents(0.1f);
}

TEST_F(ComponentManagerTest, PhysicsStepMovesEveryUnitByItsVelocity)
{
  Unit* a = spawn(100, 100);
  Unit* b = spawn(200, 100);
  for (Unit* unit : {a, b})
  {
    PhysicsComponent* physics = mComponents.getPhysicsComponent(unit->getPhysicsComponentID());
    PhysicsData data = physics->getData();
    data.vel = Vector2D(0, 100);
    physics->setData(data);
  }
  // Half a second at 100 pixels per second is 50 pixels, so y goes from 100 to 150 while each unit
  // keeps its own x.
  mComponents.updatePhysicsComponents(0.5f);
  EXPECT_EQ(mComponents.getPositionComponent(a->getPositionComponentID())->getPosition(), Vector2D(100, 150));
  EXPECT_EQ(mComponents.getPositionComponent(b->getPositionComponentID())->getPosition(), Vector2D(200, 150));
}
} // namespace
