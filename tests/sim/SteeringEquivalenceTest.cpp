#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include "SimSupport.h"
#include "parallel/SimdLevel.h"
#include "steering/DecisionKernel.h"

namespace
{
// Forces the decision kernel's layout for a scope.
class ScopedKernelLayout
{
public:
  explicit ScopedKernelLayout(KernelLayout layout) : mPrevious(kernelLayout()) { setKernelLayout(layout); }
  ~ScopedKernelLayout() { setKernelLayout(mPrevious); }
  ScopedKernelLayout(const ScopedKernelLayout&) = delete;
  ScopedKernelLayout& operator=(const ScopedKernelLayout&) = delete;

private:
  KernelLayout mPrevious;
};

const char* layoutName(KernelLayout layout)
{
  switch (layout)
  {
  case KernelLayout::AUTO:
    return "either layout";
  case KernelLayout::DIRECTIONS_IN_LANES:
    return "directions in the lanes";
  case KernelLayout::ITEMS_IN_LANES:
    return "items in the lanes";
  }
  return "?";
}
RunOptions optionsFor(SteeringPath path, unsigned int threads, std::int64_t frames, std::int64_t every)
{
  RunOptions options;
  options.path = path;
  options.threads = threads;
  options.frames = frames;
  options.every = every;
  return options;
}

// The first line where two CSV texts differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b)
{
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
  {
    if (a[i] != b[i])
    {
      std::size_t endA = a.find('\n', start);
      std::size_t endB = b.find('\n', start);
      return "line " + std::to_string(line) + ":\n  " + a.substr(start, endA - start) + "\n  " +
             b.substr(start, endB - start);
    }
    if (a[i] == '\n')
    {
      ++line;
      start = i + 1;
    }
  }
  return a.size() == b.size() ? "none" : "one output is longer";
}

// Runs spec on the reference step and on the batched step with 1 and 2
// threads, at the level it picks and at every instruction-set level this
// processor runs (on 1 thread also with each kernel layout forced, so that
// both ways round are compared whatever the scene would pick), and expects
// the same CSV, the same digest of every unit's whole records after every
// frame, and the same visualisation lines. Each batched run must have made
// every decision itself (the step may hand decisions to the reference code,
// and the comparison would then prove nothing).
// minimumSplitWork lowers the work at which the 2-thread run splits, so that
// small scenes run on both threads too.
void expectSameBitsAsRun(const SceneSpec& spec, std::int64_t frames, std::int64_t every,
                         std::size_t minimumSplitWork)
{
  RunSummary reference;
  const std::string referenceCsv =
      renumberUnits(runInFolder(spec, optionsFor(SteeringPath::REFERENCE, 1, frames, every), &reference));
  ASSERT_EQ(referenceCsv.rfind("frame,id,x,y,facing,vx,vy\n", 0), 0u) << referenceCsv.substr(0, 200);
  ASSERT_GT(reference.decisions, 0u) << spec.name << ": no unit decided";
  EXPECT_EQ(reference.batchedDecisions, 0u);
  if (spec.visualize)
  {
    EXPECT_NE(reference.lineDigest, SceneRunner(Scene(), RunOptions()).getLineDigest()) << "no line was recorded";
  }
  // No level set first: the level the step picks for the number of
  // directions, as the program runs; then each level the processor runs.
  std::vector<std::optional<SimdLevel>> levels{std::nullopt};
  for (SimdLevel level : availableSimdLevels())
    levels.push_back(level);
  std::string levelsRun;
  for (const std::optional<SimdLevel>& level : levels)
  {
    const std::string levelName = level ? simdLevelName(*level) : "the picked level";
    std::optional<ScopedSimdLevel> scoped;
    if (level)
    {
      scoped.emplace(*level);
      ASSERT_TRUE(scoped->isSet()) << levelName << " is listed as available but cannot be set";
      ASSERT_EQ(activeSimdLevel(), *level);
    }
    else
      ASSERT_FALSE(isSimdLevelSet());
    struct Run
    {
      unsigned int threads;
      KernelLayout layout;
    };
    for (const Run& run : {Run{1, KernelLayout::AUTO}, Run{2, KernelLayout::AUTO},
                           Run{1, KernelLayout::DIRECTIONS_IN_LANES}, Run{1, KernelLayout::ITEMS_IN_LANES}})
    {
      SCOPED_TRACE(spec.name + " at " + levelName + " with " + std::to_string(run.threads) + " thread(s), " +
                   layoutName(run.layout));
      ScopedKernelLayout layout(run.layout);
      RunOptions options = optionsFor(SteeringPath::OPTIMIZED, run.threads, frames, every);
      options.minimumSplitWork = minimumSplitWork;
      RunSummary batched;
      const std::string batchedCsv = renumberUnits(runInFolder(spec, options, &batched));
      EXPECT_EQ(batched.batchedDecisions, batched.decisions) << "some decisions were not batched";
      EXPECT_EQ(batched.decisions, reference.decisions);
      EXPECT_EQ(batched.lineDigest, reference.lineDigest) << "visualisation lines differ";
      EXPECT_EQ(batched.stateDigest, reference.stateDigest) << "unit records differ";
      EXPECT_TRUE(batchedCsv == referenceCsv) << "differs at " << firstDifference(referenceCsv, batchedCsv);
    }
    levelsRun += std::string(levelsRun.empty() ? "" : ", ") + levelName;
  }
  // Which levels this machine compared (a narrower machine runs fewer).
  std::printf("%s: batched step at %s equals the reference\n", spec.name.c_str(), levelsRun.c_str());
}

// As above; a scene with the visualisation on is compared once more with it
// off. Recording lines, the batched step decides on the path that keeps each
// ray's obstacle for its line; without lines the frame's kernel at the level
// in use decides, and only that run tests the kernels.
void expectSameBits(const SceneSpec& spec, std::int64_t frames, std::int64_t every,
                    std::size_t minimumSplitWork = MIN_WORK_TO_SPLIT)
{
  expectSameBitsAsRun(spec, frames, every, minimumSplitWork);
  if (spec.visualize)
  {
    SceneSpec unseen = spec;
    unseen.visualize = false;
    unseen.name += " without lines";
    expectSameBitsAsRun(unseen, frames, every, minimumSplitWork);
  }
}
} // namespace

