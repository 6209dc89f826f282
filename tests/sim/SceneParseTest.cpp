#include <gtest/gtest.h>

#include <sstream>

#include "record/Scene.h"

namespace
{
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
  ASSERT_EQ(scene.actions.size(), 6u);
  EXPECT_EQ(scene.actions[0].kind, SceneAction::OBSTACLE);
  EXPECT_EQ(scene.actions[0].x, 10.0f);
  EXPECT_EQ(scene.actions[0].y, 20.5f);
  EXPECT_EQ(scene.actions[1].kind, SceneAction::INTEREST);
  EXPECT_EQ(scene.actions[1].y, 400.0f);
  EXPECT_EQ(scene.actions[2].count, 7);
  EXPECT_EQ(scene.actions[2].frame, 1);
  EXPECT_EQ(scene.actions[3].kind, SceneAction::ERASE);
  EXPECT_EQ(scene.actions[3].frame, 5);
  EXPECT_EQ(scene.actions[3].mode, 2);
  EXPECT_EQ(scene.actions[4].kind, SceneAction::RESET);
  EXPECT_EQ(scene.actions[4].frame, 9);
  EXPECT_EQ(scene.actions[5].count, 0);

  // The text form reads back to the same actions.
  Scene again;
  ASSERT_TRUE(parse(formatScene(scene), again, error)) << error;
  EXPECT_EQ(formatScene(again), formatScene(scene));
}

TEST(SceneParse, RejectsBadLinesNamingFileAndLine)
{
  struct Case
  {
    const char* text;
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
  };
  for (const Case& c : cases)
  {
    Scene scene;
    scene.actions.resize(3);
    std::string error;
    EXPECT_FALSE(parse(c.text, scene, error)) << c.text;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
    EXPECT_TRUE(scene.actions.empty()) << "nothing is half-parsed";
  }
}

TEST(SceneParse, UnreadableFileIsAnError)
{
  Scene scene;
  std::string error;
  EXPECT_FALSE(loadSceneFile("/nonexistent/folder/x.scene", scene, error));
  EXPECT_EQ(error, "/nonexistent/folder/x.scene: cannot open the scene file");
}
