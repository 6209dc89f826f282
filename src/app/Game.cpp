#include "app/Game.h"

#include <allegro5/allegro.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/AllegroStartup.h"
#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "hud/DebugHud.h"
#include "foundation/DebugLog.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessage.h"
#include "config/GlobalConstantManager.h"
#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsBufferManager.h"
#include "graphics/GraphicsSystem.h"
#include "input/InputSystem.h"
#include "graphics/LineBatch.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"
#include "steering/SteeringStep.h"
#include "hud/InspectorPanel.h"
#include "hud/TuningPanel.h"
#include "app/Timer.h"
#include "record/SessionRecorder.h"
#include "ui/UIManager.h"
#include "units/PositionComponent.h"
#include "units/UnitManager.h"
#include "world/World.h"

Game* gGame = nullptr;
double gElapsedSeconds = 0.0;
double gDeltaSeconds = 0.0;

namespace
{
// 1000/60 in single precision, widened.
const double FRAME_PERIOD_MS = static_cast<double>(1000.0f / 60.0f);

struct Binding
{
  int key;
  int kind;
  int type;
};

const Binding DEFAULT_BINDINGS[] = {
    {ALLEGRO_KEY_ESCAPE, INPUT_PRESSED, EXIT_GAME_MESSAGE},
    {MOUSE_OTHER_KEY, INPUT_HELD, DELETE_OBJECT_MESSAGE},
    {MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE},
    {ALLEGRO_KEY_1, INPUT_PRESSED, SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE},
    {ALLEGRO_KEY_2, INPUT_PRESSED, SWITCH_TO_INTEREST_PLACEMENT_MESSAGE},
    {ALLEGRO_KEY_3, INPUT_PRESSED, SWITCH_TO_UNIT_PLACEMENT_MESSAGE},
    {ALLEGRO_KEY_V, INPUT_PRESSED, SET_AI_VISUALIZATION_MESSAGE},
    {ALLEGRO_KEY_R, INPUT_PRESSED, RESET_GAME_MESSAGE},
    {ALLEGRO_KEY_E, INPUT_PRESSED, SWITCH_TO_DELETE_MODE_MESSAGE},
    {ALLEGRO_KEY_SPACE, INPUT_PRESSED, SWITCH_PLACEMENT_TYPE_MESSAGE},
    // The inspector's keys, after the ten above.
    {ALLEGRO_KEY_I, INPUT_PRESSED, INSPECT_UNIT_MESSAGE},
    {ALLEGRO_KEY_P, INPUT_PRESSED, TOGGLE_PAUSE_MESSAGE},
    {ALLEGRO_KEY_FULLSTOP, INPUT_PRESSED, STEP_ONCE_MESSAGE},
    {ALLEGRO_KEY_F5, INPUT_PRESSED, SAVE_RECORDING_MESSAGE},
    {ALLEGRO_KEY_T, INPUT_PRESSED, TOGGLE_TUNING_PANEL_MESSAGE},
};

template <typename T> void deleteAndClear(T*& ptr)
{
  delete ptr;
  ptr = nullptr;
}
} // namespace

Game::Game()
    : mShowAIVisualization(true), mUIManager(nullptr), mDebugHud(nullptr), mGraphicsSystem(nullptr),
      mSpriteManager(nullptr), mGraphicsBufferManager(nullptr), mMessageManager(nullptr), mInputSystem(nullptr),
      mWorld(nullptr), mLoopTimer(nullptr), mMessageTimer(nullptr), mState(COLD), mLineSink(nullptr),
      mLineBatch(nullptr), mHeadless(false), mInspectorPanel(nullptr), mRecorder(nullptr),
      mRecordingSaver(mNotices)
{
}

Game::~Game() { cleanup(); }

bool Game::beginInit(bool headless)
{
  if (mState != COLD)
  {
    logError("Error: Trying to init a Game that isn't in cold state.");
    return false;
  }
  mHeadless = headless;
  mLoopTimer = new Timer();
  mMessageTimer = new Timer();
  return true;
}

void Game::finishInit()
{
  mState = INITIALIZED;
  gDeltaSeconds = 0.0;
  gElapsedSeconds = 0.0;
}

bool Game::init()
{
  // The session's journal is written into recordings/ all the time: the
  // constant watcher must not take that for an edit.
  GlobalConstantManager::setIgnoredFolders({RECORDINGS_FOLDER});
  return initWindowed(true);
}

bool Game::initHeadless()
{
  if (!beginInit(true))
    return false;
  if (!AllegroStartup::startHeadless())
    return false;
  loadSprites();
  if (!createWorld())
    return false;
  finishInit();
  return true;
}

bool Game::initViewer() { return initWindowed(false); }

