#pragma once

#include <optional>

// The time step of one single step of a paused world.
constexpr float SINGLE_STEP_SECONDS = 1.0f / 60.0f;

// Whether the world runs, stands still or makes one step, and with which
// time step it updates in a frame. The frame's dt is the time the frame took;
// the time spent paused is never a time step.
class WorldClock
{
public:
  enum class Mode
  {
    RUNNING,
    PAUSED,
    ONE_STEP // paused, with one step of SINGLE_STEP_SECONDS due at the next update
  };

  Mode getMode() const { return mMode; }
  // A pending step counts as paused.
  bool isPaused() const { return mMode != Mode::RUNNING; }
  // Pausing keeps a pending step; running again drops it (that frame steps
  // by its own dt).
  void setPaused(bool paused);
  // Ignored while the world runs.
  void requestSingleStep();
  // The time step of this frame's world update, or none while paused. A
  // pending step is taken here and the clock is paused again.
  std::optional<float> advance(float dt);
  void reset() { mMode = Mode::RUNNING; }

private:
  Mode mMode = Mode::RUNNING;
};
