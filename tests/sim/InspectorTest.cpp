#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "app/Game.h"
#include "hud/Inspector.h"
#include "world/World.h"
#include "config/GlobalConstantManager.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"
#include "sim/HeadlessGame.h"
#include "steering/DecisionCapture.h"
#include "steering/DirectionSet.h"
#include "steering/SteeringStep.h"
#include "graphics/SpriteManager.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"

namespace
{
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
bool sameBits(const Vector2D& a, const Vector2D& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y); }

// Every unit's records, in id order (ids differ between games; the order
// does not).
struct UnitState
{
  PositionData position;
  PhysicsData physics;
};
std::vector<UnitState> unitStates(Game& game)
{
  std::vector<UnitState> states;
  game.getUnitManager()->forEachUnitState(*game.getComponentManager(),
                                          [&](UnitID, const PositionData& p, const PhysicsData& v) {
                                            states.push_back(UnitState{p, v});
                                            return true;
                                          });
  return states;
}
bool sameStates(const std::vector<UnitState>& a, const std::vector<UnitState>& b)
{
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(UnitState)) == 0);
}

// A headless game in a scratch folder with the given constants.
class ScratchGame
{
public:
  explicit ScratchGame(const SceneConstants& constants)
  {
    std::string error;
    EXPECT_TRUE(prepareRunFolder(mDir.path().string(), makeAiData(constants),
                                 std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
        << error;
    mInside = std::make_unique<ScopedChdir>(mDir.path());
    EXPECT_TRUE(mHeadless.start(error)) << error;
  }
  Game& game() { return *mHeadless.get(); }
  Unit* units(Vector2D at, int count)
  {
    PositionData data;
    data.pos = at;
    data.facing = 0.0f;
    // Making units reads the constants: the store's reach the world first.
    game().feedConstants(true);
    Unit* first = nullptr;
    for (int i = 0; i < count; ++i)
    {
      Unit* unit = game().getUnitManager()->createUnit(*game().getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE), data);
      if (first == nullptr)
        first = unit;
    }
    // The constants' first load queues the refresh that hands them to the
    // steering.
    game().getMessageManager()->processMessagesForThisFrame();
    return first;
  }
  void frames(int count)
  {
    for (int i = 0; i < count; ++i)
    {
      game().getMessageManager()->processMessagesForThisFrame();
      game().updateWorld(1.0f / 60.0f);
    }
  }

private:
  TempDir mDir;
  std::unique_ptr<ScopedChdir> mInside;
  HeadlessGame mHeadless;
};

struct InspectionScene
{
  const char* name;
  SceneConstants constants;
  // Builds the scene and returns the unit to inspect; then runs the frames.
  Unit* (*build)(ScratchGame&);
  int frames;
  // What the scene is there to show, checked on the capture.
  bool (*shows)(const DecisionCapture&);
};

SceneConstants withDirections(int n, float tolerance = 0.5f)
{
  SceneConstants c;
  c.numberOfDirections = n;
  c.dangerTolerance = tolerance;
  c.obstacleMaxDistance = 160.0f;
  return c;
}

const InspectionScene SCENES[] = {
    {"masked slots beside an obstacle", withDirections(16, 0.3f),
     [](ScratchGame& w) {
       w.game().getConcernManager()->addObstacle(Vector2D(530.0f, 300.0f));
       w.game().getConcernManager()->addInterest(Vector2D(700.0f, 300.0f));
       return w.units(Vector2D(500.0f, 316.0f), 3);
     },
     3, [](const DecisionCapture& c) { return c.maskedCount > 0 && c.chosen >= 0; }},
    {"equal maxima: the lower slot wins", withDirections(4),
     [](ScratchGame& w) {
       // Seen from the unit, the point's centre lies exactly half-way
       // between slots 0 and 1.
       Concern* point = w.game().getConcernManager()->addInterest(Vector2D(0.0f, 0.0f));
       point->mPos = Vector2D(500.0f, 400.0f) - point->mSize * 0.5f;
       return w.units(Vector2D(400.0f, 300.0f), 1);
     },
     1,
     [](const DecisionCapture& c) {
       return c.count == 4 && c.interest[0] > 0.0f && c.interest[0] == c.interest[1] && c.chosen == 0;
     }},
    {"braking once the point of interest is gone", withDirections(16),
     [](ScratchGame& w) {
       w.game().getConcernManager()->addInterest(Vector2D(800.0f, 300.0f));
       Unit* unit = w.units(Vector2D(500.0f, 316.0f), 2);
       w.frames(20);
       w.game().getConcernManager()->clear();
       return unit;
     },
     1, [](const DecisionCapture& c) { return c.chosen < 0 && c.acceleration.lengthSquared() > 0.0f; }},
    {"no directions", withDirections(0),
     [](ScratchGame& w) {
       w.game().getConcernManager()->addInterest(Vector2D(800.0f, 300.0f));
       return w.units(Vector2D(500.0f, 316.0f), 1);
     },
     2, [](const DecisionCapture& c) { return c.count == 0 && c.chosen < 0; }},
    {"one direction, its own neighbour", withDirections(1),
     [](ScratchGame& w) {
       w.game().getConcernManager()->addInterest(Vector2D(800.0f, 300.0f));
       return w.units(Vector2D(500.0f, 316.0f), 1);
     },
     2, [](const DecisionCapture& c) { return c.count == 1 && c.chosen == 0; }},
};

// The decision the reference code makes from the capture's own inputs.
void expectReferenceBits(Game& game, const DecisionCapture& capture)
{
  const Unit* unit = game.getUnitManager()->getUnit(capture.unitID);
  ASSERT_NE(unit, nullptr);
  const ContextSteering& steering =
      *game.getComponentManager()->getContextComponent(unit->getContextComponentID())->getSteering();
  ContextMaps maps;
  const float tolerance = GlobalConstantManager::getFloat("DANGER_TOLERANCE");
  const Vector2D acc = computeSteeringAcceleration(capture.position, capture.data, steering.getDangerBehaviors(),
                                                   steering.getInterestBehaviors(), tolerance, gDirections.data(),
                                                   gNumDirections, maps);
  ASSERT_EQ(capture.count, gNumDirections);
  EXPECT_TRUE(sameBits(capture.tolerance, tolerance));
  for (unsigned int i = 0; i < capture.count; ++i)
  {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_TRUE(sameBits(capture.danger[i], maps.danger[i])) << capture.danger[i] << " " << maps.danger[i];
    EXPECT_TRUE(sameBits(capture.interest[i], maps.interest[i])) << capture.interest[i] << " " << maps.interest[i];
    EXPECT_EQ(capture.masked[i] != 0, maps.danger[i] > tolerance);
  }
  EXPECT_EQ(capture.chosen, chooseSlot(maps.interest.data(), gNumDirections));
  EXPECT_TRUE(sameBits(capture.acceleration, acc));
}

struct PathCase
{
  SteeringPath path;
  unsigned int threads;
};
const PathCase PATHS[] = {{SteeringPath::REFERENCE, 1}, {SteeringPath::OPTIMIZED, 1}, {SteeringPath::OPTIMIZED, 2}};

} // namespace