bool Game::initWindowed(bool session)
{
  if (!beginInit(false))
    return false;
  if (!AllegroStartup::startWindowed(mGraphicsSystem))
    return false;
  loadSprites();
  createInterface();
  if (!createWorld())
    return false;
  if (session)
  {
    // Recording starts before anything can read a constant or change the
    // world, into this session's journal in recordings/ (in memory when the
    // folder cannot be written: the notice says so in the first frame).
    mRecorder = new SessionRecorder();
    mRecorder->openJournal(RECORDINGS_FOLDER, std::time(nullptr));
    mWorld->setListener(mRecorder);
    createInput();
  }
  mLineBatch = new LineBatch();
  setLineSink(mLineBatch);
  finishInit();
  return true;
}

void Game::loadSprites()
{
  mGraphicsBufferManager = new GraphicsBufferManager();
  mSpriteManager = new SpriteManager();
  AssetTable::loadSprites(*mGraphicsBufferManager, *mSpriteManager,
                          mGraphicsSystem != nullptr && mGraphicsSystem->getDisplay() != nullptr);
}

void Game::createInterface()
{
  mUIManager = new UIManager();
  if (mUIManager != nullptr)
  {
    mUIManager->registerFont("COUR", "assets/cour.ttf");
    mUIManager->registerFont("DEBUG_FONT", "assets/cour.ttf");
  }
  // The HUD builds its texts in the UI manager with the font registered above.
  mDebugHud = new (std::nothrow) DebugHud();
  if (mUIManager != nullptr)
    mInspectorPanel = new InspectorPanel(mUIManager->getFontPath("DEBUG_FONT"));
  mNotices.attach(mUIManager);
}

void Game::createInput()
{
  mInputSystem = new InputSystem();
  if (mInputSystem == nullptr)
    return;
  for (const Binding& binding : DEFAULT_BINDINGS)
    mInputSystem->addBinding(binding.key, binding.kind, binding.type);
}

bool Game::createWorld()
{
  mMessageManager = new GameMessageManager();
  // The program's world: the process-wide direction set and the shared
  // behaviours are its.
  mWorld = new World(static_cast<float>(getDisplayWidth()), static_cast<float>(getDisplayHeight()), mSpriteManager,
                     true);
  return mMessageManager != nullptr && mWorld != nullptr;
}

ComponentManager* Game::getComponentManager() const { return mWorld != nullptr ? mWorld->getComponentManager() : nullptr; }
UnitManager* Game::getUnitManager() const { return mWorld != nullptr ? mWorld->getUnitManager() : nullptr; }
ConcernManager* Game::getConcernManager() const { return mWorld != nullptr ? mWorld->getConcernManager() : nullptr; }

int Game::getDisplayWidth() const { return mGraphicsSystem ? mGraphicsSystem->getWidth() : DISPLAY_WIDTH; }
int Game::getDisplayHeight() const { return mGraphicsSystem ? mGraphicsSystem->getHeight() : DISPLAY_HEIGHT; }

void Game::cleanup()
{
  // The constant watcher reloads on its own thread and queues messages through
  // this game: it is stopped and joined before anything here goes away.
  GlobalConstantManager::stopWatching();

  if (mWorld != nullptr)
  {
    mWorld->setListener(nullptr);
    mWorld->getComponentManager()->setDecisionCapture(nullptr);
  }
  deleteAndClear(mRecorder);
  if (mInputSystem != nullptr)
    mInputSystem->setEventFilter(nullptr);
  deleteAndClear(mTuningPanel);
  mNotices.detach();
  mInspector.reset(getComponentManager());
  mClock.reset();
  deleteAndClear(mLoopTimer);
  deleteAndClear(mMessageTimer);
  if (mInputSystem != nullptr)
    mInputSystem->cleanup();
  deleteAndClear(mInputSystem);
  // The world deletes its behaviours with it.
  deleteAndClear(mWorld);
  mConstantGeneration = ~0u;
  deleteAndClear(mGraphicsBufferManager);
  deleteAndClear(mSpriteManager);
  deleteAndClear(mMessageManager);
  if (mDebugHud != nullptr)
  {
    delete mDebugHud;
    mDebugHud = nullptr;
  }
  deleteAndClear(mInspectorPanel);
  deleteAndClear(mUIManager);
  mLineSink = nullptr;
  deleteAndClear(mLineBatch);
  if (mGraphicsSystem != nullptr)
  {
    mGraphicsSystem->cleanup();
    deleteAndClear(mGraphicsSystem);
  }

  if (!mHeadless)
    AllegroStartup::shutdownWindowed();
  mState = COLD;
}

void Game::syncLineSink()
{
  if (mWorld != nullptr)
    mWorld->setLineSink(mShowAIVisualization ? mLineSink : nullptr);
}