// The batched, threaded step must give exactly the reference step's bits, for
// every scene of the benchmark table ...
class TableScene : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TableScene, OptimisedStepMatchesTheReferenceBitForBit)
{
  SceneSpec spec;
  ASSERT_TRUE(findScene(GetParam(), spec));
  expectSameBits(spec, 12, 3);
}

INSTANTIATE_TEST_SUITE_P(Scenes, TableScene, ::testing::Values("crowd", "dense", "sparse", "vis"));

// ... and for random scenes with actions all through the run: placements,
// bursts, erases in every mode, resets, odd direction counts and ranges.
TEST(RandomScenes, OptimisedStepMatchesTheReferenceBitForBit)
{
  for (std::uint32_t seed = 1; seed <= 12; ++seed)
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectSameBits(makeRandomScene(seed, 90), 90, 1);
  }
}

// ... and for the benchmark's seeded family of big scenes (up to 5000 units,
// 500 obstacles, 500 points of interest, 64 directions), over frames 1 to 3:
// the first decisions from rest, then from motion. The reference step takes
// up to seconds a frame on the biggest of them and an instrumented build
// runs several times slower (the sanitizer builds run every unit test), so
// a sanitizer build compares the first seeds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) // GCC
#define UNDER_SANITIZER 1
#elif defined(__has_feature) // Clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#ifdef UNDER_SANITIZER
constexpr std::uint32_t FAMILY_SEEDS_COMPARED = 2;
#else
constexpr std::uint32_t FAMILY_SEEDS_COMPARED = FAMILY_SCENES;
#endif

