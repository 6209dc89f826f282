#pragma once

#include <cstddef>
#include <string>

struct ALLEGRO_DISPLAY;
class ConcernManager;
class UnitManager;

// "Boids: <units> | Points of Interest: <concerns> | FPS: <fps>", the frame
// rate printed as printf's "%f" prints it.
std::string formatWindowTitle(std::size_t units, std::size_t concerns, float fps);

// The window's title and the smoothed frame rate it shows.
class WindowTitle
{
public:
  // Once a frame, after the frame's pacing: folds the time since the last
  // update into the frame rate and, when there is a display, sets the title
  // with the counts of units and concerns. Nothing in the first 0.1 s.
  // seconds: the clock of the frame loop.
  void update(float seconds, const UnitManager* units, const ConcernManager* concerns, ALLEGRO_DISPLAY* display);
  float getFPS() const { return mFPS; }

private:
  // Weight of the previous rate in each update (an exponential average).
  float mSmoothing = 0.95f;
  float mLastUpdate = 0.0f;
  float mFPS = 60.0f;
};
