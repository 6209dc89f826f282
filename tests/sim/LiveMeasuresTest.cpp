#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "hud/LiveMeasures.h"
#include "world/Metrics.h"

namespace
{
// A wall of 13 obstacles between a group and a point of interest 300 px
// away, with a low tolerance and a long obstacle range (the group stops in
// front of the wall: stuck), units on the open side that arrive, two spawned
// inside an obstacle, a burst late: every measure has something to count.
std::string sceneText()
{
  std::string text = "interest 600 330\n";
  for (int y = 150; y <= 534; y += 32)
    text += "obstacle 450 " + std::to_string(y) + "\n";
  return text + "units 300 350 3\nunits 800 330 2\nunits 460 200 2\nat 40 units 700 500 2\n";
}
} // namespace

// After F steps the panel's measures are what --metrics reports for a run
// of F frames: arrived and stuck as counted, inside now as the frame's share
// of the inside unit-frames; the marked units are the counted ones.
TEST(LiveMeasures, EqualTheRunnersMetricsFrameByFrame)
{
  Scene scene;
  std::string error;
  std::istringstream in(sceneText());
  ASSERT_TRUE(parseScene(in, "live.scene", scene, error)) << error;
  TempDir dir;
  SceneConstants constants;
  constants.dangerTolerance = 0.1f;
  constants.obstacleMaxDistance = 200.0f;
  ASSERT_TRUE(prepareRunFolder(dir.path().string(), makeAiData(constants),
                               std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
      << error;
  ScopedChdir inside(dir.path());

  const std::int64_t last = 420;
  const std::vector<std::int64_t> checked = {1, 2, 39, 40, 41, 150, 299, 300, 301, 302, 360, last};
  auto metricsAfter = [&](std::int64_t frames) {
    RunOptions options;
    options.frames = frames;
    RunMetrics metrics;
    EXPECT_TRUE(runSceneMetrics(scene, options, metrics, error)) << error;
    return metrics;
  };

  // The runner's figures first: one game at a time lives in a process.
  std::map<std::int64_t, RunMetrics> expected;
  for (std::int64_t frame : checked)
  {
    expected[frame] = metricsAfter(frame);
    if (frame > 1 && expected.count(frame - 1) == 0)
      expected[frame - 1] = metricsAfter(frame - 1);
  }

  RunOptions options;
  options.frames = last;
  SceneRunner runner(scene, options);
  ASSERT_TRUE(runner.start(error)) << error;
  LiveMeasures live;
  live.restart();
  for (std::int64_t frame = 1; frame <= last; ++frame)
  {
    const double ms = runner.runFrame(frame);
    live.observeStep(*runner.getWorld(), ms, true);
    live.endFrame(static_cast<double>(frame) / 60.0, 16.7);
    if (std::find(checked.begin(), checked.end(), frame) == checked.end())
      continue;
    const RunMetrics& now = expected[frame];
    const std::int64_t before = frame > 1 ? expected[frame - 1].insideUnitFrames : 0;
    EXPECT_EQ(live.getSteps(), frame);
    EXPECT_EQ(live.getArrived(), now.arrived) << "frame " << frame;
    EXPECT_EQ(live.getStuckNow(), now.stuck) << "frame " << frame;
    EXPECT_EQ(live.getInsideNow(), now.insideUnitFrames - before) << "frame " << frame;
    EXPECT_EQ(live.getOverlaps(), now.overlaps) << "frame " << frame;
    EXPECT_EQ(live.getJitter(), now.jitter) << "frame " << frame;
    EXPECT_EQ(static_cast<std::int64_t>(live.getStuckUnits().size()), live.getStuckNow());
    EXPECT_EQ(static_cast<std::int64_t>(live.getInsideUnits().size()), live.getInsideNow());
    if (frame == last)
    {
      EXPECT_GT(now.arrived, 0);
      EXPECT_GT(now.stuck, 0);
      EXPECT_GT(live.getInsideNow(), 0);
    }
  }
  runner.finish();
  // Ten seconds of the frame clock at 60 samples a second, and no more.
  EXPECT_LE(live.getHistory().size(), 601u);
  EXPECT_GE(live.getHistory().front().time, static_cast<double>(last) / 60.0 - LiveMeasures::HISTORY_SECONDS);
}
