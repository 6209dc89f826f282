#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"
#include "messaging/InteractionModes.h"
#include "record/SessionRecorder.h"
#include "record/StateCsv.h"
#include "sim/HeadlessGame.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "sim/SimSupport.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"
#include "world/World.h"

namespace
{
const char* const AI_DATA = "<ai_data><floats DANGER_TOLERANCE=\"0.3\" INTEREST_MAX_DISTANCE=\"400\" "
                            "OBSTACLE_MAX_DISTANCE=\"160\"/><ints NUMBER_OF_DIRECTIONS=\"16\" "
                            "UNITS_TO_SPAWN_ON_CLICK=\"5\"/></ai_data>\n";
const char* const AI_DATA_RELOADED = "<ai_data><floats DANGER_TOLERANCE=\"0.6\" INTEREST_MAX_DISTANCE=\"250\" "
                                     "OBSTACLE_MAX_DISTANCE=\"90\"/><ints NUMBER_OF_DIRECTIONS=\"11\" "
                                     "UNITS_TO_SPAWN_ON_CLICK=\"3\"/></ai_data>\n";

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A live session on a headless game: the recorder active and observing the
// constants as in the program, messages processed as the frame processes
// them, world updates with uneven time steps.
class RecordedSession : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(prepareRunFolder(mDir.path().string(), AI_DATA, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets",
                                 error))
        << error;
    mInside = new ScopedChdir(mDir.path());
    ASSERT_TRUE(mLive.start(error)) << error;
    mGame = mLive.get();
    mGame->getWorld()->setListener(&mRecorder);
  }
  void TearDown() override
  {
    mLive.stop();
    GlobalConstantManager::resetForTesting(std::string(), true);
    delete mInside;
  }

  // Processed now, as the frame's message processing runs it, under the modes
  // set now.
  void process(GameMessage&& message) { message.process(); }
  void place(PlacementMode mode, float x, float y)
  {
    InteractionModes::sPlacementMode = mode;
    process(CreateObjectMessage(Vector2D(x, y)));
  }
  void frame(float dt)
  {
    mGame->getMessageManager()->processMessagesForThisFrame();
    mGame->updateWorld(dt);
  }
  void frames(int n, float dt)
  {
    for (int i = 0; i < n; ++i)
      frame(dt);
  }
  std::string liveCsv()
  {
    return std::string(STATE_CSV_HEADER) +
           formatStateCsvRows(*mGame->getUnitManager(), *mGame->getComponentManager(), mRecorder.getUpdates());
  }

  TempDir mDir;
  ScopedChdir* mInside = nullptr;
  SessionRecorder mRecorder;
  HeadlessGame mLive;
  Game* mGame = nullptr;
};
} // namespace

// Everything the program can do to the world, recorded and saved, replays to
// the same state on both steering paths; the saved text reads back to the
// same scene; the replay ignores the ai_data.xml it finds.
TEST_F(RecordedSession, ReplaysToTheSameStateFromTheSavedText)
{
  std::srand(1); // as the C library starts a process
  place(INTEREST, 1000.0f, 200.0f);
  frame(0.016f);
  place(OBSTACLE, 600.0f, 250.0f);
  place(OBSTACLE, 600.0f, 282.0f);
  place(UNIT, 150.0f, 300.0f);
  place(UNIT, 300.0f, 120.0f);
  frames(20, 0.017f);
  InteractionModes::sDeleteMode = UNITS;
  process(DeleteObjectMessage(Vector2D(300.0f, 120.0f)));
  frames(5, 0.021f);
  process(DeleteAUnitMessage());
  place(UNIT, 400.0f, 500.0f);
  frame(0.015f);
  // A reload: the new file and the watcher's load, whose refresh message
  // the next frame processes.
  writeFile("ai_data.xml", AI_DATA_RELOADED);
  ASSERT_TRUE(GlobalConstantManager::getInstance()->loadConstants());
  place(UNIT, 200.0f, 600.0f);
  frames(30, 0.033f);
  InteractionModes::sDeleteMode = ALL;
  process(DeleteObjectMessage(Vector2D(605.0f, 255.0f)));
  frames(10, 0.016f);
  process(ResetGameMessage());
  place(UNIT, 700.0f, 350.0f);
  place(INTEREST, 900.0f, 400.0f);
  frames(15, 0.016f);
  // Processed after the last update (a paused world): part of the state now.
  place(UNIT, 50.0f, 50.0f);
  const std::string live = liveCsv();
  Scene recorded;
  std::string readError;
  ASSERT_TRUE(mRecorder.toScene(recorded, readError)) << readError;
  const std::string sceneText = formatScene(recorded);
  mLive.stop();

  EXPECT_NE(sceneText.find("at 27 delete_units_randomly 0\n"), std::string::npos) << sceneText;
  EXPECT_NE(sceneText.find("NUMBER_OF_DIRECTIONS=11 UNITS_TO_SPAWN_ON_CLICK=3\n"), std::string::npos) << sceneText;
  EXPECT_NE(sceneText.find("at 83 units 50 50 3\nframes 82\n"), std::string::npos) << sceneText;
  // Runs of equal steps take one line.
  EXPECT_NE(sceneText.find("at 2 dt 0.0170000009\nat 22 erase 300 120 UNITS\nat 22 dt 0.0209999997\n"), std::string::npos) << sceneText;

  writeFile("ai_data.xml", "<ai_data><floats DANGER_TOLERANCE=\"0.9\"/><ints NUMBER_OF_DIRECTIONS=\"4\"/></ai_data>");
  std::istringstream in(sceneText);
  Scene scene;
  std::string error;
  ASSERT_TRUE(parseScene(in, "saved.scene", scene, error)) << error;
  EXPECT_EQ(formatScene(scene), sceneText);
  for (SteeringPath path : {SteeringPath::OPTIMIZED, SteeringPath::REFERENCE})
  {
    RunOptions options;
    options.frames = scene.frames;
    options.path = path;
    options.threads = 2;
    options.minimumSplitWork = 1;
    std::string csv;
    ASSERT_TRUE(runSceneToCsv(scene, options, csv, error)) << error;
    // Each world numbers its units from 1: the replay gives the very rows,
    // ids included, although the session's world lives in this process too.
    EXPECT_EQ(csv, live) << "path " << static_cast<int>(path);
  }
}

