// Seeking in a scene's run: after any path of seeks and steps back and forth,
// before, while and after a second world takes the keyframes on its thread,
// the world shown holds, bit for bit, the state a straight run reaches at
// that frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/MemoryTracker.h"
#include "hud/Inspector.h"
#include "sim/ReplaySeeker.h"
#include "sim/RunDigest.h"
#include "sim/SceneTable.h"
#include "sim/SimSupport.h"
#include "steering/DecisionCapture.h"
#include "steering/LineSink.h"
#include "units/UnitManager.h"
#include "world/World.h"

namespace
{
// Placements, erases, a random delete, new constants and their refresh, a
// reset, time steps that change, and an action after the last frame (a
// session saved while paused), which no frame's state may show.
const char* const SCENE_TEXT = "interest 900 300\n"
                               "obstacle 500 280\n"
                               "obstacle 500 312\n"
                               "units 200 300 30\n"
                               "at 3 units 250 500 20\n"
                               "at 5 dt 0.02\n"
                               "at 9 erase 250 500 UNITS\n"
                               "at 11 obstacle 700 100\n"
                               "at 13 delete_units_randomly 0\n"
                               "at 14 units 100 100 25\n"
                               "at 16 constants DANGER_TOLERANCE=0.2 INTEREST_MAX_DISTANCE=600 "
                               "OBSTACLE_MAX_DISTANCE=90 NUMBER_OF_DIRECTIONS=11 UNITS_TO_SPAWN_ON_CLICK=3\n"
                               "at 18 refresh\n"
                               "at 20 dt 0.0125\n"
                               "at 24 reset\n"
                               "at 25 units 400 400 20\n"
                               "at 25 interest 1000 600\n"
                               "at 31 erase 510 290 ALL\n"
                               "frames 36\n"
                               "at 37 reset\n";
constexpr std::int64_t FRAMES = 36;

Scene busyScene(const std::string& text = SCENE_TEXT)
{
  Scene scene;
  std::istringstream in(text);
  std::string error;
  EXPECT_TRUE(parseScene(in, "busy", scene, error)) << error;
  return scene;
}

// The busy scene with the map memory and sub-slot steering on from the
// start, and still on after frame 16's constants (whose direction count,
// taken at the refresh, starts every unit's memory again).
Scene rememberingScene()
{
  std::string text = SCENE_TEXT;
  const std::string line16 = "UNITS_TO_SPAWN_ON_CLICK=3\n";
  text.replace(text.find(line16), line16.size(), "UNITS_TO_SPAWN_ON_CLICK=3 MAP_MEMORY=0.7 SUBSLOT_STEERING=1\n");
  return busyScene("constants DANGER_TOLERANCE=0.5 INTEREST_MAX_DISTANCE=1000 OBSTACLE_MAX_DISTANCE=120 "
                   "NUMBER_OF_DIRECTIONS=16 UNITS_TO_SPAWN_ON_CLICK=5 MAP_MEMORY=0.7 SUBSLOT_STEERING=1\n" +
                   text);
}

// The whole world as the seeker holds it: the CSV rows (what F5 writes)
// and a digest of every record of a capture (ids, counters, random draws,
// constants included).
std::string stateOf(ReplaySeeker& seeker)
{
  const World& world = *seeker.runner().getWorld();
  const WorldState state = world.capture();
  Fnv1aDigest digest;
  auto addBytes = [&digest](const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
      digest.add(static_cast<std::uint32_t>(bytes[i]));
  };
  addBytes(state.units.data(), state.units.size() * sizeof(WorldState::UnitRecord));
  addBytes(state.physicsLimits.data(), state.physicsLimits.size() * sizeof(WorldState::PhysicsLimits));
  addBytes(state.concerns.data(), state.concerns.size() * sizeof(WorldState::ConcernRecord));
  for (std::uint32_t word : {state.nextUnitID, state.nextPositionID, state.nextPhysicsID, state.nextContextID,
                             static_cast<std::uint32_t>(state.randomDraws), state.directionCount})
    digest.add(word);
  for (float value : {state.constants.dangerTolerance, state.constants.interestMaxDistance,
                      state.constants.obstacleMaxDistance, state.obstacleRange, state.interestRange})
    digest.add(value);
  // What the units remember, with the map memory on.
  addBytes(state.rememberingUnits.data(), state.rememberingUnits.size() * sizeof(UnitID));
  addBytes(state.memory.data(), state.memory.size() * sizeof(float));
  return seeker.runner().csvRows(seeker.frame()) + std::to_string(digest.value());
}

bool sameLines(const std::vector<DebugLine>& a, const std::vector<DebugLine>& b)
{
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(DebugLine)) == 0);
}