TEST(FamilyScenes, OptimisedStepMatchesTheReferenceBitForBit)
{
  for (std::uint32_t seed = 1; seed <= FAMILY_SEEDS_COMPARED; ++seed)
  {
    // With bursts (many units deciding alike) and with every unit alone;
    // each with the lines on (the decisions then keep the obstacle of each
    // ray, and each thread decides one range) and off (the threads take
    // blocks of decisions as they come free).
    for (const bool spread : {false, true})
    {
      SceneSpec spec = makeFamilyScene(seed, spread);
      spec.visualize = true;
      SCOPED_TRACE(spec.name);
      expectSameBits(spec, 3, 1);
    }
  }
}

// Obstacles on a fine lattice with units on lattice points: many rays hit two
// obstacles whose corners lie at exactly the same distance, where only the
// earlier one in the list may be taken (the visualisation shows which). The
// same scene without the visualisation (expectSameBits runs it too) runs the
// decision kernels, which keep only the nearest distance, over the same ties.
TEST(LatticeScene, EqualDistanceTiesGoToTheEarlierObstacle)
{
  SceneSpec spec;
  spec.name = "lattice";
  SceneConstants constants;
  constants.numberOfDirections = 16;
  constants.obstacleMaxDistance = 200.0f;
  constants.dangerTolerance = 0.9f;
  spec.aiData = makeAiData(constants);
  spec.visualize = true;
  std::string text;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      text += "obstacle " + std::to_string(500 + 10 * i) + " " + std::to_string(300 + 10 * j) + "\n";
  text += "interest 900 340\ninterest 200 340\n";
  for (int i = 0; i < 12; ++i)
    text += "units " + std::to_string(440 + 20 * i) + " " + std::to_string(250 + 15 * (i % 7)) + " 1\n";
  std::istringstream in(text);
  std::string error;
  ASSERT_TRUE(parseScene(in, "lattice", spec.scene, error)) << error;
  // 12 units are far below the work at which a frame splits: force it, so
  // that the 2-thread run does run on two threads.
  expectSameBits(spec, 20, 1, 1);

  RunOptions options = optionsFor(SteeringPath::OPTIMIZED, 2, 20, 1);
  options.minimumSplitWork = 1;
  RunSummary summary;
  runInFolder(spec, options, &summary);
  EXPECT_EQ(summary.mostChunks, 2u);
}

// An infinite obstacle range: every ray is nearer than the range, one that
// hits nothing counts at full danger and draws no line. The tolerance lets
// such directions through, so that the units still move.
TEST(InfiniteObstacleRange, OptimisedStepMatchesTheReferenceBitForBit)
{
  SceneSpec spec;
  spec.name = "infinite-range";
  SceneConstants constants;
  constants.obstacleMaxDistance = std::numeric_limits<float>::infinity();
  constants.dangerTolerance = 1.5f;
  spec.aiData = makeAiData(constants);
  spec.visualize = true;
  spec.scene = makeUniformScene(5, 200, 30, 10);
  expectSameBits(spec, 10, 2);
}

// Constants a hand-edited ai_data.xml can give ("nan" and "inf" read as
// numbers): every range test and comparison of the kernels must treat a NaN
// or an infinity as the reference's scalar comparisons do, at every level.
TEST(OddConstants, OptimisedStepMatchesTheReferenceBitForBit)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    const char* name;
    float dangerTolerance;
    float obstacleMaxDistance;
    float interestMaxDistance;
  };
  const Case cases[] = {
      {"nan-interest-range", 0.5f, 120.0f, nan},
      {"nan-obstacle-range", 0.5f, nan, 400.0f},
      {"nan-tolerance", nan, 120.0f, 400.0f},
      {"infinite-interest-range", 0.5f, 120.0f, inf},
      // Every ray is nearer than the range: one that hits nothing has danger
      // 1 and is masked, so units brake where nothing is hit.
      {"infinite-obstacle-range", 0.5f, inf, 400.0f},
      {"nan-everywhere", nan, nan, nan},
      {"interest-range-5", 0.5f, 120.0f, 5.0f}, // its falloff divides by zero
      {"zero-ranges", 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases)
  {
    SceneSpec spec;
    spec.name = c.name;
    SceneConstants constants;
    constants.numberOfDirections = 24;
    constants.dangerTolerance = c.dangerTolerance;
    constants.obstacleMaxDistance = c.obstacleMaxDistance;
    constants.interestMaxDistance = c.interestMaxDistance;
    spec.aiData = makeAiData(constants);
    spec.visualize = true;
    spec.scene = makeUniformScene(17, 150, 40, 12);
    expectSameBits(spec, 4, 1);
  }
}

