#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "world/Metrics.h"

namespace
{
// A vertical wall of 13 obstacles (x 450..482, y 150..566) between a unit
// (by default at (300, 350)) and a point of interest at (600, 330), 300 px
// from there.
std::string wallScene(const std::string& unit = "units 300 350 1\n")
{
  std::string text = "interest 600 330\n";
  for (int y = 150; y <= 534; y += 32)
    text += "obstacle 450 " + std::to_string(y) + "\n";
  return text + unit;
}

SceneConstants constants(float tolerance, float obstacleRange, float interestRange = 400.0f)
{
  SceneConstants c;
  c.dangerTolerance = tolerance;
  c.obstacleMaxDistance = obstacleRange;
  c.interestMaxDistance = interestRange;
  return c;
}

struct Outcome
{
  RunMetrics metrics;
  std::string csv; // every frame's rows, when asked for
};

Outcome run(const std::string& sceneText, const SceneConstants& c, std::int64_t frames, bool withCsv = false)
{
  Outcome result;
  Scene scene;
  std::string error;
  std::istringstream in(sceneText);
  EXPECT_TRUE(parseScene(in, "test.scene", scene, error)) << error;
  TempDir dir;
  EXPECT_TRUE(prepareRunFolder(dir.path().string(), makeAiData(c), std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets",
                               error))
      << error;
  ScopedChdir inside(dir.path());
  RunOptions options;
  options.frames = frames;
  EXPECT_TRUE(runSceneMetrics(scene, options, result.metrics, error)) << error;
  if (withCsv)
  {
    options.every = 1;
    EXPECT_TRUE(runSceneToCsv(scene, options, result.csv, error)) << error;
  }
  return result;
}

// Positions of the one unit of a CSV, frame by frame.
std::vector<Vector2D> path(const std::string& csv)
{
  std::vector<Vector2D> points;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
  {
    float x = 0.0f, y = 0.0f;
    long long frame = 0;
    unsigned int id = 0;
    if (std::sscanf(line.c_str(), "%lld,%u,%f,%f", &frame, &id, &x, &y) == 4)
      points.emplace_back(x, y);
  }
  return points;
}
} // namespace

TEST(Metrics, UnitsInsideObstaclesAreCountedPerFrameAndPerUnit)
{
  // Two units start inside an obstacle's rectangle (one on its edge) with
  // nothing of interest, so they brake and stay: every frame counts. A third
  // unit outside it never does. One of the two is erased at frame 11 and
  // still counts as a unit that was inside.
  const Outcome still = run("obstacle 100 100\n"
                        "units 110 110 1\n"
                        "units 132 132 1\n"
                        "units 300 300 1\n"
                        "at 11 erase 110 110 UNITS\n",
                        constants(0.3f, 160.0f), 40);
  EXPECT_EQ(still.metrics.insideUnitFrames, 40 + 10);
  EXPECT_EQ(still.metrics.unitsInside, 2);
  EXPECT_EQ(still.metrics.units, 2u);
  EXPECT_EQ(still.metrics.frames, 40);
  EXPECT_EQ(still.metrics.arrived, 0);
  EXPECT_EQ(still.metrics.medianArrivalFrame, -1);
  EXPECT_EQ(still.metrics.meanSpeed, 0.0);

  // A unit driven through an obstacle on its way to a point of interest: a
  // tolerance of 1 masks no direction, so nothing turns it aside.
  const Outcome through = run("interest 600 334\nobstacle 450 334\nunits 300 350 1\n", constants(1.0f, 160.0f), 200);
  EXPECT_GT(through.metrics.insideUnitFrames, 0);
  EXPECT_EQ(through.metrics.unitsInside, 1);
  EXPECT_EQ(through.metrics.arrived, 1);
}