struct PathCase
{
  const char* name;
  SteeringPath path;
  unsigned int threads;
};

const PathCase PATHS[] = {
    {"reference", SteeringPath::REFERENCE, 1},
    {"optimised, 2 threads", SteeringPath::OPTIMIZED, 2},
};

struct PolicyCase
{
  const char* name;
  KeyframePolicy policy;
};

KeyframePolicy policy(double budgetMs, std::int64_t spacing, std::size_t capBytes)
{
  KeyframePolicy p;
  p.stepBudgetMs = budgetMs;
  p.fixedSpacing = spacing;
  p.capBytes = capBytes;
  return p;
}

// Holds the indexing thread after frame `at` until opened, so that the
// keyframes published while it is held are exactly those up to `at`. The
// hook keeps the gate's state alive; the gate opens at the latest when it
// goes, so that a failed check never leaves a seeker's destructor waiting
// for a held thread: make the gate after the seeker's holder.
class IndexingGate
{
public:
  explicit IndexingGate(std::int64_t at) : mState(std::make_shared<State>()) { mState->at = at; }
  ~IndexingGate() { open(); }
  IndexingGate(const IndexingGate&) = delete;
  IndexingGate& operator=(const IndexingGate&) = delete;

  std::function<void(std::int64_t)> hook() const
  {
    std::shared_ptr<State> state = mState;
    return [state](std::int64_t frame) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->latest = frame;
      if (frame != state->at)
        return;
      state->held = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&state] { return state->open; });
    };
  }
  void waitUntilHeld()
  {
    std::unique_lock<std::mutex> lock(mState->mutex);
    mState->changed.wait(lock, [this] { return mState->held; });
  }
  void open()
  {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->open = true;
    mState->changed.notify_all();
  }
  // The last frame the indexing thread reported.
  std::int64_t latest() const
  {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->latest;
  }

private:
  struct State
  {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t at = 0;
    std::int64_t latest = 0;
    bool held = false;
    bool open = false;
  };
  std::shared_ptr<State> mState;
};

KeyframePolicy gated(KeyframePolicy policy, const IndexingGate& gate)
{
  policy.afterIndexedFrame = gate.hook();
  return policy;
}

const PolicyCase POLICIES[] = {
    {"every 5 frames", policy(0.0, 5, std::size_t(1) << 30)},
    {"by cost", policy(0.05, 0, std::size_t(1) << 30)},
    // Room for about six captures of ~70 units: thinned several times.
    {"every frame, thinned", policy(0.0, 1, 6 * (sizeof(WorldState) + 80 * 60 + 200))},
};

// A move of a random path from frame at: anywhere, a frame back or forward,
// a jump of 7 back or forward, or one of the ends (may fall outside the run:
// the seek clamps).
std::int64_t randomTarget(std::mt19937& random, std::int64_t at)
{
  switch (random() % 6)
  {
  case 0:
    return static_cast<std::int64_t>(random() % (FRAMES + 1));
  case 1:
    return at - 1;
  case 2:
    return at + 1;
  case 3:
    return at - 7;
  case 4:
    return at + 7;
  default:
    return random() % 2 ? 0 : FRAMES;
  }
}

// The seeker after a seek from frame `from` to `to` (clamped), against the
// straight pass's states.
void expectStraight(ReplaySeeker& seeker, std::int64_t to, const std::vector<std::string>& straight, int move,
                    std::int64_t from)
{
  const std::int64_t expected = std::max<std::int64_t>(0, std::min<std::int64_t>(FRAMES, to));
  ASSERT_EQ(seeker.frame(), expected) << "move " << move;
  ASSERT_EQ(stateOf(seeker), straight[static_cast<std::size_t>(expected)])
      << "move " << move << ": frame " << from << " -> " << to;
}