// The neighbour behaviours, each on alone and all together, over scenes with
// stacked bursts (units at one point part by their ids), crowds and
// spread-out families: the batched step's grid and lane loops against the
// reference step's plain scan of every unit.
namespace
{
struct NeighbourSetting
{
  const char* name;
  float separationDistance;
  float neighbourDistance;
  float alignmentWeight;
  float cohesionWeight;
};
const NeighbourSetting NEIGHBOUR_SETTINGS[] = {
    {"separation", 20.0f, 0.0f, 0.0f, 0.0f},
    {"alignment", 0.0f, 60.0f, 0.6f, 0.0f},
    {"cohesion", 0.0f, 60.0f, 0.0f, 0.4f},
    {"all three", 25.0f, 80.0f, 0.5f, 0.3f},
    // Reaches beyond a grid's use, and odd values: the step then scans.
    {"infinite reach", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.5f, 0.3f},
    {"nan weights", 15.0f, 50.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f},
};

SceneSpec withNeighbours(SceneSpec spec, const ConstantSet& base, const NeighbourSetting& setting)
{
  ConstantSet constants = base;
  constants.separationDistance = setting.separationDistance;
  constants.neighbourDistance = setting.neighbourDistance;
  constants.alignmentWeight = setting.alignmentWeight;
  constants.cohesionWeight = setting.cohesionWeight;
  spec.constants = constants;
  spec.aiData = makeAiData(constants);
  spec.name += std::string(" with ") + setting.name;
  return spec;
}
} // namespace

// The reference step scans every unit for every decision: on the family's
// biggest scenes that is 25 million distances a frame, so fewer seeds and
// frames are compared here than without the neighbour behaviours.
#ifdef UNDER_SANITIZER
constexpr std::uint32_t NEIGHBOUR_FAMILY_SEEDS = 0;
const std::vector<std::string> NEIGHBOUR_TABLE_SCENES = {"vis"};
#else
constexpr std::uint32_t NEIGHBOUR_FAMILY_SEEDS = 2;
const std::vector<std::string> NEIGHBOUR_TABLE_SCENES = {"crowd", "dense", "sparse", "vis"};
#endif

TEST(NeighbourBehaviors, OptimisedStepMatchesTheReferenceBitForBit)
{
  for (const NeighbourSetting& setting : NEIGHBOUR_SETTINGS)
  {
    // Every unit within reach of every other: the step scans too, and each
    // decision sorts every other unit (only the smaller scenes, then).
    const bool everyUnitNear = !std::isfinite(setting.separationDistance);
    for (const std::string& name : NEIGHBOUR_TABLE_SCENES)
    {
      if (everyUnitNear && name != "vis")
        continue;
      SceneSpec spec;
      ASSERT_TRUE(findScene(name, spec));
      expectSameBits(withNeighbours(spec, spec.constants, setting), 3, 1);
    }
    for (std::uint32_t seed = 1; seed <= NEIGHBOUR_FAMILY_SEEDS && !everyUnitNear; ++seed)
    {
      for (const bool spread : {false, true})
      {
        SceneSpec spec = makeFamilyScene(seed, spread);
        spec.visualize = true;
        expectSameBits(withNeighbours(spec, spec.constants, setting), 2, 1);
      }
    }
    // Small bursts stacked on one point, over enough frames to part.
    SceneSpec bursts;
    bursts.name = "bursts";
    std::istringstream in("interest 900 350\nobstacle 600 330\nunits 300 350 5\nunits 320 360 5\n"
                          "units 300 350 5\nunits 700 200 40\n");
    std::string error;
    ASSERT_TRUE(parseScene(in, "bursts", bursts.scene, error)) << error;
    bursts.visualize = true;
    expectSameBits(withNeighbours(bursts, SceneConstants(), setting), 60, 5, 1);
  }
}

