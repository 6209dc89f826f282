#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/WorldClock.h"

namespace
{
// A frame's dt unlike SINGLE_STEP_SECONDS, so that the two cannot be mixed up.
constexpr float FRAME_DT = 0.05f;

// What the user and the frame loop do to the clock, one letter each:
//   p  pause        r  run         t  the pause key (toggles: paused while a step is pending, too)
//   s  step key     f  a frame: advance(FRAME_DT)
// and what each frame's update must be:
//   d  FRAME_DT     1  SINGLE_STEP_SECONDS    -  no update
struct ClockCase
{
  const char* name;
  const char* actions;
  const char* updates;
  WorldClock::Mode after;
};

const ClockCase CASES[] = {
    {"running", "fff", "ddd", WorldClock::Mode::RUNNING},
    {"paused", "pfff", "---", WorldClock::Mode::PAUSED},
    {"one step, then paused again", "psfff", "1--", WorldClock::Mode::PAUSED},
    {"two requests in one frame make one step", "pssff", "1-", WorldClock::Mode::PAUSED},
    {"a step per request", "psfsff", "11-", WorldClock::Mode::PAUSED},
    {"a step requested while running is ignored", "sfpff", "d--", WorldClock::Mode::PAUSED},
    {"pausing again keeps a pending step", "pspf", "1", WorldClock::Mode::PAUSED},
    {"toggled during a pending step: runs by its own dt", "pstf", "d", WorldClock::Mode::RUNNING},
    {"toggled during a pending step: the step is dropped", "pstpff", "--", WorldClock::Mode::PAUSED},
    {"pending until a frame comes", "ps", "", WorldClock::Mode::ONE_STEP},
    {"toggled twice", "ttf", "d", WorldClock::Mode::RUNNING},
    {"resumed after a step", "psftff", "1dd", WorldClock::Mode::RUNNING},
};

std::string describe(const std::optional<float>& step)
{
  if (!step)
    return "-";
  if (*step == FRAME_DT)
    return "d";
  if (*step == SINGLE_STEP_SECONDS)
    return "1";
  return "?" + std::to_string(*step);
}
} // namespace

TEST(WorldClock, GivesEachFrameItsTimeStep)
{
  for (const ClockCase& c : CASES)
  {
    SCOPED_TRACE(c.name);
    WorldClock clock;
    std::string updates;
    for (const char* a = c.actions; *a != '\0'; ++a)
    {
      switch (*a)
      {
      case 'p':
        clock.setPaused(true);
        break;
      case 'r':
        clock.setPaused(false);
        break;
      case 't':
        clock.setPaused(!clock.isPaused());
        break;
      case 's':
        clock.requestSingleStep();
        break;
      case 'f':
        updates += describe(clock.advance(FRAME_DT));
        break;
      default:
        FAIL() << "unknown action " << *a;
      }
    }
    EXPECT_EQ(updates, c.updates);
    EXPECT_EQ(clock.getMode(), c.after);
    EXPECT_EQ(clock.isPaused(), c.after != WorldClock::Mode::RUNNING);
  }
}

TEST(WorldClock, ResetRunsAndDropsAPendingStep)
{
  WorldClock clock;
  clock.setPaused(true);
  clock.requestSingleStep();
  clock.reset();
  EXPECT_EQ(clock.getMode(), WorldClock::Mode::RUNNING);
  EXPECT_EQ(clock.advance(FRAME_DT), std::optional<float>(FRAME_DT));
}