// The state of every frame 0..FRAMES of a straight pass (one step after
// another from frame 0, which never restores a keyframe).
std::vector<std::string> straightStates(const Scene& scene, const RunOptions& options)
{
  ReplaySeeker seeker(scene, options);
  std::string error;
  EXPECT_TRUE(seeker.start(error)) << error;
  std::vector<std::string> states;
  states.push_back(stateOf(seeker));
  for (std::int64_t f = 1; f <= FRAMES; ++f)
  {
    seeker.seek(f);
    EXPECT_EQ(seeker.lastSeekSteps(), 1);
    states.push_back(stateOf(seeker));
  }
  return states;
}

class ReplaySeekerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(prepareRunFolder(mDir.path().string(), makeAiData(SceneConstants()),
                                 std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
        << error;
    mInside = std::make_unique<ScopedChdir>(mDir.path());
  }

  static RunOptions optionsFor(const PathCase& path)
  {
    RunOptions options;
    options.frames = FRAMES;
    options.path = path.path;
    options.threads = path.threads;
    options.visualize = true; // the lines' path on, and muted while seeking
    options.minimumSplitWork = 1;
    return options;
  }

  TempDir mDir;
  std::unique_ptr<ScopedChdir> mInside;
};
} // namespace

// A straight pass (one step after another from frame 0) is the runner's own
// run: its rows equal the runner's CSV of every frame.
TEST_F(ReplaySeekerTest, StraightPassIsTheRunnersRun)
{
  const Scene scene = busyScene();
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.name);
    RunOptions options = optionsFor(path);
    options.every = 1;
    std::string csv, error;
    ASSERT_TRUE(runSceneToCsv(scene, options, csv, error)) << error;

    ReplaySeeker seeker(scene, optionsFor(path), policy(0.0, 4, std::size_t(1) << 30));
    ASSERT_TRUE(seeker.start(error)) << error;
    std::string mine = "frame,id,x,y,facing,vx,vy\n";
    for (std::int64_t f = 1; f <= FRAMES; ++f)
    {
      seeker.seek(f);
      ASSERT_EQ(seeker.frame(), f);
      mine += seeker.runner().csvRows(f);
    }
    EXPECT_EQ(renumberUnits(mine), renumberUnits(csv));
    // The last frame's state is before the trailing reset.
    EXPECT_NE(seeker.runner().csvRows(FRAMES), "");
  }
}

// Random paths of seeks, single steps, second-long jumps and both ends, while
// the indexing runs and after it has gone through the run, on both steering
// paths and under every keyframe rule, each compared with the straight pass.
TEST_F(ReplaySeekerTest, AnyPathOfSeeksShowsTheStraightRunsFrame)
{
  for (const bool remembering : {false, true})
  for (const PathCase& path : PATHS)
  {
    const Scene scene = remembering ? rememberingScene() : busyScene();
    const std::vector<std::string> straight = straightStates(scene, optionsFor(path));
    ASSERT_EQ(straight.size(), static_cast<std::size_t>(FRAMES + 1));
    for (const PolicyCase& rule : POLICIES)
    {
      SCOPED_TRACE(std::string(path.name) + ", " + rule.name + (remembering ? ", maps remembered" : ""));
      ReplaySeeker fresh(scene, optionsFor(path), rule.policy);
      std::string error;
      ASSERT_TRUE(fresh.start(error)) << error;
      EXPECT_EQ(stateOf(fresh), straight[0]);
      std::mt19937 random(20u);
      for (int move = 0; move < 60; ++move)
      {
        const std::int64_t at = fresh.frame();
        std::int64_t to = at;
        // One move in seven waits for every keyframe first.
        if (random() % 7 == 6)
          fresh.waitForIndexing();
        else
          to = randomTarget(random, at);
        fresh.seek(to);
        ASSERT_NO_FATAL_FAILURE(expectStraight(fresh, to, straight, move, at));
      }
      // Fully indexed, the world is still where it was.
      const std::int64_t shown = fresh.frame();
      fresh.waitForIndexing();
      EXPECT_EQ(fresh.indexedFrame(), FRAMES);
      EXPECT_EQ(stateOf(fresh), straight[static_cast<std::size_t>(shown)]);
      fresh.seek(FRAMES);
      EXPECT_EQ(stateOf(fresh), straight[FRAMES]);
    }
  }
}