// The inspected unit's maps, mask, choice and acceleration are those of the
// decision that moved it, on every steering path, bit for bit.
TEST(Inspector, CapturesTheDecisionAsTheReferenceMakesIt)
{
  for (const InspectionScene& scene : SCENES)
  {
    for (const PathCase& path : PATHS)
    {
      SCOPED_TRACE(std::string(scene.name) + (path.path == SteeringPath::REFERENCE ? ", reference" : ", batched") +
                   ", " + std::to_string(path.threads) + " thread(s)");
      ScratchGame world(scene.constants);
      Game& game = world.game();
      game.setSteeringPath(path.path);
      game.setSteeringThreads(path.threads);
      game.getSteeringStep()->setMinimumSplitWork(1);
      Unit* unit = scene.build(world);
      ASSERT_NE(unit, nullptr);
      game.selectUnit(unit->getID());
      world.frames(scene.frames);
      const DecisionCapture& capture = *game.getInspection();
      ASSERT_TRUE(capture.valid);
      EXPECT_TRUE(scene.shows(capture)) << "the scene does not show what it is for";
      expectReferenceBits(game, capture);
    }
  }
}

// While paused the inspected decision is evaluated from the world as it is,
// by the same code, and writes nothing: the evaluation equals the decision
// the next step makes.
TEST(Inspector, PausedEvaluationIsTheNextStepsDecision)
{
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.path == SteeringPath::REFERENCE ? "reference" : "batched");
    ScratchGame world(withDirections(16, 0.3f));
    Game& game = world.game();
    game.setSteeringPath(path.path);
    game.setSteeringThreads(path.threads);
    game.setState(RUNNING);
    game.getConcernManager()->addInterest(Vector2D(700.0f, 300.0f));
    Unit* unit = world.units(Vector2D(500.0f, 316.0f), 3);
    game.selectUnit(unit->getID());
    double t = 0.0;
    for (int i = 0; i < 10; ++i)
      game.runFrame(static_cast<float>(t += 1.0 / 60.0));

    game.setPaused(true);
    const std::vector<UnitState> before = unitStates(game);
    game.runFrame(static_cast<float>(t += 1.0 / 60.0));
    const DecisionCapture open = *game.getInspection();
    // An obstacle in the unit's way changes the evaluation at once, and
    // still nothing moves.
    game.getConcernManager()->addObstacle(Vector2D(540.0f, 300.0f));
    for (int i = 0; i < 30; ++i)
      game.runFrame(static_cast<float>(t += 1.0 / 60.0));
    const DecisionCapture blocked = *game.getInspection();
    EXPECT_TRUE(sameStates(before, unitStates(game))) << "a unit changed while paused";
    ASSERT_TRUE(open.valid && blocked.valid);
    EXPECT_EQ(open.maskedCount, 0u);
    EXPECT_GT(blocked.maskedCount, 0u);

    // The single step's own decision is the one shown while paused.
    game.requestSingleStep();
    game.runFrame(static_cast<float>(t += 1.0 / 60.0));
    const DecisionCapture stepped = *game.getInspection();
    EXPECT_TRUE(sameBits(stepped.acceleration, blocked.acceleration));
    EXPECT_TRUE(stepped.danger == blocked.danger);
    EXPECT_TRUE(stepped.interest == blocked.interest);
    EXPECT_FALSE(sameStates(before, unitStates(game))) << "the single step moved nothing";
  }
}