TEST(Metrics, ArrivalIsTheFirstFrameWithinTheRadiusAndTheMedianIsAFrame)
{
  // The point of interest's centre is (616, 316). Units placed on it arrive in
  // the frame they appear; one placed just outside the radius and one far
  // off arrive later or never within the run.
  struct Case
  {
    const char* name;
    std::string scene;
    std::int64_t arrived;
    std::int64_t median;
  };
  const Case cases[] = {
      {"one unit", "interest 600 300\nat 5 units 616 316 1\n", 1, 5},
      {"odd count", "interest 600 300\nat 5 units 616 316 1\nat 9 units 616 316 1\nat 20 units 616 316 1\n", 3, 9},
      {"even count: the lower middle", "interest 600 300\nat 5 units 616 316 1\nat 9 units 616 316 1\n", 2, 5},
      {"no interest in range", "interest 600 300\nunits 100 100 3\n", 0, -1},
  };
  for (const Case& c : cases)
  {
    const Outcome r = run(c.scene, constants(0.3f, 160.0f, 400.0f), 30);
    EXPECT_EQ(r.metrics.arrived, c.arrived) << c.name;
    EXPECT_EQ(r.metrics.medianArrivalFrame, c.median) << c.name;
  }

  // A unit that steers to the point arrives in the first frame its position
  // is within the radius of the centre.
  const Outcome steered = run("interest 600 300\nunits 400 316 1\n", constants(0.3f, 160.0f), 120, true);
  const std::vector<Vector2D> points = path(steered.csv);
  std::int64_t first = -1;
  for (std::size_t i = 0; i < points.size() && first < 0; ++i)
    if ((points[i] - Vector2D(616.0f, 316.0f)).length() <= ARRIVAL_RADIUS)
      first = static_cast<std::int64_t>(i) + 1;
  ASSERT_GT(first, 1);
  EXPECT_EQ(steered.metrics.arrived, 1);
  EXPECT_EQ(steered.metrics.medianArrivalFrame, first);
  EXPECT_GT(steered.metrics.meanSpeed, 50.0);
}

TEST(Metrics, UnitsThatMakeNoProgressToTheirPointOfInterestAreStuck)
{
  // With a low tolerance and a long obstacle range the wall stops the unit
  // in front of it. With 200 px it stays put; with 300 px it paces up and
  // down along the wall: a long path, no progress.
  const Outcome trapped = run(wallScene(), constants(0.1f, 200.0f), 600);
  EXPECT_EQ(trapped.metrics.stuck, 1);
  EXPECT_EQ(trapped.metrics.arrived, 0);
  EXPECT_EQ(trapped.metrics.insideUnitFrames, 0);

  const Outcome pacing = run(wallScene(), constants(0.1f, 300.0f), 900, true);
  EXPECT_EQ(pacing.metrics.stuck, 1);
  EXPECT_EQ(pacing.metrics.arrived, 0);
  const std::vector<Vector2D> points = path(pacing.csv);
  ASSERT_EQ(points.size(), 900u);
  float travelled = 0.0f, lowest = 1e9f, highest = -1e9f;
  for (std::size_t i = points.size() - STUCK_FRAMES; i < points.size(); ++i)
  {
    travelled += (points[i] - points[i - 1]).length();
    lowest = std::min(lowest, points[i].y);
    highest = std::max(highest, points[i].y);
  }
  EXPECT_GT(travelled, 300.0f) << "the unit should pace, not stand";
  EXPECT_GT(highest - lowest, 60.0f) << "the unit should pace along the wall";

  // Not stuck: the same wall for a run shorter than the window (not judged),
  // a tuning that lets the unit through to the point (it arrives), a point
  // beyond INTEREST_MAX_DISTANCE (nothing to reach), and a unit still on its
  // way to a far point.
  struct Case
  {
    const char* name;
    std::string scene;
    SceneConstants constants;
    std::int64_t frames;
    std::int64_t arrived;
  };
  const Case cases[] = {
      {"younger than the window", wallScene(), constants(0.1f, 200.0f), STUCK_FRAMES, 0},
      {"arrives", wallScene(), constants(0.5f, 120.0f), 600, 1},
      {"out of range", wallScene(), constants(0.1f, 200.0f, 200.0f), 600, 0},
      {"on its way", "interest 1150 350\nunits 0 366 1\n", constants(0.3f, 160.0f, 1200.0f), STUCK_FRAMES + 1, 0},
  };
  for (const Case& c : cases)
  {
    const Outcome r = run(c.scene, c.constants, c.frames);
    EXPECT_EQ(r.metrics.stuck, 0) << c.name;
    EXPECT_EQ(r.metrics.arrived, c.arrived) << c.name;
  }
}

