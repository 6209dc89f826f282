#include "hud/PanelLayout.h"

#include "app/Game.h"
#include "hud/InspectorPanel.h"

namespace
{
constexpr float MARGIN = 8.0f;
// The notice line's top at the lower left (hud/NoticeBoard.cpp) and the top
// of the HUD's four lines at the lower right (hud/DebugHud.cpp), with room.
constexpr float NOTICE_TOP = 672.0f;
constexpr float HUD_TOP = 612.0f;

PanelRect inspectorAt(bool right, bool low)
{
  PanelRect r;
  r.width = InspectorPanel::WIDTH;
  r.height = InspectorPanel::HEIGHT;
  r.x = right ? static_cast<float>(DISPLAY_WIDTH) - MARGIN - r.width : MARGIN;
  r.y = low ? (right ? HUD_TOP : NOTICE_TOP) - MARGIN - r.height : MARGIN;
  return r;
}

PanelRect tuningAt(bool right)
{
  PanelRect r;
  r.width = TUNING_WIDTH;
  r.height = TUNING_HEIGHT;
  r.x = right ? static_cast<float>(DISPLAY_WIDTH) - MARGIN - r.width : MARGIN;
  r.y = MARGIN;
  return r;
}

int cost(const PanelRect& r, bool shown, const std::optional<Vector2D>& inspected,
         const std::optional<Vector2D>& workPoint)
{
  if (!shown)
    return 0;
  return (inspected && r.contains(*inspected) ? 2 : 0) + (workPoint && r.contains(*workPoint) ? 1 : 0);
}
} // namespace

PanelLayout choosePanelLayout(bool inspectorShown, bool tuningShown, const std::optional<Vector2D>& inspected,
                              const std::optional<Vector2D>& workPoint)
{
  // In order of preference: the inspector upper left, upper right, lower
  // left, right above the HUD; the tuning panel upper right, upper left.
  const PanelRect inspectors[] = {inspectorAt(false, false), inspectorAt(true, false), inspectorAt(false, true),
                                  inspectorAt(true, true)};
  const PanelRect tunings[] = {tuningAt(true), tuningAt(false)};
  PanelLayout best{inspectors[0], tunings[0]};
  int bestCost = -1;
  for (const PanelRect& tuning : tunings)
  {
    for (const PanelRect& inspector : inspectors)
    {
      if (inspectorShown && tuningShown && inspector.overlaps(tuning))
        continue;
      const int total = cost(inspector, inspectorShown, inspected, workPoint) +
                        cost(tuning, tuningShown, inspected, workPoint);
      if (bestCost < 0 || total < bestCost)
      {
        bestCost = total;
        best = PanelLayout{inspector, tuning};
      }
    }
  }
  return best;
}
