#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hud/InspectorPanel.h"
#include "hud/PanelLayout.h"
#include "hud/TuningPanel.h"

// A drag writes at most every MIN_INTERVAL seconds, a value only when it is
// new, and once more when the slider is let go (or an exact value entered).
TEST(SliderWrites, ThrottlesADragAndWritesTheLastValueAtRelease)
{
  SliderWrites writes;
  struct Frame
  {
    double now;
    const char* value;
    bool changed;
    bool released;
    bool written;
  };
  const Frame frames[] = {
      {0.000, "0.31", true, false, true},   // the first change goes out at once
      {0.016, "0.32", true, false, false},  // too soon
      {0.050, "0.33", true, false, false},
      {0.100, "0.34", true, false, true},   // 0.1 s after the last write
      {0.116, "0.34", false, false, false}, // held still: nothing new
      {0.150, "0.35", true, false, false},
      {0.170, "0.36", true, true, true},    // let go: the last value, at once
      {0.300, "0.36", false, false, false},
      {0.400, "0.36", false, true, false},  // released again on the same value
      {0.410, "0.5", false, true, true},    // a typed value, entered
      {0.420, "0.6", true, false, false},   // a new drag right after
      {0.505, "0.6", false, false, false},
      {0.515, "0.6", false, false, true},   // the waiting value, once its time came
      {0.700, "0.6", false, false, false},
  };
  for (const Frame& f : frames)
    EXPECT_EQ(writes.update(f.value, f.changed, f.released, f.now), f.written) << "at " << f.now;
}

// The panels never overlap each other, the HUD's four lines (lower right)
// or the notice line (lower left), and move off the inspected unit and the
// point the user works at, the inspected unit first.
TEST(PanelLayout, KeepsClearOfTheUnitTheWorkPointTheHudAndEachOther)
{
  const PanelRect hud{780.0f, 612.0f, 420.0f, 88.0f};
  const PanelRect notice{0.0f, 676.0f, 700.0f, 24.0f};
  const Vector2D upperLeft(40.0f, 40.0f);
  const Vector2D upperRight(1150.0f, 40.0f);
  const Vector2D middle(600.0f, 350.0f);
  const Vector2D lowerLeft(40.0f, 500.0f);
  struct Case
  {
    const char* what;
    bool inspector;
    bool tuning;
    std::optional<Vector2D> unit;
    std::optional<Vector2D> work;
    float inspectorX;
    float inspectorY;
    float tuningX;
  };
  const std::optional<Vector2D> none;
  const Case cases[] = {
      {"usual places", true, true, middle, none, 8.0f, 8.0f, 812.0f},
      {"unit under the inspector, alone", true, false, upperLeft, none, 872.0f, 8.0f, 812.0f},
      {"unit under the inspector, with tuning", true, true, upperLeft, none, 8.0f, 334.0f, 812.0f},
      {"unit under the tuning panel", true, true, upperRight, none, 872.0f, 274.0f, 8.0f},
      {"work point under the inspector", true, false, middle, upperLeft, 872.0f, 8.0f, 812.0f},
      {"work point under tuning, no inspector", false, true, none, upperRight, 8.0f, 8.0f, 8.0f},
      {"unit wins over the work point", true, false, upperLeft, upperRight, 8.0f, 334.0f, 812.0f},
      {"unit lower left, work upper left", true, true, lowerLeft, upperLeft, 8.0f, 8.0f, 812.0f},
  };
  for (const Case& c : cases)
  {
    const PanelLayout layout = choosePanelLayout(c.inspector, c.tuning, c.unit, c.work);
    EXPECT_EQ(layout.inspector.x, c.inspectorX) << c.what;
    EXPECT_EQ(layout.inspector.y, c.inspectorY) << c.what;
    EXPECT_EQ(layout.tuning.x, c.tuningX) << c.what;
    const std::vector<std::pair<bool, PanelRect>> shown = {{c.inspector, layout.inspector},
                                                           {c.tuning, layout.tuning}};
    for (const auto& panel : shown)
    {
      if (!panel.first)
        continue;
      EXPECT_FALSE(panel.second.overlaps(hud)) << c.what;
      EXPECT_FALSE(panel.second.overlaps(notice)) << c.what;
      if (c.unit)
      {
        EXPECT_FALSE(panel.second.contains(*c.unit)) << c.what;
      }
    }
    if (c.inspector && c.tuning)
    {
      EXPECT_FALSE(layout.inspector.overlaps(layout.tuning)) << c.what;
    }
  }
}
