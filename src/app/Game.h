#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/AssetTable.h"
#include "app/WindowTitle.h"
#include "app/WorldClock.h"
#include "steering/SteeringPath.h"
#include "foundation/Trackable.h"
#include "hud/Inspector.h"
#include "hud/NoticeBoard.h"
#include "hud/PanelLayout.h"
#include "record/RecordingSaver.h"
#include "units/Unit.h"

class ComponentManager;
class ConcernManager;
class DebugHud;
struct DecisionCapture;
class InspectorPanel;
class GameMessageManager;
class GraphicsBufferManager;
class GraphicsSystem;
class InputSystem;
class LineSink;
class SpriteManager;
class SessionRecorder;
class SteeringStep;
class Timer;
class UIManager;
class UnitManager;
class World;

enum GameState : int
{
  COLD = 0,
  INITIALIZED = 1,
  RUNNING = 2,
  EXITING = 5
};

// The size of the world: the display is always this big, and positions are
// clamped to it with or without a window.
constexpr int DISPLAY_WIDTH = 1200;
constexpr int DISPLAY_HEIGHT = 700;
// Below the working folder: the session's journal and what F5 saves.
constexpr const char RECORDINGS_FOLDER[] = "recordings";

// The application object: owns every system, runs one frame's update and
// drawing in their order, paces the frame and shuts down. Starting Allegro,
// the assets, the inspector, the pause, saving recordings, the notices and
// the window title are classes of their own; the members here that reach
// them only forward.
class Game : public Trackable
{
public:
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // The windowed program: display, audio, add-ons, assets, HUD, input.
  bool init();
  // The same world without a window, for tools and tests: Allegro's core and
  // image add-on (bitmaps load as memory bitmaps), the sprites, and the
  // component, message, concern and unit managers. No display, audio, UI,
  // HUD or input system.
  bool initHeadless();
  // The window and its drawing without the session's recording and input
  // bindings: for the replay viewer, which moves the world itself and reads
  // its own keys.
  bool initViewer();
  void cleanup();

  // One frame of the program: updateFrame, then renderFrame (Game.cpp lists
  // what each does, in order).
  void runFrame(float totalSeconds);
  // The render part: the lines of the last step, drawSprites, overlay (when
  // given: over everything, the replay viewer's timeline), presentFrame.
  void renderFrame(const std::function<void()>& overlay = nullptr);
  // The update part for a caller that moves the world itself (the replay
  // viewer), before renderFrame: the clock at seconds with the UI's update,
  // the HUD's update, the selection check, the inspected unit's decision
  // evaluated from the world as it is when no step ran this frame (as in a
  // paused frame), the notices and the panels' places.
  void updateAroundWorld(double seconds, bool stepped);
  int endFrame();
  // The world part of a running frame: units' update, the steering decisions
  // of every context component, then the physics step with dt (a STEP
  // command applied to the world).
  void updateWorld(float dt);
  // Hands the world what the constant store loaded since the world last took
  // its values, as one CONSTANTS command (the recording hears it there).
  // createStore: this is a read of a constant, which makes the store (and
  // loads ai_data.xml) if there is none yet; otherwise nothing happens
  // without a store. The messages that make the world read a constant call
  // it first, so the world reads what a read of the store would give.
  void feedConstants(bool createStore);
  // The drawing of renderFrame, in two steps that tools can time apart:
  // drawSprites puts the concerns, the units, the panels and the UI texts on
  // the back buffer; presentFrame flips the display and lays the wallpaper
  // for the next frame. Neither does anything without a display.
  void drawSprites();
  void presentFrame();

  GraphicsSystem* getGraphicsSystem() const { return mGraphicsSystem; }
  GraphicsBufferManager* getGraphicsBufferManager() const { return mGraphicsBufferManager; }
  SpriteManager* getSpriteManager() const { return mSpriteManager; }
  UIManager* getUIManager() const { return mUIManager; }
  DebugHud* getDebugHud() const { return mDebugHud; }
  GameMessageManager* getMessageManager() const { return mMessageManager; }
  InputSystem* getInputSystem() const { return mInputSystem; }
  // The world's parts; null before init and after cleanup.
  ComponentManager* getComponentManager() const;
  UnitManager* getUnitManager() const;
  ConcernManager* getConcernManager() const;
  // The simulated world, changed only through World::apply; null before
  // init and after cleanup.
  World* getWorld() const { return mWorld; }
  Timer* getLoopTimer() const { return mLoopTimer; }
  Timer* getMessageTimer() const { return mMessageTimer; }

  int getState() const { return mState; }
  void setState(int state) { mState = state; }
  bool getShowAIVisualization() const { return mShowAIVisualization; }
  void setShowAIVisualization(bool show)
  {
    mShowAIVisualization = show;
    syncLineSink();
  }
  // Where the context behaviours put their debug lines while the
  // visualisation is on; null means the lines go nowhere.
  LineSink* getLineSink() const { return mLineSink; }
  // The window's batched line drawer (null without a display); renderFrame
  // draws it first.
  class LineBatch* getLineBatch() const { return mLineBatch; }
  void setLineSink(LineSink* sink)
  {
    mLineSink = sink;
    syncLineSink();
  }
  float getFPS() const { return mWindowTitle.getFPS(); }
  // The steering step of updateWorld: the batched, threaded one (default) or
  // the straightforward reference. Both give the same bits.
  void setSteeringPath(SteeringPath path);
  SteeringPath getSteeringPath() const;
  // Worker threads of the batched step; 0 = one per core.
  void setSteeringThreads(unsigned int threads);
  // The batched step, made at its first use; null only if the heap refused.
  SteeringStep* getSteeringStep();

