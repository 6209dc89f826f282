/*
 * Feeds small scene texts to the scene reader and checks the actions, frame counts and error
 * messages that come back. Most texts go in through a string stream under a made-up file name,
 * which the expected messages then begin with; two tests read from disk instead. Texts that parse
 * are also written out with formatScene and read again, so reader and writer are held to the same
 * format. Refused texts must leave an exact message start or whole message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "record/Scene.h"

namespace
{
// The name "test.scene" is only a label for messages; no such file is opened. The text before the
// first colon in an expected message comes from here.
bool parse(const std::string& text, Scene& scene, std::string& error)
{
  std::istringstream in(text);
  return parseScene(in, "test.scene", scene, error);
}
} // namespace

TEST(SceneParse, ReadsEveryActionWithFramesCommentsAndBlankLines)
{
  Scene scene;
  std::string error;
  ASSERT_TRUE(parse("# a comment\n"
                    "\n"
                    "obstacle 10 20.5\n"
                    "interest -3 4e2   # trailing comment\n"
                    "units 100 200 7\n"
                    "at 5 erase 1 2 ALL_CONCERNS\n"
                    "at 9 reset\n"
                    "at 2 units 0 0 0\n",
                    scene, error))
      << error;
  // Eight lines give six actions: the comment and the blank line add none.
  ASSERT_EQ(scene.actions.size(), 6u);
  EXPECT_EQ(scene.actions[0].command.kind, WorldCommand::PLACE_OBSTACLE);
  EXPECT_EQ(scene.actions[0].command.pos.x, 10.0f);
  EXPECT_EQ(scene.actions[0].command.pos.y, 20.5f);
  EXPECT_EQ(scene.actions[1].command.kind, WorldCommand::PLACE_INTEREST);
  // 4e2 reads as 400, so exponents are accepted, and the comment after the number is not taken as
  // a third field.
  EXPECT_EQ(scene.actions[1].command.pos.y, 400.0f);
  EXPECT_EQ(scene.actions[2].command.count, 7);
  // A line without "at" belongs to frame 1, the lowest frame that "at" accepts.
  EXPECT_EQ(scene.actions[2].frame, 1);
  EXPECT_EQ(scene.actions[3].command.kind, WorldCommand::ERASE);
  EXPECT_EQ(scene.actions[3].frame, 5);
  EXPECT_EQ(scene.actions[3].command.mode, 2);
  EXPECT_EQ(scene.actions[4].command.kind, WorldCommand::RESET);
  // Actions stay in the order of the text and are not sorted by frame: frame 9 sits here at index
  // 4, ahead of the frame 2 action at index 5.
  EXPECT_EQ(scene.actions[4].frame, 9);
  // Zero units is a valid count; only negative ones are refused.
  EXPECT_EQ(scene.actions[5].command.count, 0);

  // The text form reads back to the same actions.
  Scene again;
  ASSERT_TRUE(parse(formatScene(scene), again, error)) << error;
  // Comparing the two texts covers whatever formatScene writes, without naming each field here.
  EXPECT_EQ(formatScene(again), formatScene(scene));
}

TEST(SceneParse, RejectsBadLinesNamingFileAndLine)
{
  struct Case
  {
    const char* text;
    // Only the start of the expected message, so a case may leave out its tail, as the one for the
    // overlong "frames" number does.
    const char* message;
  };
  const Case cases[] = {
      {"obstacle 1 2\njump 3 4\n", "test.scene:2: unknown action 'jump'"},
      {"units 1 2\n", "test.scene:1: 'units' needs 3 fields, found 2"},
      {"interest 1\n", "test.scene:1: 'interest' needs 2 fields, found 1"},
      {"obstacle 1 2 3\n", "test.scene:1: unexpected '3' after 'obstacle'"},
      {"obstacle one 2\n", "test.scene:1: X is not a finite number: 'one'"},
      {"obstacle 1 nan\n", "test.scene:1: Y is not a finite number: 'nan'"},
      {"units 1 2 -4\n", "test.scene:1: COUNT must not be negative, not -4"},
      {"units 1 2 3.5\n", "test.scene:1: COUNT is not a whole number: '3.5'"},
      {"\n\nerase 1 2 SOME\n", "test.scene:3: unknown erase mode 'SOME'"},
      {"at 0 reset\n", "test.scene:1: the frame must be 1 or more, not 0"},
      {"at x reset\n", "test.scene:1: frame is not a whole number: 'x'"},
      {"at 3\n", "test.scene:1: 'at' needs an action after the frame"},
      {"reset now\n", "test.scene:1: unexpected 'now' after 'reset'"},
      {"at 2 dt -0.01\n", "test.scene:1: SECONDS must be from 0 to 3600, not -0.01"},
      {"dt 4000\n", "test.scene:1: SECONDS must be from 0 to 3600, not 4000"},
      {"dt nan\n", "test.scene:1: SECONDS is not a finite number: 'nan'"},
      {"dt inf\n", "test.scene:1: SECONDS is not a finite number: 'inf'"},
      {"dt\n", "test.scene:1: 'dt' needs 1 fields, found 0"},
      {"frames -1\n", "test.scene:1: N must not be negative, not -1"},
      {"frames 99999999999999999999\n", "test.scene:1: N is not a whole number"},
      {"at 2 frames 3\n", "test.scene:1: unknown action 'frames'"},
      {"refresh 1\n", "test.scene:1: unexpected '1' after 'refresh'"},
      {"delete_units_randomly -2\n", "test.scene:1: DRAWS must not be negative, not -2"},
      {"constants DANGER_TOLERANCE=1\n", "test.scene:1: 'constants' needs 5 fields, found 1"},
      {"constants DANGER_TOLERANCE=1 DANGER_TOLERANCE=1 OBSTACLE_MAX_DISTANCE=1 NUMBER_OF_DIRECTIONS=1 "
       "UNITS_TO_SPAWN_ON_CLICK=1\n",
       "test.scene:1: DANGER_TOLERANCE is given twice"},
      {"constants DANGER_TOLERANCE=1 INTEREST_MAX_DISTANCE=1 OBSTACLE_MAX_DISTANCE=1 NUMBER_OF_DIRECTIONS=1 "
       "SPEED=1\n",
       "test.scene:1: expected NAME=VALUE with one of the five constants, not 'SPEED=1'"},
      {"constants DANGER_TOLERANCE=x INTEREST_MAX_DISTANCE=1 OBSTACLE_MAX_DISTANCE=1 NUMBER_OF_DIRECTIONS=1 "
       "UNITS_TO_SPAWN_ON_CLICK=1\n",
       "test.scene:1: DANGER_TOLERANCE is not a number: 'x'"},
      {"constants DANGER_TOLERANCE=1 INTEREST_MAX_DISTANCE=1 OBSTACLE_MAX_DISTANCE=1 NUMBER_OF_DIRECTIONS=4294967296 "
       "UNITS_TO_SPAWN_ON_CLICK=1\n",
       "test.scene:1: NUMBER_OF_DIRECTIONS is not a 32-bit whole number: '4294967296'"},
      {"constants DANGER_TOLERANCE INTEREST_MAX_DISTANCE=1 OBSTACLE_MAX_DISTANCE=1 NUMBER_OF_DIRECTIONS=1 "
       "UNITS_TO_SPAWN_ON_CLICK=1\n",
       "test.scene:1: expected NAME=VALUE"},
  };
  for (const Case& c : cases)
  {
    Scene scene;
    // Three leftover actions go in first, so the check for an empty list shows that a failed parse
    // clears the scene rather than just adding nothing.
    scene.actions.resize(3);
    std::string error;
    EXPECT_FALSE(parse(c.text, scene, error)) << c.text;
    // rfind with position 0 can match only at the very start, which makes this a starts-with test.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
    // The first case has a valid obstacle line before the bad one, so actions already read must be
    // dropped too.
    EXPECT_TRUE(scene.actions.empty()) << "nothing is half-parsed";
  }
}

TEST(SceneParse, UnreadableFileIsAnError)
{
  Scene scene;
  std::string error;
  EXPECT_FALSE(loadSceneFile("/nonexistent/folder/x.scene", scene, error));
  // With no line to blame, the message carries the path alone and no line number.
  EXPECT_EQ(error, "/nonexistent/folder/x.scene: cannot open the scene file");
}

TEST(SceneParse, ALineBeyondTheLimitIsAnError)
{
  Scene scene;
  std::string error;
  // The second line has 5002 characters, "# " and 5000 more, against a limit of 4096. It is a
  // comment, so the limit holds for lines that would give no action as well.
  EXPECT_FALSE(parse("reset\n# " + std::string(5000, 'x') + "\n", scene, error));
  EXPECT_EQ(error, "test.scene:2: the line is longer than 4096 characters");
}

TEST(SceneParse, SessionLinesReadBackExactly)
{
  Scene scene;
  std::string error;
  // The constants come in a different order from the one checked below, and are told apart by
  // name. NaN, infinity and a negative count are kept as written here, while "dt" refuses nan and
  // inf.
  ASSERT_TRUE(parse("constants UNITS_TO_SPAWN_ON_CLICK=-3 NUMBER_OF_DIRECTIONS=16 DANGER_TOLERANCE=nan "
                    "INTEREST_MAX_DISTANCE=inf OBSTACLE_MAX_DISTANCE=0.1\n"
                    "dt 0.0166666675\n"
                    "at 3 dt 0\n"
                    "at 3 refresh\n"
                    "at 4 delete_units_randomly 12\n"
                    "frames 7\n",
                    scene, error))
      << error;
  // Six lines give five actions, because "frames 7" sets the scene's own count instead.
  ASSERT_EQ(scene.actions.size(), 5u);
  EXPECT_EQ(scene.frames, 7);
  const ConstantSet& c = scene.actions[0].command.constants;
  EXPECT_EQ(scene.actions[0].command.kind, WorldCommand::CONSTANTS);
  // NaN is not equal to itself, so EXPECT_EQ could not check this field.
  EXPECT_TRUE(std::isnan(c.dangerTolerance));
  EXPECT_TRUE(std::isinf(c.interestMaxDistance));
  EXPECT_EQ(c.obstacleMaxDistance, 0.1f);
  EXPECT_EQ(c.numberOfDirections, 16);
  EXPECT_EQ(c.unitsToSpawnOnClick, -3);
  EXPECT_EQ(scene.actions[1].command.kind, WorldCommand::STEP);
  // The comparison is exact: nine significant digits are enough to bring a float back bit for bit.
  EXPECT_EQ(scene.actions[1].command.dt, 1.0f / 60.0f);
  // 0 is the lower end of the accepted range, 0 to 3600.
  EXPECT_EQ(scene.actions[2].command.dt, 0.0f);
  EXPECT_EQ(scene.actions[3].command.kind, WorldCommand::REFRESH);
  EXPECT_EQ(scene.actions[4].command.kind, WorldCommand::DELETE_UNITS_RANDOMLY);
  EXPECT_EQ(scene.actions[4].command.count, 12);

  Scene again;
  ASSERT_TRUE(parse(formatScene(scene), again, error)) << error;
  EXPECT_EQ(formatScene(again), formatScene(scene));
  // The set holds a NaN, so this passes only if its == does not compare the floats with plain ==,
  // which would give false.
  EXPECT_TRUE(again.actions[0].command.constants == c);
}

TEST(SceneParse, ScenesWithoutTheNewLinesReadAsBefore)
{
  Scene scene;
  std::string error;
  ASSERT_TRUE(loadSceneFile(std::string(CONTEXTSTEER_SOURCE_DIR) + "/scenes/example.scene", scene, error)) << error;
  // -1 means the text had no "frames" line. It cannot be mistaken for a given count, since the
  // reader refuses negative ones.
  EXPECT_EQ(scene.frames, -1);
  EXPECT_FALSE(scene.hasConstants());
  // Written back, no "frames" line appears and nothing changes.
  Scene again;
  ASSERT_TRUE(parse(formatScene(scene), again, error)) << error;
  EXPECT_EQ(again.frames, -1);
  EXPECT_EQ(formatScene(again), formatScene(scene));
}
