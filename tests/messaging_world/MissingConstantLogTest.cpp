#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/GlobalConstantManager.h"
#include "messaging/GameMessages.h"
#include "steering/SteeringStep.h"
#include "support/TempDir.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"
#include "world/HeadlessWorld.h"

namespace
{
// ai_data.xml without DANGER_TOLERANCE, which every decision reads.
const char* WITHOUT_TOLERANCE = "<?xml version=\"1.0\"?>\n<ai_data>\n"
                                "  <floats INTEREST_MAX_DISTANCE=\"400\" OBSTACLE_MAX_DISTANCE=\"120\"/>\n"
                                "  <ints NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\"/>\n"
                                "</ai_data>\n";

// A crowd steered for many frames on both paths with a constant missing from
// the file, which is then loaded again: the program as it runs.
TEST(MissingConstantChild, DISABLED_SteersWithAConstantMissing)
{
  HeadlessWorld world(WITHOUT_TOLERANCE);
  ASSERT_TRUE(world.ready());
  world.game().getConcernManager()->addObstacle({600, 300});
  world.game().getConcernManager()->addInterest({900, 300});
  InteractionModes::sPlacementMode = UNIT;
  for (int frame = 0; frame < 40; ++frame)
  {
    if (frame < 10)
      CreateObjectMessage({400.0f + 10.0f * static_cast<float>(frame), 300.0f}).process();
    if (frame == 20)
      world.game().setSteeringPath(SteeringPath::REFERENCE);
    if (frame == 30)
    {
      // The file saved again, still without it: one more load.
      GlobalConstantManager::getInstance()->loadConstants();
    }
    world.processMessages();
    world.game().updateWorld(1.0f / 60.0f);
  }
  EXPECT_EQ(world.game().getUnitManager()->getUnitCount(), 50u);
}

// A constant missing from ai_data.xml is said once for each load of the
// file, however many units read it however often, on either path (it used
// to be said at every read: thousands of lines a second with a crowd).
TEST(MissingConstantLog, OneWarningPerLoad)
{
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "logs");
  ASSERT_EQ(testsupport::runChildTestIn(dir.path(), "MissingConstantChild.DISABLED_SteersWithAConstantMissing"), 0);
  const std::vector<std::string> lines = testsupport::readLines(dir.path() / "logs" / "debug_output.txt");
  const std::string warning = "Warning: Could not find constantDANGER_TOLERANCE, returning default value.";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 2) << "two loads of the file";
  for (const std::string& line : lines)
    EXPECT_EQ(line, warning);
}
} // namespace