// The indexing thread held after a frame (only the keyframes up to it
// published), then let go while seeks go on, then done: every seek shows the
// straight pass's frame at each stage, whatever the indexing has published.
TEST_F(ReplaySeekerTest, SeeksWhileTheIndexingRunsShowTheStraightRunsFrame)
{
  const Scene scene = busyScene();
  // Held before the first keyframe beyond frame 0, in the middle of the
  // actions, and one frame before the end.
  const std::int64_t HOLDS[] = {1, 17, FRAMES - 1};
  for (const PathCase& path : PATHS)
  {
    const std::vector<std::string> straight = straightStates(scene, optionsFor(path));
    ASSERT_EQ(straight.size(), static_cast<std::size_t>(FRAMES + 1));
    for (const PolicyCase& rule : POLICIES)
    {
      for (std::int64_t hold : HOLDS)
      {
        SCOPED_TRACE(std::string(path.name) + ", " + rule.name + ", held after frame " + std::to_string(hold));
        std::unique_ptr<ReplaySeeker> seeker;
        IndexingGate gate(hold);
        seeker = std::make_unique<ReplaySeeker>(scene, optionsFor(path), gated(rule.policy, gate));
        std::string error;
        ASSERT_TRUE(seeker->start(error)) << error;
        gate.waitUntilHeld();
        EXPECT_EQ(seeker->indexedFrame(), hold);
        EXPECT_LE(seeker->keyframeFrames().back(), hold);
        std::mt19937 random(static_cast<std::uint32_t>(hold));
        int move = 0;
        auto moves = [&](int count) {
          for (int i = 0; i < count; ++i, ++move)
          {
            const std::int64_t at = seeker->frame();
            const std::int64_t to = randomTarget(random, at);
            seeker->seek(to);
            ASSERT_NO_FATAL_FAILURE(expectStraight(*seeker, to, straight, move, at));
          }
        };
        // Beyond the hold a seek steps on from the last keyframe published.
        seeker->seek(FRAMES);
        ASSERT_NO_FATAL_FAILURE(expectStraight(*seeker, FRAMES, straight, move++, 0));
        ASSERT_NO_FATAL_FAILURE(moves(20));
        gate.open();
        ASSERT_NO_FATAL_FAILURE(moves(20));
        seeker->waitForIndexing();
        EXPECT_EQ(seeker->indexedFrame(), FRAMES);
        ASSERT_NO_FATAL_FAILURE(moves(10));
      }
    }
  }
}

// Closing the viewer in the middle of the indexing: the seeker's destructor
// stops the indexing thread within a frame and joins it, and everything both
// worlds held is given back.
TEST_F(ReplaySeekerTest, DestroyingTheSeekerWhileItIndexesStopsTheThread)
{
  const Scene scene = busyScene();
  // A run far longer than a test may take: this scene's frames cost well
  // over 0.1 microseconds each, so the indexing would need minutes.
  constexpr std::int64_t LONG_RUN = 1000000000;
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.name);
    const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
    IndexingGate gate(5);
    {
      RunOptions options = optionsFor(path);
      options.frames = LONG_RUN;
      ReplaySeeker seeker(scene, options, gated(KeyframePolicy(), gate));
      std::string error;
      ASSERT_TRUE(seeker.start(error)) << error;
      gate.waitUntilHeld();
      seeker.seek(FRAMES);
      // Let go just before the destructor: the thread is running frames
      // when it is told to stop.
      gate.open();
    }
    EXPECT_LT(gate.latest(), LONG_RUN);
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
  }
}