void Game::setSteeringPath(SteeringPath path)
{
  if (mWorld != nullptr)
    mWorld->setSteeringPath(path);
}

SteeringPath Game::getSteeringPath() const
{
  return mWorld != nullptr ? mWorld->getSteeringPath() : SteeringPath::OPTIMIZED;
}

void Game::setSteeringThreads(unsigned int threads)
{
  if (mWorld != nullptr)
    mWorld->setSteeringThreads(threads);
}

SteeringStep* Game::getSteeringStep() { return mWorld != nullptr ? mWorld->getSteeringStep() : nullptr; }

void Game::updateWorld(float dt) { mWorld->apply(WorldCommand::step(dt)); }

void Game::feedConstants(bool createStore)
{
  if (mWorld == nullptr)
    return;
  // The first read of a constant brings the store into being (it loads
  // ai_data.xml, starts its watcher and queues a refresh).
  if (createStore)
    GlobalConstantManager::getInstance();
  ConstantSet values;
  if (GlobalConstantManager::takeValues(values, mConstantGeneration))
    mWorld->apply(WorldCommand::takeConstants(values));
}

// One frame: its update, then its render.
//
// The update: the clock and the UI's update, messages, input and the HUD's
// update, the selection check, the world (units' update, steering decisions,
// physics; while paused only the inspected unit's decision), F5's save, the
// panels' places and the tuning panel's build, then the notices.
//
// The render, back to front:
//   1. the wallpaper, laid by the previous frame's presentFrame (it is the
//      only thing that clears the back buffer);
//   2. the AI visualisation's debug lines, one batch, collected during the
//      steering decisions of the last step;
//   3. the concerns, one held batch from the sprite atlas, in list order;
//   4. the units (UnitManager::draw, held as well);
//   5. the tuning panel's rings, the inspector's panel, the UI texts (the
//      HUD among them, lower right corner), the tuning panel;
// then the flip, after which the next frame's wallpaper goes down.
void Game::runFrame(float totalSeconds)
{
  updateFrame(totalSeconds);
  renderFrame();
}

void Game::tickClock(double seconds)
{
  gDeltaSeconds = seconds - gElapsedSeconds;
  gElapsedSeconds = seconds;
  if (mUIManager != nullptr)
    mUIManager->update(gDeltaSeconds);
}

void Game::updateFrame(float totalSeconds)
{
  tickClock(static_cast<double>(totalSeconds));
  {
    // A constant reload waits for the end of the world's part of the frame,
    // so that the world reads one set of constants per update.
    std::lock_guard<std::mutex> betweenReloads(GlobalConstantManager::worldLock());
    mMessageManager->processMessagesForThisFrame();
    if (mInputSystem != nullptr)
    {
      mInputSystem->update();
      // A button the panel took never reaches these flags.
      if (mInputSystem->isKeyDown(MOUSE_LEFT_KEY) || mInputSystem->isKeyDown(MOUSE_OTHER_KEY))
        mWorkPoint = Vector2D(static_cast<float>(mInputSystem->getMouseX()),
                              static_cast<float>(mInputSystem->getMouseY()));
    }
    if (mDebugHud != nullptr)
      mDebugHud->update();

    mInspector.endSelectionIfGone(*getUnitManager(), getComponentManager());

    if (mState == RUNNING)
      advanceWorld(static_cast<float>(gDeltaSeconds));
    else if (mLineBatch != nullptr)
      mLineBatch->clear();
    if (mRecordingSaver.takeRequest())
      saveRecording();
    placePanels();
    if (isTuningPanelOpen())
      mTuningPanel->build(mPanels.tuning, gElapsedSeconds, gDeltaSeconds * 1000.0);
  }
  mRecordingSaver.noticeJournalTrouble(mRecorder, gElapsedSeconds);
  mNotices.update(gElapsedSeconds);
}

void Game::updateAroundWorld(double seconds, bool stepped)
{
  tickClock(seconds);
  if (mDebugHud != nullptr)
    mDebugHud->update();
  mInspector.endSelectionIfGone(*getUnitManager(), getComponentManager());
  if (!stepped)
    evaluateInspection();
  mNotices.update(seconds);
  placePanels();
}

void Game::renderFrame(const std::function<void()>& overlay)
{
  drawLines();
  drawSprites();
  if (overlay)
    overlay();
  presentFrame();
}

