#include <gtest/gtest.h>

#include <cmath>

#include "ConfigTestSupport.h"
#include "messaging/GameMessageManager.h"
#include "config/GlobalConstantManager.h"
#include "world/HeadlessWorld.h"

namespace
{
using testsupport::ConstantsScratch;
using testsupport::writeFile;

float F(const char* name) { return GlobalConstantManager::getFloat(name); }
std::int32_t I(const char* name) { return GlobalConstantManager::getInt(name); }

TEST(ConstantFile, ReadsTheAttributesOfTheFirstFloatsAndIntsOnly)
{
  ConstantsScratch scratch(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the root's name is not examined; ints may come first -->
<whatever>
  <ints NUMBER_OF_DIRECTIONS="12" DANGER_TOLERANCE="7"/>
  <other OTHER="1"/>
  text between
  <floats DANGER_TOLERANCE="0.25" OBSTACLE_MAX_DISTANCE="90"><child CHILD="2"/></floats>
  <floats DANGER_TOLERANCE="0.75" SECOND="3"/>
</whatever>
<!-- trailing comment -->
)");
  EXPECT_EQ(F("DANGER_TOLERANCE"), 0.25f);
  EXPECT_EQ(I("DANGER_TOLERANCE"), 7); // the two kinds are separate
  EXPECT_EQ(I("NUMBER_OF_DIRECTIONS"), 12);
  EXPECT_EQ(F("OBSTACLE_MAX_DISTANCE"), 90.0f);
  EXPECT_EQ(F("NUMBER_OF_DIRECTIONS"), 0.0f); // only present as an int
  // SECOND stands in a second floats element, CHILD in a nested element and OTHER in an element of
  // another name. None of them is read, which is also why DANGER_TOLERANCE is 0.25 and not 0.75.
  EXPECT_EQ(F("SECOND"), 0.0f);
  EXPECT_EQ(F("CHILD"), 0.0f);
  EXPECT_EQ(F("OTHER"), 0.0f);
  EXPECT_EQ(F("danger_tolerance"), 0.0f); // names are case-sensitive
}

TEST(ConstantFile, ValuesAreReadAsNumericPrefixes)
{
  ConstantsScratch scratch(R"(<c>
  <floats A="2.5" B="  -1.5xyz" C="abc" D="1e3" E="" F="nan" G="inf" H="1e999"/>
  <ints A="3.7" B="12abc" C="0x10" D="-4" E="+6" F="abc" G=" 7" H="99999999999" J="-99999999999" K=""/>
</c>)");
  EXPECT_EQ(F("A"), 2.5f);
  EXPECT_EQ(F("B"), -1.5f);
  EXPECT_EQ(F("C"), 0.0f);
  EXPECT_EQ(F("D"), 1000.0f);
  EXPECT_EQ(F("E"), 0.0f);
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(F("F")));
  EXPECT_EQ(F("G"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(F("H"), std::numeric_limits<float>::infinity());

  // Parsing stops at the first character that doesn't fit: "3.7" gives 3 and "0x10" gives 0.
  // Values out of range stop at the nearest limit, so 99999999999 reads as 2147483647. The lowest
  // value is written as -2147483647 - 1 because 2147483648 doesn't fit a 32-bit int to be negated.
  const struct
  {
    const char* name;
    std::int32_t value;
  } ints[] = {{"A", 3},  {"B", 12}, {"C", 0}, {"D", -4}, {"E", 6}, {"F", 0}, {"G", 7}, {"H", 2147483647},
              {"J", -2147483647 - 1}, {"K", 0}};
  for (const auto& c : ints)
    EXPECT_EQ(I(c.name), c.value) << c.name;
}

TEST(ConstantFile, ReloadOnlyAddsAndOverwritesAndABrokenFileChangesNothing)
{
  ConstantsScratch scratch(testsupport::constantsXml("0.5", "400", "120", "16", "5"));
  ASSERT_EQ(F("DANGER_TOLERANCE"), 0.5f);

  writeFile(scratch.path() / "ai_data.xml", R"(<c><floats DANGER_TOLERANCE="oops" NEW="4"/></c>)");
  EXPECT_TRUE(GlobalConstantManager::getInstance()->loadConstants());
  EXPECT_EQ(F("DANGER_TOLERANCE"), 0.0f);       // a non-number overwrites with 0
  EXPECT_EQ(F("INTEREST_MAX_DISTANCE"), 400.0f); // removed from the file: kept
  EXPECT_EQ(I("NUMBER_OF_DIRECTIONS"), 16);      // no ints element: kept
  EXPECT_EQ(F("NEW"), 4.0f);

  // A mismatched closing tag, an empty file and an unclosed root each make the load fail, and the
  // values of the last good load must survive.
  for (const char* broken : {"<c><floats DANGER_TOLERANCE=\"0.9\"></c>", "", "<c><floats A=\"1\"/>"})
  {
    writeFile(scratch.path() / "ai_data.xml", broken);
    EXPECT_FALSE(GlobalConstantManager::getInstance()->loadConstants()) << broken;
    EXPECT_EQ(F("NEW"), 4.0f);
    EXPECT_EQ(F("INTEREST_MAX_DISTANCE"), 400.0f);
  }
  // A missing file counts as a failed load too; the 5 still comes from the very first file.
  std::filesystem::remove(scratch.path() / "ai_data.xml");
  EXPECT_FALSE(GlobalConstantManager::getInstance()->loadConstants());
  EXPECT_EQ(I("UNITS_TO_SPAWN_ON_CLICK"), 5);
}

TEST(ConstantFile, MissingFileReadsZeroUntilALaterLoadSucceeds)
{
  ConstantsScratch scratch;
  EXPECT_EQ(F("DANGER_TOLERANCE"), 0.0f);
  EXPECT_EQ(I("NUMBER_OF_DIRECTIONS"), 0);
  writeFile(scratch.path() / "ai_data.xml", testsupport::constantsXml("0.5", "400", "120", "16", "5"));
  EXPECT_TRUE(GlobalConstantManager::getInstance()->loadConstants());
  EXPECT_EQ(I("NUMBER_OF_DIRECTIONS"), 16);
}

TEST(ConstantFile, EverySuccessfulLoadQueuesOneRefreshWhenAGameExists)
{
  HeadlessWorld world;
  ASSERT_TRUE(world.ready());
  GameMessageManager* messages = world.game().getMessageManager();
  EXPECT_EQ(I("UNITS_TO_SPAWN_ON_CLICK"), 5); // creating the store loads once
  // Nothing processes the queue in this test, so the pending count is the number of successful
  // loads so far: 1, then 2, and still 2 after the broken file.
  EXPECT_EQ(messages->getNumPendingMessages(), 1u);
  EXPECT_TRUE(GlobalConstantManager::getInstance()->loadConstants());
  EXPECT_EQ(messages->getNumPendingMessages(), 2u);
  writeFile(world.folder() / "ai_data.xml", "<broken");
  EXPECT_FALSE(GlobalConstantManager::getInstance()->loadConstants());
  EXPECT_EQ(messages->getNumPendingMessages(), 2u);
}

TEST(ConstantFileChild, DISABLED_ReadsWithoutAFile)
{
  if (!testsupport::isTestChild())
    GTEST_SKIP();
  GlobalConstantManager::resetForTesting(std::string(), false);
  // The same name is read twice on purpose, to show that the warning is repeated and not given
  // once per name.
  F("DANGER_TOLERANCE");
  F("DANGER_TOLERANCE");
  I("OBSTACLE_MAX_DISTANCE");
}

TEST(ConstantFileLog, EveryMissingReadWritesTheWarning)
{
  TempDir dir;
  // The folder has to exist before the child starts, since the log doesn't create it.
  std::filesystem::create_directory(dir.path() / "logs");
  ASSERT_EQ(testsupport::runChildTestIn(dir.path(), "ConstantFileChild.DISABLED_ReadsWithoutAFile"), 0);
  EXPECT_EQ(testsupport::readLines(dir.path() / "logs" / "debug_output.txt"),
            (std::vector<std::string>{"Warning: Could not find constantDANGER_TOLERANCE, returning default value.",
                                      "Warning: Could not find constantDANGER_TOLERANCE, returning default value.",
                                      "Warning: Could not find constantOBSTACLE_MAX_DISTANCE, returning default value."}));
}
} // namespace
