// Capturing the world's whole state and putting it back: a run restored to a
// frame and run on gives, frame by frame, what it gave the first time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "messaging/GameMessageManager.h"
#include "sim/HeadlessGame.h"
#include "sim/RunDigest.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "sim/SimSupport.h"
#include "steering/DecisionCapture.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"
#include "world/World.h"

namespace
{
// Everything the next step reads, gathered through the managers (not
// through WorldState, whose completeness is what is tested): every unit's
// id, cached position and components' records, the concerns in order, the
// counters that name what is made next, the random draws and the constants.
std::uint64_t worldDigest(const World& world)
{
  Fnv1aDigest digest;
  const ComponentManager& components = *world.getComponentManager();
  for (const auto& entry : world.getUnitManager()->getUnits())
  {
    const Unit& unit = *entry.second;
    digest.add(static_cast<std::uint32_t>(entry.first));
    digest.add(unit.getPositionData());
    if (const PositionComponent* p = components.getPositionComponent(unit.getPositionComponentID()))
      digest.add(p->getData());
    if (const PhysicsComponent* p = components.getPhysicsComponent(unit.getPhysicsComponentID()))
      digest.add(p->getData());
    digest.add(static_cast<std::uint32_t>(components.getContextComponent(unit.getContextComponentID()) != nullptr));
  }
  for (const Concern* concern : world.getConcernManager()->getConcerns())
  {
    digest.add(concern->mPos);
    digest.add(static_cast<std::uint32_t>(concern->mType));
  }
  ComponentID position = 0, physics = 0, context = 0;
  world.getComponentManager()->getNextIDs(position, physics, context);
  for (std::uint32_t word : {world.getUnitManager()->getNextUnitID(), position, physics, context})
    digest.add(word);
  digest.add(static_cast<std::uint32_t>(world.getRandomDraws()));
  const ConstantSet& constants = world.getConstants();
  {
    for (float value : {constants.dangerTolerance, constants.interestMaxDistance, constants.obstacleMaxDistance})
      digest.add(value);
    digest.add(static_cast<std::uint32_t>(constants.numberOfDirections));
    digest.add(static_cast<std::uint32_t>(constants.unitsToSpawnOnClick));
  }
  return digest.value();
}

// A scene that does everything a session can between the frames compared:
// places, erases by two modes, deletes at random, takes new constants (the
// steering sees them only at the refresh, frames later), resets.
SceneSpec busyScene()
{
  SceneSpec spec;
  spec.name = "busy";
  spec.aiData = makeAiData(SceneConstants());
  const char* text = "interest 900 300\n"
                     "obstacle 500 280\n"
                     "obstacle 500 312\n"
                     "units 200 300 40\n"
                     "at 3 units 250 500 30\n"
                     "at 12 erase 250 500 UNITS\n"
                     "at 13 obstacle 700 100\n"
                     "at 14 erase 510 290 ALL\n"
                     "at 16 delete_units_randomly 0\n"
                     "at 17 units 100 100 25\n"
                     "at 18 constants DANGER_TOLERANCE=0.2 INTEREST_MAX_DISTANCE=600 OBSTACLE_MAX_DISTANCE=90 "
                     "NUMBER_OF_DIRECTIONS=11 UNITS_TO_SPAWN_ON_CLICK=3\n"
                     "at 20 units 600 600 12\n"
                     "at 22 refresh\n"
                     "at 24 interest 200 200\n"
                     "at 27 reset\n"
                     "at 28 units 400 400 20\n"
                     "at 28 interest 1000 600\n";
  std::istringstream in(text);
  std::string error;
  EXPECT_TRUE(parseScene(in, "busy", spec.scene, error)) << error;
  return spec;
}

struct PathCase
{
  const char* name;
  SteeringPath path;
  unsigned int threads;
  bool visualize; // lines on: the decisions also keep each ray's obstacle
};

const PathCase PATHS[] = {
    {"reference", SteeringPath::REFERENCE, 1, false},
    {"batched, 1 thread", SteeringPath::OPTIMIZED, 1, false},
    {"batched, 2 threads", SteeringPath::OPTIMIZED, 2, false},
    {"batched, 2 threads, lines", SteeringPath::OPTIMIZED, 2, true},
};

class InFolder
{
public:
  explicit InFolder(const SceneSpec& spec)
  {
    std::string error;
    EXPECT_TRUE(prepareRunFolder(mDir.path().string(), spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets",
                                 error))
        << error;
    mInside = std::make_unique<ScopedChdir>(mDir.path());
  }

private:
  TempDir mDir;
  std::unique_ptr<ScopedChdir> mInside;
};

std::vector<std::uint64_t> runOn(SceneRunner& runner, std::int64_t first, std::int64_t last)
{
  std::vector<std::uint64_t> digests;
  for (std::int64_t frame = first; frame <= last; ++frame)
  {
    runner.runFrame(frame);
    digests.push_back(worldDigest(*runner.getWorld()));
  }
  return digests;
}

// Runs spec to frame `at`, captures, runs `more` frames; then goes back to
// the capture in the same runner (whose world has moved on) and in a new
// runner that has run a few frames of its own, and runs the same frames.
void expectRestoredRunsAgree(const SceneSpec& spec, std::int64_t at, std::int64_t more)
{
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(spec.name + std::string(", ") + path.name);
    InFolder folder(spec);
    RunOptions options;
    options.frames = at + more;
    options.path = path.path;
    options.threads = path.threads;
    options.visualize = path.visualize;
    options.minimumSplitWork = 1; // small scenes split on 2 threads too
    std::string error;
    SceneCheckpoint point;
    std::vector<std::uint64_t> straight;
    {
      SceneRunner runner(spec.scene, options);
      ASSERT_TRUE(runner.start(error)) << error;
      runOn(runner, 1, at);
      point = runner.checkpoint(at);
      straight = runOn(runner, at + 1, at + more);
      runner.restore(point);
      EXPECT_EQ(runOn(runner, at + 1, at + more), straight) << "back in the same runner";
    }
    SceneRunner other(spec.scene, options);
    ASSERT_TRUE(other.start(error)) << error;
    runOn(other, 1, 3);
    other.restore(point);
    EXPECT_EQ(runOn(other, at + 1, at + more), straight) << "taken up by another runner";
  }
}
} // namespace