void Game::advanceWorld(float dt)
{
  // A step's lines stay in the batch until the next step, so that a paused
  // world shows the lines of its last step every frame.
  if (const std::optional<float> worldStep = mClock.advance(dt))
  {
    if (mLineBatch != nullptr)
      mLineBatch->clear();
    const float step = *worldStep;
    // The recording's time steps are the world's updates (the recorder hears
    // them at the world's door): a paused frame adds none, and its actions
    // go before the next update.
    if (isTuningPanelOpen())
    {
      const auto begin = std::chrono::steady_clock::now();
      updateWorld(step);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      mTuningPanel->observeStep(*this, ms);
    }
    else
    {
      updateWorld(step);
    }
  }
  else
  {
    evaluateInspection();
  }
}

void Game::drawLines()
{
  if (mLineBatch != nullptr && mGraphicsSystem != nullptr && mShowAIVisualization)
    mLineBatch->draw(false);
}

void Game::evaluateInspection()
{
  if (!mInspector.hasSelection())
    return;
  // The evaluation goes through the behaviours, which would draw their lines.
  LineSink* sink = mWorld->getLineSink();
  mWorld->setLineSink(nullptr);
  SteeringStep* batched = getSteeringPath() == SteeringPath::OPTIMIZED ? getSteeringStep() : nullptr;
  mInspector.evaluate(batched, *mWorld);
  mWorld->setLineSink(sink);
}

void Game::drawSprites()
{
  if (mGraphicsSystem == nullptr)
    return;
  GraphicsBuffer* backBuffer = mGraphicsSystem->getBackBuffer();
  // Both concern pictures live in the sprite atlas: held, all concerns are
  // one batch, drawn in list order.
  GraphicsSystem::holdDrawing(true);
  for (Concern* concern : getConcernManager()->getConcerns())
  {
    if (concern->mpSprite != nullptr)
      GraphicsSystem::draw(backBuffer, *concern->mpSprite, concern->mPos.x, concern->mPos.y, 0.0f);
  }
  GraphicsSystem::holdDrawing(false);
  getUnitManager()->draw(backBuffer);
  const bool tuning = isTuningPanelOpen();
  if (tuning)
    mTuningPanel->drawMarks(*this);
  // Over the world, under the UI texts; nothing while nothing is selected
  // and the world runs.
  if (mInspectorPanel != nullptr)
    mInspectorPanel->draw(*this);
  if (mUIManager != nullptr)
    mUIManager->draw(mGraphicsSystem);
  // Over everything.
  if (tuning)
    mTuningPanel->render();
}

void Game::placePanels()
{
  std::optional<Vector2D> inspected;
  if (const Unit* unit = getUnitManager()->getUnit(getSelectedUnit()))
    if (const PositionComponent* position = getComponentManager()->getPositionComponent(unit->getPositionComponentID()))
      inspected = position->getPosition();
  mPanels = choosePanelLayout(inspected.has_value(), isTuningPanelOpen(), inspected, mWorkPoint);
  if (mInspectorPanel != nullptr)
    mInspectorPanel->setPosition(mPanels.inspector.x, mPanels.inspector.y);
}

void Game::toggleTuningPanel()
{
  if (mTuningPanel == nullptr)
  {
    if (mGraphicsSystem == nullptr || mGraphicsSystem->getDisplay() == nullptr)
      return;
    // The panel writes the file the store loads, in the working folder.
    mTuningPanel = new TuningPanel(mGraphicsSystem->getDisplay(), "ai_data.xml");
  }
  mTuningPanel->toggle();
  if (mInputSystem != nullptr)
    mInputSystem->setEventFilter(mTuningPanel->isOpen() ? mTuningPanel : nullptr);
}

bool Game::isTuningPanelOpen() const { return mTuningPanel != nullptr && mTuningPanel->isOpen(); }

void Game::presentFrame()
{
  if (mGraphicsSystem == nullptr)
    return;
  GraphicsBuffer* backBuffer = mGraphicsSystem->getBackBuffer();
  mGraphicsSystem->flip();

  // The wallpaper is the background of the next frame and the only thing that
  // clears the back buffer.
  Sprite* wallpaper = mSpriteManager != nullptr ? mSpriteManager->getSprite(WALLPAPER_SPRITE) : nullptr;
  if (wallpaper != nullptr)
    GraphicsSystem::draw(backBuffer, *wallpaper, 0.0f, 0.0f, 0.0f);
  else
    al_clear_to_color(al_map_rgb(0, 0, 0));
}

int Game::endFrame()
{
  if (mLoopTimer != nullptr)
    mLoopTimer->sleepUntilElapsed(FRAME_PERIOD_MS);
  mWindowTitle.update(static_cast<float>(gElapsedSeconds), getUnitManager(), getConcernManager(),
                      mGraphicsSystem != nullptr ? mGraphicsSystem->getDisplay() : nullptr);
  return mState;
}

std::string Game::saveRecording(const std::string& folder)
{
  return mRecordingSaver.save(mRecorder, getUnitManager(), getComponentManager(), folder, gElapsedSeconds);
}