// A seek that lands on a keyframe still steps into the frame it shows (from
// the keyframe before), so the lines and the inspected unit's decision are
// that frame's, as the straight pass left them, not the ones of the frame
// shown before the seek.
TEST_F(ReplaySeekerTest, ASeekOntoAKeyframeShowsThatFramesLinesAndDecision)
{
  const Scene scene = busyScene();
  constexpr std::int64_t KEYFRAME = 10;
  for (const PathCase& path : PATHS)
  {
    SCOPED_TRACE(path.name);
    RecordingLineSink lines; // outlives the seeker's world
    ReplaySeeker seeker(scene, optionsFor(path), policy(0.0, 5, std::size_t(1) << 30));
    std::string error;
    ASSERT_TRUE(seeker.start(error)) << error;
    World& world = *seeker.runner().getWorld();
    world.setLineSink(&lines);
    // The viewer's inspector, on the shown world.
    Inspector inspector;
    auto showAndRead = [&](std::int64_t f, std::vector<DebugLine>& shown, DecisionCapture& decision) {
      lines.clear();
      seeker.seek(f);
      shown = lines.getLines();
      ASSERT_NE(inspector.getCapture(), nullptr);
      decision = *inspector.getCapture();
    };
    seeker.seek(1);
    inspector.select(world.getUnitManager()->getUnits().begin()->first, world.getComponentManager());
    std::vector<DebugLine> straightLines;
    DecisionCapture straight;
    for (std::int64_t f = 2; f <= KEYFRAME; ++f)
      showAndRead(f, straightLines, straight);
    seeker.waitForIndexing();
    const std::vector<std::int64_t> keys = seeker.keyframeFrames();
    ASSERT_NE(std::find(keys.begin(), keys.end(), KEYFRAME), keys.end());
    ASSERT_TRUE(straight.valid);
    ASSERT_FALSE(straightLines.empty());

    std::vector<DebugLine> seenLines;
    DecisionCapture seen;
    showAndRead(3, seenLines, seen);
    ASSERT_FALSE(sameLines(seenLines, straightLines)) << "frame 3 must show other lines than frame " << KEYFRAME;
    showAndRead(KEYFRAME, seenLines, seen);
    EXPECT_EQ(seeker.lastSeekSteps(), KEYFRAME - 5);
    EXPECT_TRUE(sameLines(seenLines, straightLines));
    EXPECT_TRUE(seen.valid);
    EXPECT_EQ(seen.unitID, straight.unitID);
    EXPECT_EQ(std::memcmp(&seen.position, &straight.position, sizeof(Vector2D)), 0);
    EXPECT_EQ(std::memcmp(&seen.acceleration, &straight.acceleration, sizeof(Vector2D)), 0);
    EXPECT_EQ(seen.chosen, straight.chosen);
    EXPECT_EQ(seen.danger, straight.danger);
    EXPECT_EQ(seen.interest, straight.interest);
    inspector.reset(world.getComponentManager());
  }
}

// The keyframe rules: a fixed spacing keeps every K-th frame; a cap thins
// them to every second one (frame 0 and the newest kept) and doubles K, and
// the memory stays under the cap however long the run.
TEST_F(ReplaySeekerTest, KeyframesFollowTheRuleAndStayUnderTheCap)
{
  const Scene scene = busyScene();
  const PathCase& path = PATHS[1];
  {
    ReplaySeeker seeker(scene, optionsFor(path), policy(0.0, 5, std::size_t(1) << 30));
    std::string error;
    ASSERT_TRUE(seeker.start(error)) << error;
    seeker.waitForIndexing();
    EXPECT_EQ(seeker.keyframeFrames(), (std::vector<std::int64_t>{0, 5, 10, 15, 20, 25, 30, 35}));
    EXPECT_EQ(seeker.thinnings(), 0);
  }
  {
    const KeyframePolicy tight = POLICIES[2].policy;
    ReplaySeeker seeker(scene, optionsFor(path), tight);
    std::string error;
    ASSERT_TRUE(seeker.start(error)) << error;
    seeker.waitForIndexing();
    EXPECT_GT(seeker.thinnings(), 0);
    EXPECT_LE(seeker.keyframeBytes(), tight.capBytes);
    const std::vector<std::int64_t> frames = seeker.keyframeFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front(), 0);
    // No gap wider than the spacing in force (doubled by every thinning).
    EXPECT_EQ(seeker.spacing(), std::int64_t(1) << seeker.thinnings());
    for (std::size_t i = 1; i < frames.size(); ++i)
    {
      EXPECT_GT(frames[i], frames[i - 1]);
      EXPECT_LE(frames[i] - frames[i - 1], seeker.spacing()) << "keyframe " << i;
    }
  }
}