TEST(WorldState, RestoredRunsAgreeFrameByFrameOnEveryPath)
{
  // Captured before the erases, random delete, constants, refresh and reset.
  expectRestoredRunsAgree(busyScene(), 10, 22);
  // Captured between the constants and the refresh: the store and the
  // steering hold different values.
  expectRestoredRunsAgree(busyScene(), 19, 8);
}

// With the map memory on, what each unit remembers is part of the state: a
// restore that lost it would steer the next frames differently. The busy
// scene (its points of interest within reach) turns the memory off at frame
// 18 (forgotten) with a new direction count; the family scene keeps it on.
TEST(WorldState, RestoredRunsAgreeWithMapsRemembered)
{
  struct Setting
  {
    const char* name;
    float memory;
    std::int32_t subslot;
  };
  for (const Setting& setting : {Setting{"memory", 0.8f, 0}, Setting{"memory and sub-slot", 0.5f, 1}})
  {
    SceneSpec spec = busyScene();
    spec.name += std::string(" with ") + setting.name;
    SceneConstants constants;
    constants.mapMemory = setting.memory;
    constants.subslotSteering = setting.subslot;
    constants.interestMaxDistance = 1000.0f;
    spec.aiData = makeAiData(constants);
    expectRestoredRunsAgree(spec, 10, 22);
    expectRestoredRunsAgree(spec, 21, 6);
    SceneSpec family = makeFamilyScene(5);
    family.constants.mapMemory = setting.memory;
    family.constants.subslotSteering = setting.subslot;
    family.aiData = makeAiData(family.constants);
    expectRestoredRunsAgree(family, 4, 4);
  }
}

TEST(WorldState, RestoredRunsAgreeOnTableAndFamilyScenes)
{
  SceneSpec sparse;
  ASSERT_TRUE(findScene("sparse", sparse));
  expectRestoredRunsAgree(sparse, 5, 6);
  expectRestoredRunsAgree(makeFamilyScene(5), 4, 4);
}

