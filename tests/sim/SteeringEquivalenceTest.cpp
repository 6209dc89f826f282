#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "SimSupport.h"

namespace
{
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

void expectSameBits(const SceneSpec& spec, std::int64_t frames, std::int64_t every)
{
  std::uint64_t referenceLines = 0;
  const std::string reference =
      renumberUnits(runInFolder(spec, optionsFor(SteeringPath::REFERENCE, 1, frames, every), &referenceLines));
  ASSERT_EQ(reference.rfind("frame,id,x,y,facing,vx,vy\n", 0), 0u) << reference.substr(0, 200);
  if (spec.visualize)
  {
    EXPECT_NE(referenceLines, SceneRunner(Scene(), RunOptions()).getLineDigest()) << "no line was recorded";
  }
  for (unsigned int threads : {1u, 2u})
  {
    std::uint64_t optimisedLines = 0;
    const std::string optimised =
        renumberUnits(runInFolder(spec, optionsFor(SteeringPath::OPTIMIZED, threads, frames, every), &optimisedLines));
    EXPECT_EQ(optimisedLines, referenceLines) << spec.name << ": visualisation lines differ with " << threads
                                              << " thread(s)";
    EXPECT_TRUE(optimised == reference) << spec.name << " with " << threads
                                        << " thread(s) differs at " << firstDifference(reference, optimised);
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

// Obstacles on a fine lattice with units on lattice points: many rays hit two
// obstacles whose corners lie at exactly the same distance, where only the
// earlier one in the list may be taken (the visualisation shows which).
TEST(LatticeScene, EqualDistanceTiesGoToTheEarlierObstacle)
{
  SceneSpec spec;
  spec.name = "lattice";
  SceneConstants constants;
  constants.directions = 16;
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
  expectSameBits(spec, 20, 1);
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

// 300 units looking in 1024 directions make over 600,000 debug lines a frame;
// the visualisation keeps the first MAX_VISUALIZATION_LINES of them, in the
// same order on both steps, and the motion does not change.
TEST(HugeVisualisation, KeepsTheFirstLinesOfAFrameOnBothSteps)
{
  SceneSpec spec;
  spec.name = "many-directions";
  SceneConstants constants;
  constants.directions = 1024;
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