// Map memory and sub-slot steering, each on alone and both together (and with
// the neighbour behaviours), on the table scenes and the families: the
// kernel's map blend and the shared refinement against the reference.
namespace
{
struct SteadySetting
{
  const char* name;
  float memory;
  std::int32_t subslot;
  bool neighbours;
};
const SteadySetting STEADY_SETTINGS[] = {
    {"memory", 0.6f, 0, false},
    {"sub-slot", 0.0f, 1, false},
    {"memory and sub-slot", 0.85f, 1, false},
    {"whole memory, sub-slot out of range", 7.0f, 5, false},
    {"memory, sub-slot and neighbours", 0.5f, 1, true},
};
// Under the sanitizers, the smaller table scenes and one seed of each family.
#ifdef UNDER_SANITIZER
constexpr std::uint32_t STEADY_FAMILY_SEEDS = 1;
const std::vector<std::string> STEADY_TABLE_SCENES = {"sparse", "vis"};
#else
constexpr std::uint32_t STEADY_FAMILY_SEEDS = 16;
const std::vector<std::string> STEADY_TABLE_SCENES = {"crowd", "dense", "sparse", "vis"};
#endif

SceneSpec withSteady(SceneSpec spec, const SteadySetting& setting)
{
  ConstantSet constants = spec.constants;
  constants.mapMemory = setting.memory;
  constants.subslotSteering = setting.subslot;
  if (setting.neighbours)
  {
    constants.separationDistance = 20.0f;
    constants.neighbourDistance = 50.0f;
    constants.alignmentWeight = 0.4f;
    constants.cohesionWeight = 0.2f;
  }
  spec.constants = constants;
  spec.aiData = makeAiData(constants);
  spec.name += std::string(" with ") + setting.name;
  return spec;
}
} // namespace

TEST(SteadyChoices, OptimisedStepMatchesTheReferenceBitForBit)
{
  for (const SteadySetting& setting : STEADY_SETTINGS)
  {
    for (const std::string& name : STEADY_TABLE_SCENES)
    {
      if (setting.neighbours && name != "vis")
        continue;
      SceneSpec spec;
      ASSERT_TRUE(findScene(name, spec));
      expectSameBits(withSteady(spec, setting), 8, 4);
    }
    // The families with the settings in range (the others only change
    // the constants the table scenes already cover).
    if (setting.neighbours || setting.memory > 1.0f)
      continue;
    for (std::uint32_t seed = 1; seed <= STEADY_FAMILY_SEEDS; ++seed)
      for (const bool spread : {false, true})
      {
        SceneSpec spec = makeFamilyScene(seed, spread);
        spec.visualize = seed == 1;
        expectSameBitsAsRun(withSteady(spec, setting), 4, 2, MIN_WORK_TO_SPLIT);
      }
  }
}

// 300 units looking in 1024 directions make over 600,000 debug lines a frame;
// the visualisation keeps the first MAX_VISUALIZATION_LINES of them, in the
// same order on both steps, and the motion does not change.
TEST(HugeVisualisation, KeepsTheFirstLinesOfAFrameOnBothSteps)
{
  SceneSpec spec;
  spec.name = "many-directions";
  SceneConstants constants;
  constants.numberOfDirections = 1024;
  spec.aiData = makeAiData(constants);
  spec.visualize = true;
  spec.scene = makeUniformScene(11, 300, 20, 10);
  expectSameBits(spec, 2, 1);

  TempDir dir;
  std::string error;
  ASSERT_TRUE(prepareRunFolder(dir.path().string(), spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error));
  ScopedChdir inside(dir.path());
  RunOptions options;
  options.visualize = true;
  SceneRunner runner(spec.scene, options);
  ASSERT_TRUE(runner.start(error)) << error;
  runner.runFrame(1);
  EXPECT_EQ(runner.getLinesLastFrame(), MAX_VISUALIZATION_LINES);
}