// The window is 300 frames (5 s), as the README promises. A unit placed
// right in front of the wall, where no open direction leads towards the
// point, never moves; placed at frame 1, it is first seen after frame 1, so it is judged,
// and stuck, after frame 301 and not after frame 300. Frames written out
// rather than from STUCK_FRAMES, so that a changed window fails here.
TEST(Metrics, StuckIsJudgedFromTheFrameTheWindowIsFull)
{
  const std::string scene = wallScene("units 430 346 1\n");
  EXPECT_EQ(run(scene, constants(0.1f, 200.0f), 300).metrics.stuck, 0);
  EXPECT_EQ(run(scene, constants(0.1f, 200.0f), 301).metrics.stuck, 1);
}

namespace
{
// The last frame's positions of a CSV of every frame.
std::vector<Vector2D> lastPositions(const std::string& csv)
{
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<long, Vector2D>> rows;
  long lastFrame = -1;
  while (std::getline(in, line))
  {
    long frame = 0;
    unsigned int id = 0;
    float x = 0, y = 0;
    if (std::sscanf(line.c_str(), "%ld,%u,%f,%f", &frame, &id, &x, &y) != 4)
      continue;
    if (frame != lastFrame)
    {
      rows.clear();
      lastFrame = frame;
    }
    rows.emplace_back(frame, Vector2D(x, y));
  }
  std::vector<Vector2D> positions;
  for (const auto& row : rows)
    positions.push_back(row.second);
  return positions;
}
} // namespace

// A burst of five placed on one point moves as one arrow without
// separation; with SEPARATION_DISTANCE 20 it parts within 5 s, even with
// nothing to steer to, and overlaps far less.
TEST(Metrics, ABurstPartsWithSeparationAndOverlapsFarLess)
{
  for (const char* scene : {"units 300 350 5\n", "interest 900 350\nunits 300 350 5\n"})
  {
    SCOPED_TRACE(scene);
    SceneConstants stacked = constants(0.5f, 120.0f);
    SceneConstants parting = stacked;
    parting.separationDistance = 20.0f;
    const Outcome off = run(scene, stacked, 300, true);
    const Outcome on = run(scene, parting, 300, true);
    // Off, all ten pairs overlap on every frame.
    EXPECT_DOUBLE_EQ(off.metrics.overlaps, 10.0);
    EXPECT_LT(on.metrics.overlaps, off.metrics.overlaps / 3.0);
    const std::vector<Vector2D> atEnd = lastPositions(on.csv);
    ASSERT_EQ(atEnd.size(), 5u);
    for (std::size_t i = 0; i < atEnd.size(); ++i)
      for (std::size_t j = i + 1; j < atEnd.size(); ++j)
        EXPECT_FALSE(atEnd[i] == atEnd[j]) << "units " << i << " and " << j << " share a position";
  }
}

// jitter is the mean turn per frame of the moving units: a unit that goes
// straight to its point has next to none, one that is turned each frame has
// some, and a unit at rest counts no turn at all.
TEST(Metrics, JitterIsTheMeanTurnPerFrameOfMovingUnits)
{
  const Outcome straight = run("interest 900 350\nunits 300 350 1\n", constants(0.5f, 120.0f), 120);
  EXPECT_LT(straight.metrics.jitter, 1e-3);
  const Outcome resting = run("units 300 350 3\n", constants(0.5f, 120.0f), 60);
  EXPECT_EQ(resting.metrics.jitter, 0.0);
  EXPECT_DOUBLE_EQ(resting.metrics.overlaps, 3.0);
  // Around a wall the unit turns: more than going straight.
  const Outcome around = run(wallScene(), constants(0.5f, 120.0f), 400);
  EXPECT_GT(around.metrics.jitter, straight.metrics.jitter);
}