namespace
{
// The recording holds exactly these "dt" lines (frame, step bits) and the
// frame count.
void expectSteps(SessionRecorder& recorder, const std::vector<std::pair<std::int64_t, float>>& want,
                 std::int64_t frames)
{
  Scene scene;
  std::string error;
  ASSERT_TRUE(recorder.toScene(scene, error)) << error;
  ASSERT_EQ(scene.actions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
  {
    EXPECT_EQ(scene.actions[i].command.kind, WorldCommand::STEP);
    EXPECT_EQ(scene.actions[i].frame, want[i].first);
    EXPECT_EQ(std::memcmp(&scene.actions[i].command.dt, &want[i].second, sizeof(float)), 0) << i;
  }
  EXPECT_EQ(scene.frames, frames);
}
} // namespace

// A time step is written only when it changes, bit for bit: runs of equal
// steps cost nothing, and a step one bit away from the last one is a step of
// its own (merging nearly equal steps would change the replay).
TEST(SessionRecorder, WritesAStepOnlyWhenItsBitsChange)
{
  SessionRecorder recorder;
  const float step = 0.016f;
  const float nextUp = std::nextafter(step, 1.0f);
  recorder.onCommand(WorldCommand::step(step));
  recorder.flush();
  for (int i = 0; i < 1000; ++i)
    recorder.onCommand(WorldCommand::step(step));
  EXPECT_EQ(recorder.getPendingBytes(), 0u);
  recorder.onCommand(WorldCommand::step(nextUp));
  recorder.onCommand(WorldCommand::step(step));
  expectSteps(recorder, {{1, step}, {1002, nextUp}, {1003, step}}, 1003);
}

// Every bit neighbour of the last step is a step of its own, from either
// side: one ulp above, one ulp below, and the lowest bit flipped, around the
// default step (lowest bit set), 0.02 (lowest bit clear) and a millisecond
// (an ulp of 1e-10 s), so that a comparison that drops the lowest bit, looks
// one way only or allows any fixed tolerance is caught.
TEST(SessionRecorder, EveryNeighbourOfTheLastStepIsAStepOfItsOwn)
{
  auto flipLowestBit = [](float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    bits ^= 1u;
    std::memcpy(&value, &bits, sizeof(bits));
    return value;
  };
  for (const float step : {1.0f / 60.0f, 0.02f, 0.001f})
  {
    struct Case
    {
      const char* what;
      float next;
    };
    const Case cases[] = {
        {"one ulp above", std::nextafter(step, 1.0f)},
        {"one ulp below", std::nextafter(step, 0.0f)},
        {"the lowest bit flipped", flipLowestBit(step)},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(step));
      SessionRecorder recorder;
      for (int i = 0; i < 3; ++i)
        recorder.onCommand(WorldCommand::step(step));
      recorder.onCommand(WorldCommand::step(c.next));
      recorder.onCommand(WorldCommand::step(c.next));
      recorder.onCommand(WorldCommand::step(step));
      expectSteps(recorder, {{1, step}, {4, c.next}, {6, step}}, 6);
    }
  }
}

