// The replay viewer's playback clock (keys, speed, wall time into frames) and
// its timeline's pixels.
#include <gtest/gtest.h>

#include "SimSupport.h"

#include <sstream>
#include <string>
#include <vector>

#include "sim/PlaybackClock.h"

namespace
{

// Each row of the clock's table is a list of Op values with an amount, which apply turns into
// calls on a PlaybackClock made for that row; frame, play state and speed text are compared after
// the last move. Moves within a row must keep their order, since owed time, speed and pausing
// carry from one to the next, while rows share no clock and can be added or reordered freely. The
// Timeline tests need no such history: they map pixels to frames and back, then check which
// presses the bar takes.
enum class Op
{
  TOGGLE,  // Space or P
  STEP,    // '.' (+1) or ',' (-1)
  SECONDS, // Right (+1) or Left (-1)
  SEEK,    // Home, End, the timeline
  SLOWER,  // '['
  FASTER,  // ']'
  ADVANCE, // wall seconds passed
  HELD     // wall seconds passed during a drag on the timeline
};

struct Move
{
  Op op;
  // The unit depends on op: a signed count of frames for STEP, a frame number for SEEK, seconds
  // for SECONDS, ADVANCE and HELD. TOGGLE, SLOWER and FASTER ignore it, so their rows leave it
  // out.
  double value = 0.0;
};

void apply(PlaybackClock& clock, const Move& move)
{
  switch (move.op)
  {
  case Op::TOGGLE:
    clock.togglePlay();
    break;
  case Op::STEP:
    clock.stepFrame(static_cast<int>(move.value));
    break;
  case Op::SECONDS:
    clock.stepSeconds(move.value);
    break;
  case Op::SEEK:
    clock.seek(static_cast<std::int64_t>(move.value));
    break;
  case Op::SLOWER:
    clock.slower();
    break;
  case Op::FASTER:
    clock.faster();
    break;
  case Op::ADVANCE:
  case Op::HELD:
  {
    // Read before advance, which may change it. The result must tell of a new frame, not of a
    // change in play state: a tick of 0.0 at the last frame pauses the clock yet has to return
    // false.
    const std::int64_t before = clock.frame();
    const bool moved = clock.advance(move.value, move.op == Op::HELD);
    EXPECT_EQ(moved, clock.frame() != before);
    break;
  }
  }
}
} // namespace

