/*
 * Averages the frame rate from the clock values it is passed and shows it in the window title.
 */
#include "app/WindowTitle.h"

#include <allegro5/allegro.h>

#include <cstdio>

#include "units/UnitManager.h"
#include "world/ConcernManager.h"

std::string formatWindowTitle(std::size_t units, std::size_t concerns, float fps)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(fps));
  return "Boids: " + std::to_string(units) + " | Points of Interest: " + std::to_string(concerns) + " | FPS: " + text;
}

void WindowTitle::update(float seconds, const UnitManager* units, const ConcernManager* concerns,
                         ALLEGRO_DISPLAY* display)
{
  if (seconds <= 0.1f)
    return;
  // From 60 FPS, a gap of 0.02 s gives 0.05 * 50 + 0.95 * 60 = 59.5. The first gap counts from
  // clock zero.
  mFPS = (1.0f - mSmoothing) * (1.0f / (seconds - mLastUpdate)) + mFPS * mSmoothing;
  if (display != nullptr)
    al_set_window_title(display,
                        formatWindowTitle(units->getUnitCount(), concerns->getConcerns().size(), mFPS).c_str());
  mLastUpdate = seconds;
}
