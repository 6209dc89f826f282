#include <gtest/gtest.h>

#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "messaging/GameMessages.h"
#include "units/UnitManager.h"
#include "world/HeadlessWorld.h"

namespace
{
// End to end through the placement message and the frame's world update:
// units spawned beside the line of a wall of obstacles go round it and
// gather at the point of interest behind it.
TEST(SteeringScene, UnitsGoRoundAWallToThePointOfInterest)
{
  HeadlessWorld world(testsupport::constantsXml("0.3", "400", "160", "16", "5"));
  ASSERT_TRUE(world.ready());
  ConcernManager* concerns = world.game().getConcernManager();
  Concern* goal = concerns->addInterest({684, 334});
  for (float y : {302.0f, 334.0f, 366.0f})
    ASSERT_NE(concerns->addObstacle({450, y}), nullptr);
  InteractionModes::sPlacementMode = UNIT;
  CreateObjectMessage({360, 320}).process();
  ASSERT_EQ(world.game().getUnitManager()->getUnitCount(), 5u);

  for (int frame = 0; frame < 600; ++frame)
  {
    world.processMessages();
    world.game().updateWorld(1.0f / 60.0f);
    for (const auto& entry : world.game().getComponentManager()->getPositionComponents())
    {
      const Vector2D& p = entry.second->getPosition();
      ASSERT_FALSE(p.x > 450 && p.x < 482 && p.y > 302 && p.y < 398) << "inside the wall at frame " << frame;
    }
  }
  world.game().getUnitManager()->update();
  EXPECT_EQ(world.game().getUnitManager()->getUnitsInRadius(goal->getCenter(), 60.0f).size(), 5u);
}
} // namespace