// One codec both ways: each kind of command (every erase mode, a step, a
// frame other than 1) has one line, that line reads back to the command
// field for field, and the recorder writes an applied command as exactly
// that line, stamped with the update it precedes.
TEST(SessionRecorder, WritesEveryCommandAsTheLineThatReadsBackToIt)
{
  ConstantSet constants;
  constants.dangerTolerance = 0.3f;
  constants.interestMaxDistance = 400.0f;
  constants.obstacleMaxDistance = -INFINITY;
  constants.numberOfDirections = 16;
  constants.unitsToSpawnOnClick = -5;
  struct Case
  {
    WorldCommand command;
    std::int64_t frame;
    const char* line;
  };
  const Case cases[] = {
      {WorldCommand::placeObstacle(Vector2D(600.0f, 250.5f)), 1, "obstacle 600 250.5"},
      {WorldCommand::placeInterest(Vector2D(-3.0f, 0.1f)), 2, "at 2 interest -3 0.100000001"},
      {WorldCommand::placeUnits(Vector2D(150.5f, 300.25f), 7), 3, "at 3 units 150.5 300.25 7"},
      {WorldCommand::placeUnits(Vector2D(0.0f, 0.0f), 0), 1, "units 0 0 0"},
      {WorldCommand::erase(Vector2D(1.0f, 2.0f), ALL), 1, "erase 1 2 ALL"},
      {WorldCommand::erase(Vector2D(1.0f, 2.0f), UNITS), 4, "at 4 erase 1 2 UNITS"},
      {WorldCommand::erase(Vector2D(1.0f, 2.0f), ALL_CONCERNS), 1, "erase 1 2 ALL_CONCERNS"},
      {WorldCommand::erase(Vector2D(1.0f, 2.0f), OBSTACLES), 1, "erase 1 2 OBSTACLES"},
      {WorldCommand::erase(Vector2D(1.0f, 2.0f), INTERESTS), 1, "erase 1 2 INTERESTS"},
      {WorldCommand::reset(), 1, "reset"},
      {WorldCommand::refresh(), 5, "at 5 refresh"},
      {WorldCommand::deleteUnitsRandomly(12), 2, "at 2 delete_units_randomly 12"},
      {WorldCommand::takeConstants(constants), 1,
       "constants DANGER_TOLERANCE=0.300000012 INTEREST_MAX_DISTANCE=400 OBSTACLE_MAX_DISTANCE=-inf "
       "NUMBER_OF_DIRECTIONS=16 UNITS_TO_SPAWN_ON_CLICK=-5"},
      {WorldCommand::step(1.0f / 60.0f), 1, "dt 0.0166666675"},
      {WorldCommand::step(0.0f), 9, "at 9 dt 0"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatSceneEntry(SceneEntry{c.frame, c.command}), c.line);

    std::istringstream in(std::string(c.line) + "\n");
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseScene(in, "line.scene", scene, error)) << error;
    ASSERT_EQ(scene.actions.size(), 1u);
    const SceneEntry& read = scene.actions[0];
    EXPECT_EQ(read.frame, c.frame);
    EXPECT_EQ(read.command.kind, c.command.kind);
    EXPECT_EQ(std::memcmp(&read.command.pos, &c.command.pos, sizeof(Vector2D)), 0);
    EXPECT_EQ(read.command.count, c.command.count);
    EXPECT_EQ(read.command.mode, c.command.mode);
    EXPECT_EQ(std::memcmp(&read.command.dt, &c.command.dt, sizeof(float)), 0);
    EXPECT_TRUE(read.command.constants == c.command.constants);

    // The updates before the command's frame, at another step, then the
    // command as the world's door tells it.
    SessionRecorder recorder;
    for (std::int64_t f = 1; f < c.frame; ++f)
      recorder.onCommand(WorldCommand::step(0.25f));
    recorder.onCommand(c.command);
    recorder.flush();
    std::string text;
    ASSERT_TRUE(recorder.getJournal().readBack(text, error)) << error;
    const std::int64_t updates = c.frame - 1 + (c.command.kind == WorldCommand::STEP ? 1 : 0);
    const std::string expected =
        (c.frame > 1 ? "dt 0.25\n" : "") + std::string(c.line) + "\nframes " + std::to_string(updates) + "\n";
    EXPECT_EQ(text.substr(text.find('\n') + 1), expected);
  }
}