TEST(PlaybackClock, KeysAndWallTimeMoveTheFrameWithinTheRun)
{
  // A quarter of a second a frame: the sums below are exact.
  const SceneTimes even = timesOf("", 0.25f);
  // Frames 1-2 a quarter, 3-5 half a second, 6 on a second.
  const SceneTimes varying = timesOf("at 3 dt 0.5\nat 6 dt 1\n", 0.25f);
  struct Case
  {
    const char* what;
    // Points at one of the two tables above, which must outlive the rows.
    const SceneTimes* times;
    // The last frame's number, not a count: 10 means frames 0 to 10, and 0 leaves frame 0 alone.
    std::int64_t last;
    std::vector<Move> moves;
    std::int64_t frame;
    bool playing;
    const char* speed;
  };
  // Sums to check a row by: 0.2 + 0.1 passes one step of 0.25, but after a seek or a pause only
  // the 0.1 counts. At x8, 0.5 seconds become 4, which is 16 frames. On the varying run a second
  // from frame 0 is 0.25 + 0.25 + 0.5, so frame 3; from frame 2, 0.5 reaches frame 3 and the 0.4
  // left falls short of the next half second.
  const Case cases[] = {
      {"starts at frame 0, playing, at x1", &even, 10, {}, 0, true, "x1"},
      {"less than a step shows no new frame", &even, 10, {{Op::ADVANCE, 0.2}}, 0, true, "x1"},
      {"a whole step shows the next", &even, 10, {{Op::ADVANCE, 0.25}}, 1, true, "x1"},
      {"what is left is owed to the next tick", &even, 10, {{Op::ADVANCE, 0.2}, {Op::ADVANCE, 0.1}}, 1, true, "x1"},
      {"a second is four frames", &even, 10, {{Op::ADVANCE, 1.0}}, 4, true, "x1"},
      {"a seek clears what was owed", &even, 10, {{Op::ADVANCE, 0.2}, {Op::SEEK, 5}, {Op::ADVANCE, 0.1}}, 5, true,
       "x1"},
      {"pausing clears what was owed", &even, 10,
       {{Op::ADVANCE, 0.2}, {Op::TOGGLE}, {Op::TOGGLE}, {Op::ADVANCE, 0.1}}, 0, true, "x1"},
      {"paused, time moves nothing", &even, 10, {{Op::TOGGLE}, {Op::ADVANCE, 5.0}}, 0, false, "x1"},
      {"a drag holds playback", &even, 10, {{Op::HELD, 5.0}}, 0, true, "x1"},
      {"x8 goes eight times as far", &even, 100,
       {{Op::FASTER}, {Op::FASTER}, {Op::FASTER}, {Op::ADVANCE, 0.5}}, 16, true, "x8"},
      {"x1/4 a quarter as far", &even, 10, {{Op::SLOWER}, {Op::SLOWER}, {Op::ADVANCE, 1.0}}, 1, true, "x1/4"},
      {"the speed stops at x8", &even, 10, {{Op::FASTER}, {Op::FASTER}, {Op::FASTER}, {Op::FASTER}, {Op::FASTER}}, 0,
       true, "x8"},
      {"the speed stops at x1/4", &even, 10, {{Op::SLOWER}, {Op::SLOWER}, {Op::SLOWER}, {Op::SLOWER}}, 0, true,
       "x1/4"},
      {"back down from the top", &even, 10, {{Op::FASTER}, {Op::FASTER}, {Op::FASTER}, {Op::FASTER}, {Op::SLOWER}}, 0,
       true, "x4"},
      {"playing stops at the last frame", &even, 10, {{Op::ADVANCE, 100.0}}, 10, false, "x1"},
      {"playing reaches the last frame exactly and stops", &even, 10, {{Op::ADVANCE, 2.5}}, 10, false, "x1"},
      {"the tick at the last frame pauses", &even, 10, {{Op::SEEK, 10}, {Op::ADVANCE, 0.0}}, 10, false, "x1"},
      {"play at the last frame starts from the first", &even, 10, {{Op::ADVANCE, 100.0}, {Op::TOGGLE}}, 0, true, "x1"},
      {"play elsewhere goes on from there", &even, 10, {{Op::SEEK, 4}, {Op::TOGGLE}, {Op::TOGGLE}}, 4, true, "x1"},
      {"a frame forward pauses", &even, 10, {{Op::STEP, 1}}, 1, false, "x1"},
      {"a frame back at the first stays there", &even, 10, {{Op::STEP, -1}}, 0, false, "x1"},
      {"a frame forward at the last stays there", &even, 10, {{Op::SEEK, 10}, {Op::STEP, 1}}, 10, false, "x1"},
      {"three forward, one back", &even, 10, {{Op::STEP, 1}, {Op::STEP, 1}, {Op::STEP, 1}, {Op::STEP, -1}}, 2, false,
       "x1"},
      {"seeks are clamped below", &even, 10, {{Op::SEEK, -5}}, 0, true, "x1"},
      {"seeks are clamped above", &even, 10, {{Op::SEEK, 99}}, 10, true, "x1"},
      {"a second forward over changing steps", &varying, 100, {{Op::SECONDS, 1.0}}, 3, true, "x1"},
      {"a second back over a step of a second", &varying, 100, {{Op::SEEK, 7}, {Op::SECONDS, -1.0}}, 6, true, "x1"},
      {"a second back from the start", &varying, 100, {{Op::TOGGLE}, {Op::SECONDS, -1.0}}, 0, false, "x1"},
      {"a second forward from the end", &varying, 100, {{Op::SEEK, 100}, {Op::SECONDS, 1.0}}, 100, true, "x1"},
      {"playing follows the recorded steps", &varying, 100, {{Op::SEEK, 2}, {Op::ADVANCE, 0.5}, {Op::ADVANCE, 0.4}}, 3,
       true, "x1"},
      {"a run of no frames pauses at once", &even, 0, {{Op::ADVANCE, 1.0}}, 0, false, "x1"},
      {"and plays again from frame 0", &even, 0, {{Op::ADVANCE, 1.0}, {Op::TOGGLE}}, 0, true, "x1"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    PlaybackClock clock(*c.times, c.last);
    for (const Move& move : c.moves)
      apply(clock, move);
    // These checks don't stop the test, so one run reports all three values of a failing row and
    // goes on to the next.
    EXPECT_EQ(clock.frame(), c.frame);
    EXPECT_EQ(clock.isPlaying(), c.playing);
    EXPECT_EQ(clock.speedText(), c.speed);
  }
}

TEST(PlaybackClock, SpeedTextAndFactorAtEverySpeed)
{
  const SceneTimes times = timesOf("", 0.25f);
  PlaybackClock clock(times, 10);
  // From x1 two steps down give x1/2, then x1/4, the first row below.
  for (int i = 0; i < 2; ++i)
    clock.slower();
  const struct
  {
    const char* text;
    double speed;
  } speeds[] = {{"x1/4", 0.25}, {"x1/2", 0.5}, {"x1", 1.0}, {"x2", 2.0}, {"x4", 4.0}, {"x8", 8.0}};
  // The rows must stay in rising order without gaps, because each pass ends by going one speed up.
  for (const auto& speed : speeds)
  {
    EXPECT_EQ(clock.speedText(), speed.text);
    // Exact comparison works because these speeds are powers of two, which a double holds without
    // rounding.
    EXPECT_EQ(clock.speed(), speed.speed);
    clock.faster();
  }
}

TEST(Timeline, PixelsAndFramesMapBothWaysWithTheEndsClamped)
{
  const Timeline bar(600);
  const float left = Timeline::LEFT;
  const float right = Timeline::RIGHT;
  const struct
  {
    float x;
    std::int64_t frame;
  } clicks[] = {
      {left, 0},
      {right, 600},
      {(left + right) / 2.0f, 300},
      {left + 1.0f, 1},  // 600 frames over 740 pixels: 0.81 rounds up
      {left + 0.5f, 0},  // 0.41 rounds down
      {left - Timeline::GRAB_MARGIN, 0},    // the grab margin's ends
      {right + Timeline::GRAB_MARGIN, 600},
      {-100.0f, 0},
      {5000.0f, 600},
  };
  for (const auto& click : clicks)
  {
    SCOPED_TRACE(click.x);
    EXPECT_EQ(bar.frameAt(click.x), click.frame);
  }
  // The ends must match exactly, with no tolerance for rounding.
  EXPECT_EQ(bar.xOf(0), left);
  EXPECT_EQ(bar.xOf(600), right);
  EXPECT_EQ(bar.xOf(300), (left + right) / 2.0f);
  // A click on any frame's place gives that frame back, on a run shorter and
  // on one longer than the bar has pixels.
  for (const std::int64_t last : {std::int64_t(37), std::int64_t(600)})
  {
    const Timeline timeline(last);
    // The loop includes last itself. With 600 frames neighbours stand about 1.23 pixels apart (740
    // / 600), with 37 they stand 20 apart, so a small rounding error in xOf must not tip frameAt
    // to a neighbour. The first wrong frame ends the test.
    for (std::int64_t f = 0; f <= last; ++f)
      ASSERT_EQ(timeline.frameAt(timeline.xOf(f)), f) << "of " << last;
  }
  // A run of no frames: everything is frame 0, at the left end.
  const Timeline empty(0);
  // A frame's share of the run would be 0 / 0 here, so the ends need an answer of their own, even
  // for a click at the far right.
  EXPECT_EQ(empty.xOf(0), left);
  EXPECT_EQ(empty.frameAt(right), 0);
}

TEST(Timeline, APressTakesTheBarWithinItsMargin)
{
  const Timeline bar(600);
  const float m = Timeline::GRAB_MARGIN;
  const float middleY = (Timeline::TOP + Timeline::BOTTOM) / 2.0f;
  const float middleX = (Timeline::LEFT + Timeline::RIGHT) / 2.0f;
  // The margin's edge still counts, and two opposite corners show that it applies in x and y at
  // once. Each refused press is half a pixel past one side with its other coordinate in the
  // middle, so a failure points to that side.
  const struct
  {
    float x;
    float y;
    bool grabs;
  } presses[] = {
      {middleX, middleY, true},
      {Timeline::LEFT - m, Timeline::TOP - m, true},
      {Timeline::RIGHT + m, Timeline::BOTTOM + m, true},
      {Timeline::LEFT - m - 0.5f, middleY, false},
      {Timeline::RIGHT + m + 0.5f, middleY, false},
      {middleX, Timeline::TOP - m - 0.5f, false},
      {middleX, Timeline::BOTTOM + m + 0.5f, false},
  };
  for (const auto& press : presses)
  {
    // The rows have no label, so the coordinates name the one that failed.
    SCOPED_TRACE(std::to_string(press.x) + "," + std::to_string(press.y));
    EXPECT_EQ(bar.grabs(press.x, press.y), press.grabs);
  }
}