// Pause, single step and resume through the game's frames, against a twin
// world stepped directly with the same clock: paused frames are no time
// step, one step is exactly 1/60 s, and the first frame after resuming
// steps by that frame's time only.
TEST(Inspector, PauseStepAndResumeKeepTheTimeSteps)
{
  enum Kind
  {
    RUN,
    PAUSED,
    STEP,
    CHECK
  };
  struct Frame
  {
    Kind kind;
    double dt;
  };
  std::vector<Frame> schedule;
  for (int i = 0; i < 20; ++i)
    schedule.push_back({RUN, 1.0 / 60.0});
  schedule.push_back({CHECK, 0.0});
  for (int i = 0; i < 120; ++i) // 3 s at an uneven rate
    schedule.push_back({PAUSED, i % 3 == 0 ? 0.05 : 0.0125});
  schedule.push_back({CHECK, 0.0});
  schedule.push_back({STEP, 0.02});
  schedule.push_back({CHECK, 0.0});
  for (int i = 0; i < 10; ++i)
    schedule.push_back({PAUSED, 0.02});
  schedule.push_back({CHECK, 0.0});
  for (int i = 0; i < 2; ++i)
    schedule.push_back({RUN, 1.0 / 60.0});
  schedule.push_back({CHECK, 0.0});

  std::vector<std::vector<UnitState>> checks[2];
  for (int run = 0; run < 2; ++run)
  {
    ScratchGame world(withDirections(16, 0.3f));
    Game& game = world.game();
    game.setState(RUNNING);
    game.getConcernManager()->addObstacle(Vector2D(600.0f, 300.0f));
    game.getConcernManager()->addInterest(Vector2D(800.0f, 320.0f));
    Unit* unit = world.units(Vector2D(500.0f, 316.0f), 5);
    if (run == 0)
      game.selectUnit(unit->getID());
    double t = 0.0;
    float previous = 0.0f;
    for (const Frame& frame : schedule)
    {
      if (frame.kind == CHECK)
      {
        checks[run].push_back(unitStates(game));
        continue;
      }
      const float total = static_cast<float>(t += frame.dt);
      if (run == 0)
      {
        // The game's own frames: paused from the first paused frame on.
        game.setPaused(frame.kind != RUN);
        if (frame.kind == STEP)
          game.requestSingleStep();
        game.runFrame(total);
      }
      else
      {
        game.getMessageManager()->processMessagesForThisFrame();
        if (frame.kind == RUN)
          game.updateWorld(static_cast<float>(static_cast<double>(total) - static_cast<double>(previous)));
        else if (frame.kind == STEP)
          game.updateWorld(SINGLE_STEP_SECONDS);
      }
      previous = total;
    }
  }
  ASSERT_EQ(checks[0].size(), checks[1].size());
  const char* names[] = {"before the pause", "after 3 s of pause", "after the single step",
                         "after more paused frames", "after resuming"};
  for (std::size_t i = 0; i < checks[0].size(); ++i)
    EXPECT_TRUE(sameStates(checks[0][i], checks[1][i])) << names[i];
  EXPECT_TRUE(sameStates(checks[0][0], checks[0][1])) << "the world changed while paused";
  EXPECT_FALSE(sameStates(checks[0][1], checks[0][2])) << "the single step moved nothing";
  EXPECT_TRUE(sameStates(checks[0][2], checks[0][3])) << "the world moved after the single step";
}