namespace
{
// A headless game in a scratch folder with the busy scene's constants.
class WorldOfAGame : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mFolder = std::make_unique<InFolder>(busyScene());
    std::string error;
    ASSERT_TRUE(mHeadless.start(error)) << error;
  }
  Game& game() { return *mHeadless.get(); }

  std::unique_ptr<InFolder> mFolder; // left after the game stops
  HeadlessGame mHeadless;
};
} // namespace

TEST_F(WorldOfAGame, RestoringAnEmptyCaptureLeavesNothingThatSteers)
{
  World& world = *game().getWorld();
  // A store of constants, as every world that ever read one has (one that
  // never did keeps the store a restore finds).
  GlobalConstantManager::getInstance();
  const WorldState empty = world.capture();
  const std::uint64_t before = worldDigest(world);
  world.apply(WorldCommand::placeObstacle(Vector2D(10.0f, 10.0f)));
  world.apply(WorldCommand::placeUnits(Vector2D(100.0f, 100.0f), 7));
  world.apply(WorldCommand::deleteUnitsRandomly(WorldCommand::DRAWS_AS_THEY_STAND));
  world.apply(WorldCommand::placeUnits(Vector2D(100.0f, 100.0f), 7));
  world.apply(WorldCommand::step(1.0f / 60.0f));
  world.restore(empty);
  EXPECT_EQ(world.getUnitManager()->getUnitCount(), 0u);
  EXPECT_EQ(world.getComponentManager()->getNumAllocatedContextComponents(), 0u);
  EXPECT_EQ(worldDigest(world), before);
  // The behaviours made by the units are gone again: the next unit makes
  // them from the constants then in force, as in the world captured.
  EXPECT_EQ(world.getSteeringSettings()->existingObstacle(), nullptr);
  EXPECT_EQ(world.getSteeringSettings()->existingInterest(), nullptr);
}

namespace
{
// The live program's frames on a headless game: messages, the selection
// check, a step (or, paused, the inspected unit's evaluation).
class LiveFrames
{
public:
  explicit LiveFrames(Game& game) : mGame(game) {}
  void run(int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      mTotal += 1.0f / 60.0f;
      mGame.runFrame(mTotal);
    }
  }
  float total() const { return mTotal; }
  void rewind(float total)
  {
    mTotal = total;
    gElapsedSeconds = total;
  }

private:
  Game& mGame;
  float mTotal = 0.0f;
};

struct Inspected
{
  std::uint64_t world;
  bool valid;
  int chosen;
  Vector2D acceleration;
  std::vector<float> danger;
  std::vector<float> interest;
  bool operator==(const Inspected& o) const
  {
    return world == o.world && valid == o.valid && chosen == o.chosen &&
           std::memcmp(&acceleration, &o.acceleration, sizeof(Vector2D)) == 0 && danger == o.danger &&
           interest == o.interest;
  }
};
} // namespace

