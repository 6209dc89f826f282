#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hud/LiveMeasures.h"
#include "config/ConstantTable.h"
#include "hud/PanelLayout.h"
#include "input/InputSystem.h"

class Game;

// When a slider's value reaches ai_data.xml: while the slider is dragged, at
// most every MIN_INTERVAL seconds, and once more when it is let go (or a
// typed value is entered), each time only if the value differs from the one
// written last.
class SliderWrites
{
public:
  static constexpr double MIN_INTERVAL = 0.1;

  // Once a frame for one slider: value is its text now; changed: it moved
  // this frame; released: the drag ended (or a typed value was entered) this
  // frame; now: seconds. True when value is to be written now.
  bool update(const std::string& value, bool changed, bool released, double now);

private:
  std::string mPending;
  std::string mWritten;
  bool mHavePending = false;
  bool mHaveWritten = false;
  double mLastWrite = 0.0;
};

// The tuning panel (T): a Dear ImGui window with a slider and an exact field
// per constant of ai_data.xml, whose edits are written to the file as an
// editor saves it (the watcher then reloads it as it reloads any edit), and
// the outcome measures of the runner's --metrics, live, with graphs of the
// last ten seconds. Made at the first opening; closed, the game only checks
// isOpen() each frame. Input goes to the panel when Dear ImGui wants it.
class TuningPanel : public InputEventFilter
{
public:
  // The display the panel draws on; the constants are written to
  // constantsPath.
  TuningPanel(ALLEGRO_DISPLAY* display, std::string constantsPath);
  ~TuningPanel() override;
  TuningPanel(const TuningPanel&) = delete;
  TuningPanel& operator=(const TuningPanel&) = delete;

  void toggle();
  bool isOpen() const { return mOpen; }

  // Every event of the frame while open: Dear ImGui sees each one; true when
  // the panel takes it (a press over the panel, keys while a field has the
  // keyboard), so that no binding fires for it.
  bool takeEvent(const ALLEGRO_EVENT& event) override;
  // After a world step.
  void observeStep(const Game& game, double stepMs);
  // Builds the panel for this frame at its place (after the world's part of
  // the frame), writing ai_data.xml where a slider asks; now: the frame
  // clock in seconds; frameMs: the last frame's time.
  void build(const PanelRect& place, double now, double frameMs);
  // Draws the rings of the marked units (under the UI texts), then, after
  // everything else, the panel.
  void drawMarks(const Game& game) const;
  void render();

private:
  void feedImGui();
  void buildConstants(double now);
  void buildMeasures();

  std::string mConstantsPath;
  bool mOpen = false;
  PanelRect mPlace; // where the panel was built last
  bool mMarkUnits = false;
  bool mBuilt = false; // a frame was built and waits for render()
  LiveMeasures mMeasures;
  SliderWrites mWrites[CONSTANT_COUNT];
  bool mActive[CONSTANT_COUNT] = {};
  float mEditFloat[CONSTANT_COUNT] = {};
  int mEditInt[CONSTANT_COUNT] = {};
  std::string mLastError;
  // Events not yet given to Dear ImGui, and the keys (keycode) and mouse
  // buttons (-button) whose state it was given a change of this frame.
  std::deque<ALLEGRO_EVENT> mWaiting;
  std::vector<int> mChangedThisFrame;
};