// Inspecting a unit, one after another while they come and go, changes no
// unit's trajectory on either path.
TEST(Inspector, SelectingChangesNoTrajectory)
{
  for (std::uint32_t seed : {3u, 11u})
  {
    const SceneSpec spec = makeRandomScene(seed, 90);
    for (const PathCase& path : PATHS)
    {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::string csv[2];
      std::uint64_t digest[2] = {0, 0};
      for (int inspect = 0; inspect < 2; ++inspect)
      {
        TempDir dir;
        std::string error;
        ASSERT_TRUE(prepareRunFolder(dir.path().string(), spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets",
                                     error));
        ScopedChdir inside(dir.path());
        RunOptions options;
        options.path = path.path;
        options.threads = path.threads;
        options.minimumSplitWork = 1;
        options.summarize = true;
        options.visualize = true;
        SceneRunner runner(spec.scene, options);
        ASSERT_TRUE(runner.start(error)) << error;
        std::size_t captured = 0;
        Inspector inspector;
        for (std::int64_t f = 1; f <= 90; ++f)
        {
          World& world = *runner.getWorld();
          const UnitManager& units = *world.getUnitManager();
          if (inspect == 1 && units.getUnit(inspector.getSelectedUnit()) == nullptr && !units.getUnits().empty())
            inspector.select(std::prev(units.getUnits().end())->first, world.getComponentManager());
          runner.runFrame(f);
          if (inspector.getCapture() != nullptr && inspector.getCapture()->valid)
            ++captured;
        }
        inspector.reset(runner.getWorld()->getComponentManager());
        csv[inspect] = renumberUnits("frame,id,x,y,facing,vx,vy\n" + runner.csvRows(90));
        digest[inspect] = runner.getSummary().stateDigest ^ runner.getLineDigest();
        if (inspect == 1)
        {
          EXPECT_GT(captured, 0u) << "no decision was inspected";
        }
        runner.finish();
      }
      EXPECT_EQ(digest[0], digest[1]);
      EXPECT_TRUE(csv[0] == csv[1]) << csv[0].substr(0, 300) << "\n---\n" << csv[1].substr(0, 300);
    }
  }
}