  // The unit inspector. The selected unit's decisions are recorded by the
  // steering step as it makes them (getInspection); INVALID_UNIT_ID selects
  // none. A selection ends when its unit no longer exists.
  void selectUnit(UnitID id) { mInspector.select(id, getComponentManager()); }
  // The unit nearest pos within UNIT_SELECT_RADIUS (the lowest id among
  // equally near ones), or none.
  void selectUnitNear(const Vector2D& pos) { mInspector.selectNear(pos, *getUnitManager(), getComponentManager()); }
  UnitID getSelectedUnit() const { return mInspector.getSelectedUnit(); }
  // Null while nothing was ever selected.
  const DecisionCapture* getInspection() const { return mInspector.getCapture(); }

  // A paused world does not update: no unit moves, no decision is stored.
  // Messages, input, drawing, the HUD and the title go on, and the selected
  // unit's decision is evaluated every frame against the world as it is.
  // The time spent paused is never a time step.
  void setPaused(bool paused) { mClock.setPaused(paused); }
  bool isPaused() const { return mClock.isPaused(); }
  // While paused: the next running frame advances the world by exactly
  // SINGLE_STEP_SECONDS. Ignored while the world runs.
  void requestSingleStep() { mClock.requestSingleStep(); }
  // The recording of the session (the windowed program only; null headless).
  SessionRecorder* getRecorder() const { return mRecorder; }
  // F5: save the recording at the end of this frame's world part.
  void requestRecordingSave() { mRecordingSaver.requestSave(); }
  // Writes recordings/<date-time>.scene and .csv (the folder made if
  // missing) from the recording and the units' state now; one log line and
  // a notice on screen either way. Returns the base path written, or "" on
  // failure. folder: where to write (tests).
  std::string saveRecording(const std::string& folder = RECORDINGS_FOLDER);

  // The tuning panel (T): made at its first opening, windowed only.
  void toggleTuningPanel();
  bool isTuningPanelOpen() const;

  int getDisplayWidth() const;
  int getDisplayHeight() const;

private:
  // Where the inspector's panel and the tuning panel go this frame.
  void placePanels();
  // Gives the world the sink its batched step draws into: the line sink
  // while the visualisation is on, none while it is off.
  void syncLineSink();
  // The window, its assets, HUD and world; with session, also the
  // recording into the journal and the input bindings.
  bool initWindowed(bool session);
  // The opening and the close both inits share: only a cold game starts.
  bool beginInit(bool headless);
  void finishInit();
  // The pictures of the asset table as sprites (packed into one atlas when
  // there is a display).
  void loadSprites();
  // The UI manager with its fonts, and the HUD on it.
  void createInterface();
  // The message manager and the world (components, concerns, units).
  bool createWorld();
  // The input system with the ten bindings.
  void createInput();
  // The update part of runFrame: everything up to the drawing, the world's
  // step among it.
  void updateFrame(float totalSeconds);
  // gDeltaSeconds and gElapsedSeconds at seconds, and the UI's update.
  void tickClock(double seconds);
  // The visualisation's lines of the last step, while it is on.
  void drawLines();
  // The world part of a running frame: a step (or a single step), or, while
  // paused, only the inspected unit's decision.
  void advanceWorld(float dt);
  // Records the selected unit's decision from the world as it is, writing no
  // unit's records and drawing no line.
  void evaluateInspection();

  bool mShowAIVisualization;
  UIManager* mUIManager;
  DebugHud* mDebugHud;
  GraphicsSystem* mGraphicsSystem;
  SpriteManager* mSpriteManager;
  GraphicsBufferManager* mGraphicsBufferManager;
  GameMessageManager* mMessageManager;
  InputSystem* mInputSystem;
  World* mWorld;
  Timer* mLoopTimer;
  Timer* mMessageTimer;
  int mState;
  WindowTitle mWindowTitle;
  LineSink* mLineSink;
  // The batched line drawer that serves as the line sink in the window.
  class LineBatch* mLineBatch;
  bool mHeadless;
  Inspector mInspector;
  InspectorPanel* mInspectorPanel;
  WorldClock mClock;
  SessionRecorder* mRecorder;
  NoticeBoard mNotices;
  RecordingSaver mRecordingSaver; // shows its notices on mNotices (declared before it)
  class TuningPanel* mTuningPanel = nullptr;
  PanelLayout mPanels;
  // Where a mouse button was last down over the world (not over a panel).
  std::optional<Vector2D> mWorkPoint;
  // The constant store's generation the world last took (~0u: none).
  unsigned int mConstantGeneration = ~0u;
};

extern Game* gGame;
extern double gElapsedSeconds;
extern double gDeltaSeconds;
