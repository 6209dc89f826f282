#pragma once

#include <optional>

#include "units/Vector2D.h"

// Where the two panels over the world go: the inspector's (320 x 330) and
// the tuning panel (TUNING_WIDTH x TUNING_HEIGHT). Each has a few places
// that keep clear of the four HUD lines (lower right) and the notice line
// (lower left); the two never overlap. Among the arrangements, the one that
// covers neither the inspected unit nor the point the user works at (the
// last place a mouse button was down over the world) wins, the inspected
// unit weighing more; ties go to the usual places: the inspector at the
// upper left, the tuning panel at the upper right.
struct PanelRect
{
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  bool contains(const Vector2D& p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool overlaps(const PanelRect& o) const
  {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

struct PanelLayout
{
  PanelRect inspector;
  PanelRect tuning;
};

constexpr float TUNING_WIDTH = 380.0f;
constexpr float TUNING_HEIGHT = 596.0f;

// The places of both panels (a panel not shown still gets its usual place).
PanelLayout choosePanelLayout(bool inspectorShown, bool tuningShown, const std::optional<Vector2D>& inspected,
                              const std::optional<Vector2D>& workPoint);