// I selects the unit nearest the cursor within 30 px (the lowest id among
// equally near ones) or clears the selection; a selection ends with its unit.
TEST(Inspector, SelectsTheNearestUnitAndForgetsErasedOnes)
{
  ScratchGame world(withDirections(16));
  Game& game = world.game();
  game.setState(RUNNING);
  Unit* stacked = world.units(Vector2D(400.0f, 300.0f), 2);
  Unit* other = world.units(Vector2D(440.0f, 300.0f), 1);
  struct Case
  {
    Vector2D cursor;
    UnitID want;
  };
  const Case cases[] = {
      {Vector2D(405.0f, 300.0f), stacked->getID()}, // two at the same spot: the lower id
      {Vector2D(425.0f, 300.0f), other->getID()},   // nearer the other one
      {Vector2D(400.0f, 330.0f), stacked->getID()}, // exactly 30 px away
      {Vector2D(400.0f, 331.0f), INVALID_UNIT_ID},  // beyond reach: cleared
  };
  for (const Case& c : cases)
  {
    InspectUnitMessage(c.cursor).process();
    EXPECT_EQ(game.getSelectedUnit(), c.want) << c.cursor.x << "," << c.cursor.y;
  }
  EXPECT_EQ(game.getComponentManager()->getDecisionCapture(), nullptr) << "nothing selected, yet a capture is set";

  InspectUnitMessage(Vector2D(440.0f, 300.0f)).process();
  ASSERT_EQ(game.getSelectedUnit(), other->getID());
  game.getUnitManager()->deleteUnit(other->getID());
  game.runFrame(0.02f);
  EXPECT_EQ(game.getSelectedUnit(), INVALID_UNIT_ID);
  EXPECT_EQ(game.getComponentManager()->getDecisionCapture(), nullptr);
}

namespace
{
// The inspected unit's decisions on one path: after 12 frames of a run, then
// paused (evaluated from the world as it stands), then after one step.
struct InspectedDecisions
{
  DecisionCapture running;
  DecisionCapture paused;
  DecisionCapture stepped;
};

// place sets the scene up and gives the unit to inspect.
InspectedDecisions inspectRunningPausedAndStepped(const SceneConstants& constants, const PathCase& path,
                                                  const std::function<Unit*(ScratchGame&)>& place)
{
  InspectedDecisions seen;
  ScratchGame world(constants);
  Game& game = world.game();
  game.setSteeringPath(path.path);
  game.setSteeringThreads(path.threads);
  game.getSteeringStep()->setMinimumSplitWork(1);
  game.setState(RUNNING);
  Unit* unit = place(world);
  game.selectUnit(unit->getID());
  double t = 0.0;
  for (int i = 0; i < 12; ++i)
    game.runFrame(static_cast<float>(t += 1.0 / 60.0));
  seen.running = *game.getInspection();
  game.setPaused(true);
  game.runFrame(static_cast<float>(t += 1.0 / 60.0));
  seen.paused = *game.getInspection();
  game.requestSingleStep();
  game.runFrame(static_cast<float>(t += 1.0 / 60.0));
  seen.stepped = *game.getInspection();
  return seen;
}

// Two captures of one decision, bit for bit: maps, shares, remembered
// shares, refined direction and acceleration.
void expectSameDecision(const DecisionCapture& a, const DecisionCapture& b)
{
  ASSERT_TRUE(a.valid && b.valid);
  EXPECT_TRUE(a.danger == b.danger);
  EXPECT_TRUE(a.interest == b.interest);
  EXPECT_TRUE(sameBits(a.acceleration, b.acceleration));
  ASSERT_EQ(a.shares.size(), b.shares.size());
  for (std::size_t k = 0; k < a.shares.size(); ++k)
  {
    EXPECT_EQ(a.shares[k].behavior, b.shares[k].behavior);
    EXPECT_TRUE(a.shares[k].danger == b.shares[k].danger) << "share " << k;
    EXPECT_TRUE(a.shares[k].interest == b.shares[k].interest) << "share " << k;
  }
  EXPECT_TRUE(a.rememberedDanger == b.rememberedDanger);
  EXPECT_TRUE(a.rememberedInterest == b.rememberedInterest);
  EXPECT_EQ(a.refined, b.refined);
  EXPECT_TRUE(sameBits(a.direction, b.direction));
}
} // namespace