// A capture taken while the world is paused with the inspector open, and one
// taken right after a reload of ai_data.xml took effect, restore to runs
// that agree step by step, the inspector's decision included.
TEST_F(WorldOfAGame, CapturesWhilePausedAndAfterAReloadRestoreExactly)
{
  Game& game = this->game();
  World& world = *game.getWorld();
  LiveFrames frames(game);
  world.apply(WorldCommand::placeInterest(Vector2D(900.0f, 300.0f)));
  world.apply(WorldCommand::placeObstacle(Vector2D(500.0f, 290.0f)));
  world.apply(WorldCommand::placeUnits(Vector2D(300.0f, 300.0f), 30));
  frames.run(10);
  const UnitID inspected = world.getUnitManager()->getUnits().begin()->first;
  game.selectUnit(inspected);
  game.setPaused(true);
  frames.run(3);

  auto observe = [&] {
    const DecisionCapture* c = game.getInspection();
    return Inspected{worldDigest(world), c->valid, c->chosen, c->acceleration, c->danger, c->interest};
  };
  // One step while paused, a placement, then running on.
  auto carryOn = [&] {
    std::vector<Inspected> seen;
    game.requestSingleStep();
    frames.run(1);
    seen.push_back(observe());
    frames.run(2);
    seen.push_back(observe());
    world.apply(WorldCommand::placeObstacle(Vector2D(400.0f, 300.0f)));
    game.setPaused(false);
    for (int i = 0; i < 8; ++i)
    {
      frames.run(1);
      seen.push_back(observe());
    }
    return seen;
  };

  const WorldState paused = world.capture();
  const float pausedAt = frames.total();
  const std::vector<Inspected> first = carryOn();
  world.restore(paused);
  game.setPaused(true);
  frames.rewind(pausedAt);
  EXPECT_EQ(carryOn(), first) << "restored while paused with the inspector open";

  // A reload: the file rewritten and loaded, its refresh processed.
  std::ofstream("ai_data.xml") << "<ai_data><floats DANGER_TOLERANCE=\"0.7\" INTEREST_MAX_DISTANCE=\"300\" "
                                  "OBSTACLE_MAX_DISTANCE=\"60\"/><ints NUMBER_OF_DIRECTIONS=\"9\" "
                                  "UNITS_TO_SPAWN_ON_CLICK=\"4\"/></ai_data>\n";
  ASSERT_TRUE(GlobalConstantManager::getInstance()->loadConstants());
  game.getMessageManager()->processMessagesForThisFrame();
  const WorldState reloaded = world.capture();
  const float reloadedAt = frames.total();
  game.setPaused(true);
  const std::vector<Inspected> afterReload = carryOn();
  // Back into a world that runs on the old constants again.
  world.restore(paused);
  world.apply(WorldCommand::refresh());
  frames.run(4);
  world.restore(reloaded);
  game.setPaused(true);
  frames.rewind(reloadedAt);
  EXPECT_EQ(carryOn(), afterReload) << "restored right after a reload";
}

TEST_F(WorldOfAGame, CaptureOfAFullPoolStaysSmall)
{
  World& world = *game().getWorld();
  world.apply(WorldCommand::placeUnits(Vector2D(600.0f, 350.0f), MAX_UNITS));
  for (int i = 0; i < 3; ++i)
    world.apply(WorldCommand::step(1.0f / 60.0f));
  const WorldState state = world.capture();
  ASSERT_EQ(state.units.size(), MAX_UNITS);
  EXPECT_LT(state.bytes(), 300u * 1024u);
}

// A new direction count starts every unit's memory again, as turning the
// memory off and on does; the same count keeps it (the control: a run that
// forgets then differs).
TEST(WorldState, ANewDirectionCountStartsTheMemoryAgain)
{
  const std::string start = "constants DANGER_TOLERANCE=0.3 INTEREST_MAX_DISTANCE=1000 OBSTACLE_MAX_DISTANCE=160 "
                            "NUMBER_OF_DIRECTIONS=16 UNITS_TO_SPAWN_ON_CLICK=5 MAP_MEMORY=0.8\n"
                            "interest 900 300\nobstacle 500 280\nunits 200 300 10\nunits 300 500 10\n";
  auto line = [](int directions, const char* memory) {
    return "at 10 constants DANGER_TOLERANCE=0.3 INTEREST_MAX_DISTANCE=1000 OBSTACLE_MAX_DISTANCE=160 "
           "NUMBER_OF_DIRECTIONS=" +
           std::to_string(directions) + " UNITS_TO_SPAWN_ON_CLICK=5 MAP_MEMORY=" + memory + "\n";
  };
  auto run = [&](const std::string& text) {
    Scene scene;
    std::istringstream in(text + "at 10 refresh\nframes 20\n");
    std::string error;
    EXPECT_TRUE(parseScene(in, "memory", scene, error)) << error;
    InFolder folder(busyScene());
    RunOptions options;
    std::string csv;
    EXPECT_TRUE(runSceneToCsv(scene, options, csv, error)) << error;
    return csv;
  };
  // Forgotten (off, then on again) before the refresh.
  const std::string forgot8 = run(start + line(8, "0") + line(8, "0.8"));
  EXPECT_EQ(run(start + line(8, "0.8")), forgot8) << "8 directions kept the memory of 16";
  const std::string forgot16 = run(start + line(16, "0") + line(16, "0.8"));
  EXPECT_NE(run(start + line(16, "0.8")), forgot16) << "the same count lost the memory";
}
