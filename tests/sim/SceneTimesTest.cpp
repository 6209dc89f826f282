// The recorded time of a scene's frames, from its time steps, as the viewer
// shows it and steps by seconds.
#include <gtest/gtest.h>

#include "SimSupport.h"

#include <sstream>
#include <string>

#include "sim/SceneTimes.h"

TEST(SceneTimes, StepsHoldFromTheirFrameAndTheLastOfAFrameCounts)
{
  // Out of frame order in the file, two steps in frame 3, one in frame 1
  // replacing the initial step.
  const SceneTimes times = timesOf("at 6 dt 1\nat 3 dt 0.5\nunits 10 10 1\nat 3 dt 0.25\n", 0.125f);
  const struct
  {
    std::int64_t frame;
    double dt;
    double time;
  } cases[] = {{0, 0.125, 0.0}, {1, 0.125, 0.125}, {2, 0.125, 0.25}, {3, 0.25, 0.5},
               {5, 0.25, 1.0},  {6, 1.0, 2.0},     {7, 1.0, 3.0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.frame);
    if (c.frame > 0)
    {
      EXPECT_EQ(times.dt(c.frame), c.dt);
    }
    EXPECT_EQ(times.time(c.frame), c.time);
  }
  EXPECT_EQ(timesOf("dt 0.5\n", 0.125f).time(4), 2.0);
}

TEST(SceneTimes, SecondsAwayCoverAtLeastThatMuchTimeWithinTheRun)
{
  const SceneTimes times = timesOf("at 3 dt 0.25\nat 6 dt 1\n", 0.125f);
  const struct
  {
    std::int64_t from;
    double seconds;
    std::int64_t last;
    std::int64_t want;
  } cases[] = {
      {5, 1.0, 100, 6},  // one step of a second
      {1, 1.0, 100, 6},  // 0.125 + 0.25 x 3 = 0.875, then frame 6's second
      {7, -1.0, 100, 6}, // back over frame 7's own step
      {3, -1.0, 100, 0}, // the start comes first
      {5, 1.0, 5, 5},    // so does the end
      {4, 0.0, 100, 4},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.seconds));
    EXPECT_EQ(times.frameSecondsAway(c.from, c.seconds, c.last), c.want);
  }
}