// With the neighbour behaviours on, the inspected decision carries each
// behaviour's share; every path records the same maps and shares, and the
// decision shown while paused (taken from a fresh look at the neighbours)
// is the one the next step makes.
TEST(Inspector, NeighbourSharesAreTheSameOnEveryPathAndWhilePaused)
{
  SceneConstants constants = withDirections(16, 0.5f);
  constants.separationDistance = 25.0f;
  constants.neighbourDistance = 80.0f;
  constants.alignmentWeight = 0.4f;
  constants.cohesionWeight = 0.3f;
  std::vector<DecisionCapture> shown;
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.path == SteeringPath::REFERENCE ? "reference" : "batched");
    const InspectedDecisions seen = inspectRunningPausedAndStepped(constants, path, [](ScratchGame& world) {
      world.game().getConcernManager()->addInterest(Vector2D(900.0f, 300.0f));
      Unit* unit = world.units(Vector2D(500.0f, 316.0f), 5);
      world.units(Vector2D(520.0f, 300.0f), 5);
      return unit;
    });
    ASSERT_TRUE(seen.running.valid);
    ASSERT_EQ(seen.running.shares.size(), 3u);
    expectSameDecision(seen.paused, seen.stepped);
    shown.push_back(seen.running);
  }
  for (std::size_t p = 1; p < shown.size(); ++p)
  {
    SCOPED_TRACE("path " + std::to_string(p));
    expectSameDecision(shown[p], shown[0]);
  }
}

// With the map memory and sub-slot steering on, the inspected decision
// carries the remembered share of each map and the refined direction; every
// path records the same, and the paused decision (which reads the unit's
// memory without writing it) is the one the next step makes.
TEST(Inspector, RememberedSharesAndRefinedDirectionAgreeOnEveryPathAndWhilePaused)
{
  SceneConstants constants = withDirections(16, 0.5f);
  constants.mapMemory = 0.6f;
  constants.subslotSteering = 1;
  std::vector<DecisionCapture> shown;
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.path == SteeringPath::REFERENCE ? "reference" : "batched");
    const InspectedDecisions seen = inspectRunningPausedAndStepped(constants, path, [](ScratchGame& world) {
      // A point of interest between two slots' directions, an obstacle near.
      world.game().getConcernManager()->addInterest(Vector2D(780.0f, 390.0f));
      world.game().getConcernManager()->addObstacle(Vector2D(600.0f, 260.0f));
      Unit* unit = world.units(Vector2D(500.0f, 316.0f), 1);
      world.units(Vector2D(300.0f, 500.0f), 3);
      return unit;
    });
    const DecisionCapture& running = seen.running;
    ASSERT_TRUE(running.valid);
    ASSERT_GE(running.chosen, 0);
    ASSERT_EQ(running.rememberedDanger.size(), running.count);
    ASSERT_EQ(running.rememberedInterest.size(), running.count);
    EXPECT_TRUE(running.refined);
    // Something is remembered after a few frames, and the refined direction
    // is a unit vector within half a slot of the chosen slot's.
    float remembered = 0.0f;
    for (float value : running.rememberedInterest)
      remembered += value;
    EXPECT_GT(remembered, 0.0f);
    const Vector2D slot = gDirections[static_cast<unsigned int>(running.chosen)];
    EXPECT_NEAR(running.direction.length(), 1.0f, 1e-5f);
    EXPECT_GE(slot.x * running.direction.x + slot.y * running.direction.y, std::cos(3.14159265f / 16.0f) - 1e-5f);
    expectSameDecision(seen.paused, seen.stepped);
    shown.push_back(running);
  }
  for (std::size_t p = 1; p < shown.size(); ++p)
  {
    SCOPED_TRACE("path " + std::to_string(p));
    expectSameDecision(shown[p], shown[0]);
  }
}
