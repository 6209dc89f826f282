#pragma once

#include <string>

#include "foundation/Trackable.h"

struct ALLEGRO_FONT;
class Game;

// What the unit inspector draws over the world: a ring around the selected
// unit, the panel in the upper-left corner (a radial chart of the unit's
// last decision and its figures as text; elsewhere when the unit is under
// it), and a "PAUSED" marker at the top
// centre while the world is paused. All of it stays away from the HUD's
// lower-right corner. Draws nothing while no unit is selected and the world
// runs.
class InspectorPanel : public Trackable
{
public:
  // The panel's usual region, in display pixels (tests look at it); it
  // moves elsewhere when it would hide the unit it describes (PanelLayout).
  static constexpr float LEFT = 8.0f;
  static constexpr float TOP = 8.0f;
  static constexpr float WIDTH = 320.0f;
  static constexpr float HEIGHT = 330.0f;
  // The chart's radius: a danger or interest of 1 reaches it.
  static constexpr float CHART_RADIUS = 80.0f;

  // Loads its font (the HUD's, at the HUD's size) from fontPath; without it
  // the texts are left out.
  explicit InspectorPanel(const std::string& fontPath);
  ~InspectorPanel();
  InspectorPanel(const InspectorPanel&) = delete;
  InspectorPanel& operator=(const InspectorPanel&) = delete;

  // Onto the current target bitmap (the back buffer).
  void draw(const Game& game) const;
  // The panel's upper left corner from now on.
  void setPosition(float left, float top)
  {
    mLeft = left;
    mTop = top;
  }

private:
  void drawPausedMarker() const;
  void drawPanel(const Game& game) const;

  ALLEGRO_FONT* mFont;
  float mLeft = LEFT;
  float mTop = TOP;
};
