/*
 * A three-state switch that decides which time step, if any, the world gets.
 */
#include "app/WorldClock.h"

void WorldClock::setPaused(bool paused)
{
  if (!paused)
    mMode = Mode::RUNNING;
  else if (mMode == Mode::RUNNING)
    mMode = Mode::PAUSED;
}

void WorldClock::requestSingleStep()
{
  if (mMode == Mode::PAUSED)
    mMode = Mode::ONE_STEP;
}

std::optional<float> WorldClock::advance(float dt)
{
  switch (mMode)
  {
  case Mode::RUNNING:
    return dt;
  case Mode::ONE_STEP:
    // Changed before returning, so a requested step is handed out once.
    mMode = Mode::PAUSED;
    return SINGLE_STEP_SECONDS;
  case Mode::PAUSED:
    break;
  }
  return std::nullopt;
}
