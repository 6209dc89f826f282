#include "app/Game.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_acodec.h>
#include <allegro5/allegro_audio.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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
#include "steering/InterestContextBehavior.h"
#include "graphics/LineBatch.h"
#include "steering/ObstacleContextBehavior.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"
#include "steering/SteeringStep.h"
#include "steering/ContextSteering.h"
#include "steering/DecisionCapture.h"
#include "hud/InspectorPanel.h"
#include "app/Timer.h"
#include "record/Scene.h"
#include "record/SessionRecorder.h"
#include "record/StateCsv.h"
#include "ui/UIManager.h"
#include "ui/UITextElement.h"
#include "units/UnitManager.h"

Game* gGame = nullptr;
double gElapsedSeconds = 0.0;
double gDeltaSeconds = 0.0;

namespace
{
struct AssetRow
{
  const char* path;
  int spriteID;
};

// Load order fixes the buffer ids (0..5 in a fresh process).
const AssetRow ASSETS[] = {
    {"assets/wallpaper.bmp", WALLPAPER_SPRITE},      {"assets/arrow.png", ARROW_SPRITE},
    {"assets/enemy-arrow.png", ENEMY_ARROW_SPRITE},  {"assets/target.png", TARGET_SPRITE},
    {"assets/context_interest.png", INTEREST_SPRITE}, {"assets/context_obstacle.png", OBSTACLE_SPRITE},
};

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
};

// How long a notice stays on screen, in seconds.
constexpr double NOTICE_SECONDS = 4.0;
// Lower left corner, clear of the HUD in the lower right.
constexpr float NOTICE_X = 20.0f;
constexpr float NOTICE_Y = 680.0f;

template <typename T> void deleteAndClear(T*& ptr)
{
  delete ptr;
  ptr = nullptr;
}
} // namespace

const char* getAssetPath(int spriteID)
{
  for (const AssetRow& row : ASSETS)
  {
    if (row.spriteID == spriteID)
      return row.path;
  }
  return nullptr;
}

Game::Game()
    : mFPSSmoothing(0.95f), mShowAIVisualization(true), mUIManager(nullptr), mDebugHud(nullptr),
      mGraphicsSystem(nullptr), mSpriteManager(nullptr), mGraphicsBufferManager(nullptr), mMessageManager(nullptr),
      mInputSystem(nullptr), mComponentManager(nullptr), mUnitManager(nullptr), mConcernManager(nullptr),
      mLoopTimer(nullptr), mMessageTimer(nullptr), mState(COLD), mLastTitleTime(0.0f), mFPS(60.0f),
      mLineSink(nullptr), mLineBatch(nullptr), mHeadless(false), mSteeringPath(SteeringPath::OPTIMIZED),
      mSteeringThreads(0), mSteeringStep(nullptr), mInspection(nullptr), mInspectorPanel(nullptr), mPaused(false),
      mSingleStep(false), mRecorder(nullptr), mSaveRequested(false), mFullNoticeShown(false), mNotice(nullptr),
      mNoticeUntil(0.0)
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
  if (!beginInit(false))
    return false;
  // Recording starts before anything can read a constant or change the world.
  mRecorder = new SessionRecorder();
  SessionRecorder::setActive(mRecorder);
  GlobalConstantManager::setReadObserver(&SessionRecorder::observeConstants);
  if (!startAllegro())
    return false;
  loadSprites();
  createInterface();
  if (!createWorld())
    return false;
  createInput();
  mLineBatch = new LineBatch();
  mLineSink = mLineBatch;
  finishInit();
  return true;
}

bool Game::initHeadless()
{
  if (!beginInit(true))
    return false;
  if (!al_is_system_installed() && !al_init())
  {
    logError("Failed to initialize Allegro!");
    return false;
  }
  if (!al_is_image_addon_initialized() && !al_init_image_addon())
  {
    logError("Image addon failed to load!");
    return false;
  }
  // Without a display every bitmap is a memory bitmap.
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  loadSprites();
  if (!createWorld())
    return false;
  finishInit();
  return true;
}

bool Game::startAllegro()
{
  logMessage("Starting Allegro...");
  if (!al_init())
  {
    logError("Failed to initialize Allegro!");
    return false;
  }
  // A headless game earlier in the process switched new bitmaps to memory
  // bitmaps; the window wants Allegro's default (video bitmaps).
  al_set_new_bitmap_flags(ALLEGRO_CONVERT_BITMAP);
  mGraphicsSystem = new GraphicsSystem();
  if (mGraphicsSystem == nullptr || !mGraphicsSystem->init())
  {
    logError("Failed to initialize GraphicsSystem object!");
    return false;
  }
  if (!al_init_image_addon())
  {
    logError("Image addon failed to load!");
    return false;
  }
  if (!al_install_audio())
  {
    logError("Failed to initialize sound!");
    return false;
  }
  if (!al_init_acodec_addon())
  {
    logError("Failed to initialize audio codecs!");
    return false;
  }
  if (!al_reserve_samples(1))
  {
    logError("Failed to reserve samples!");
    return false;
  }
  al_init_font_addon();
  if (!al_init_ttf_addon())
  {
    logWarning("TTF Font addon not initialized properly!");
    return false;
  }
  if (!al_init_primitives_addon())
  {
    logWarning("Primiatives addon not added!");
    return false;
  }
  return true;
}

bool Game::loadSprites()
{
  mGraphicsBufferManager = new GraphicsBufferManager();
  mSpriteManager = new SpriteManager();
  if (mGraphicsBufferManager == nullptr || mSpriteManager == nullptr)
    return false;

  int bufferIDs[sizeof(ASSETS) / sizeof(ASSETS[0])];
  for (std::size_t i = 0; i < sizeof(ASSETS) / sizeof(ASSETS[0]); ++i)
  {
    int id = mGraphicsBufferManager->getNextID();
    bufferIDs[i] = mGraphicsBufferManager->loadBuffer(id, ASSETS[i].path);
  }
  // Held drawing batches only consecutive draws from one texture, so the
  // pictures of units and concerns share one atlas (the wallpaper, drawn
  // once a frame, keeps its own bitmap). Without a display the bitmaps are
  // memory bitmaps, drawn in software, and stay as they are. If packing
  // fails every picture keeps its own bitmap and only the batching is lost.
  if (mGraphicsSystem != nullptr && mGraphicsSystem->getDisplay() != nullptr)
  {
    std::vector<int> small;
    for (std::size_t i = 0; i < sizeof(ASSETS) / sizeof(ASSETS[0]); ++i)
    {
      if (ASSETS[i].spriteID != WALLPAPER_SPRITE)
        small.push_back(bufferIDs[i]);
    }
    mGraphicsBufferManager->packIntoAtlas(small);
  }
  for (std::size_t i = 0; i < sizeof(ASSETS) / sizeof(ASSETS[0]); ++i)
  {
    GraphicsBuffer* buffer = mGraphicsBufferManager->getBuffer(bufferIDs[i]);
    if (buffer == nullptr)
      continue;
    mSpriteManager->createSprite(ASSETS[i].spriteID, buffer, 0.0f, 0.0f,
                                 static_cast<float>(al_get_bitmap_width(buffer->getBitmap())),
                                 static_cast<float>(al_get_bitmap_height(buffer->getBitmap())));
  }
  return true;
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
  mComponentManager =
      new ComponentManager(static_cast<float>(getDisplayWidth()), static_cast<float>(getDisplayHeight()));
  mMessageManager = new GameMessageManager();
  mConcernManager = new ConcernManager();
  mUnitManager = new UnitManager();
  return mComponentManager != nullptr && mMessageManager != nullptr && mConcernManager != nullptr &&
         mUnitManager != nullptr;
}

int Game::getDisplayWidth() const { return mGraphicsSystem ? mGraphicsSystem->getWidth() : DISPLAY_WIDTH; }
int Game::getDisplayHeight() const { return mGraphicsSystem ? mGraphicsSystem->getHeight() : DISPLAY_HEIGHT; }

void Game::cleanup()
{
  // The constant watcher reloads on its own thread and queues messages through
  // this game: it is stopped and joined before anything here goes away.
  GlobalConstantManager::stopWatching();

  if (mRecorder != nullptr)
  {
    GlobalConstantManager::setReadObserver(nullptr);
    SessionRecorder::setActive(nullptr);
    deleteAndClear(mRecorder);
  }
  mNotice = nullptr;
  deleteAndClear(mSteeringStep);
  if (mComponentManager != nullptr)
    mComponentManager->setDecisionCapture(nullptr);
  delete mInspection;
  mInspection = nullptr;
  mPaused = false;
  mSingleStep = false;
  deleteAndClear(mLoopTimer);
  deleteAndClear(mMessageTimer);
  if (mInputSystem != nullptr)
    mInputSystem->cleanup();
  deleteAndClear(mInputSystem);
  deleteAndClear(mConcernManager);
  InterestContextBehavior::destroyInstance();
  ObstacleContextBehavior::destroyInstance();
  deleteAndClear(mGraphicsBufferManager);
  deleteAndClear(mSpriteManager);
  deleteAndClear(mMessageManager);
  deleteAndClear(mUnitManager);
  deleteAndClear(mComponentManager);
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

  if (!mHeadless && al_is_system_installed())
  {
    al_uninstall_audio();
    al_shutdown_image_addon();
    al_shutdown_font_addon();
    al_shutdown_ttf_addon();
    al_uninstall_keyboard();
    al_uninstall_mouse();
    al_shutdown_primitives_addon();
  }
  mState = COLD;
}

void Game::setSteeringThreads(unsigned int threads)
{
  mSteeringThreads = threads;
  if (mSteeringStep != nullptr)
    mSteeringStep->setThreads(threads);
}

SteeringStep* Game::getSteeringStep()
{
  if (mSteeringStep == nullptr)
    mSteeringStep = new SteeringStep(mSteeringThreads);
  return mSteeringStep;
}

void Game::updateWorld(float dt)
{
  if (mSteeringPath == SteeringPath::OPTIMIZED && getSteeringStep() != nullptr)
  {
    mSteeringStep->step(*mComponentManager, *mUnitManager, dt,
                        gatherSteeringContext(mConcernManager, mShowAIVisualization ? mLineSink : nullptr,
                                              mComponentManager->getDecisionCapture()));
    return;
  }
  mUnitManager->update();
  mComponentManager->updateContextComponents();
  mComponentManager->updatePhysicsComponents(dt);
}

// One frame: messages, input and HUD first, then the world (units' update,
// steering decisions, physics), then the drawing. The drawing order, back to
// front, is:
//   1. the wallpaper, laid by the previous frame's presentFrame (it is the
//      only thing that clears the back buffer);
//   2. the AI visualisation's debug lines, one batch, collected during the
//      steering decisions and drawn right after them;
//   3. the concerns, one held batch from the sprite atlas, in list order;
//   4. the units (UnitManager::draw, held as well);
//   5. the UI texts, the HUD among them (lower right corner);
// then the flip, after which the next frame's wallpaper goes down.
void Game::runFrame(float totalSeconds)
{
  gDeltaSeconds = static_cast<double>(totalSeconds) - gElapsedSeconds;
  gElapsedSeconds = totalSeconds;

  if (mUIManager != nullptr)
    mUIManager->update(gDeltaSeconds);
  {
    // A constant reload waits for the end of the world's part of the frame,
    // so that the world reads one set of constants per update.
    std::lock_guard<std::mutex> betweenReloads(GlobalConstantManager::worldLock());
    mMessageManager->processMessagesForThisFrame();
    if (mInputSystem != nullptr)
      mInputSystem->update();
    if (mDebugHud != nullptr)
      mDebugHud->update();

    // A selection ends with its unit (erased, reset, ...); ids are never reused.
    if (mInspection != nullptr && mInspection->unitID != INVALID_UNIT_ID &&
        mUnitManager->getUnit(mInspection->unitID) == nullptr)
      selectUnit(INVALID_UNIT_ID);

    if (mState == RUNNING)
      advanceWorld(static_cast<float>(gDeltaSeconds));
    else if (mLineBatch != nullptr)
      mLineBatch->clear();
    if (mSaveRequested)
    {
      mSaveRequested = false;
      saveRecording();
    }
  }
  if (mRecorder != nullptr && mRecorder->isFull() && !mFullNoticeShown)
  {
    mFullNoticeShown = true;
    showNotice("Recording stopped: it reached its size limit");
  }
  updateNotice();

  drawWorld();
}

void Game::advanceWorld(float dt)
{
  // A step's lines stay in the batch until the next step, so that a paused
  // world shows the lines of its last step every frame.
  if (!mPaused || mSingleStep)
  {
    if (mLineBatch != nullptr)
      mLineBatch->clear();
    const float step = mPaused ? SINGLE_STEP_SECONDS : dt;
    updateWorld(step);
    // The recording's time steps are the world's updates: a paused frame
    // adds none, and its actions go before the next update.
    if (mRecorder != nullptr)
      mRecorder->recordStep(step);
    mSingleStep = false;
  }
  else
  {
    evaluateInspection();
  }
  if (mLineBatch != nullptr && mGraphicsSystem != nullptr && mShowAIVisualization)
    mLineBatch->draw(false);
}

void Game::evaluateInspection()
{
  if (mInspection == nullptr || mInspection->unitID == INVALID_UNIT_ID)
    return;
  // The evaluation goes through the behaviours, which would draw their lines.
  LineSink* sink = mLineSink;
  mLineSink = nullptr;
  bool done = mSteeringPath == SteeringPath::OPTIMIZED && getSteeringStep() != nullptr &&
              mSteeringStep->evaluate(*mComponentManager, *mUnitManager, *mInspection,
                                      gatherSteeringContext(mConcernManager, nullptr, nullptr));
  if (!done)
  {
    const Unit* unit = mUnitManager->getUnit(mInspection->unitID);
    const ContextComponent* context =
        unit != nullptr ? mComponentManager->getContextComponent(unit->getContextComponentID()) : nullptr;
    const Unit* steered = nullptr;
    const PhysicsComponent* physics = nullptr;
    if (context != nullptr && mComponentManager->getDecisionTarget(*context) != nullptr &&
        context->getSteering()->findDecisionInputs(mUnitManager, mComponentManager, steered, physics))
    {
      // The next step caches the position component's position first.
      const PositionComponent* position =
          mComponentManager->getPositionComponent(steered->getPositionComponentID());
      const Vector2D p = position != nullptr ? position->getPosition() : steered->getPosition();
      context->getSteering()->evaluate(p, physics->getData(), *mInspection);
    }
    else
    {
      mInspection->valid = false;
    }
  }
  mLineSink = sink;
}

void Game::selectUnit(UnitID id)
{
  if (mInspection == nullptr)
  {
    if (id == INVALID_UNIT_ID)
      return;
    mInspection = new DecisionCapture();
  }
  mInspection->select(id);
  if (mComponentManager != nullptr)
    mComponentManager->setDecisionCapture(id != INVALID_UNIT_ID ? mInspection : nullptr);
}

void Game::selectUnitNear(const Vector2D& pos)
{
  UnitID nearest = INVALID_UNIT_ID;
  float nearestSquared = UNIT_SELECT_RADIUS * UNIT_SELECT_RADIUS;
  for (const auto& entry : mUnitManager->getUnits())
  {
    // Where the unit is drawn, which is where the user points.
    const PositionComponent* position =
        mComponentManager->getPositionComponent(entry.second->getPositionComponentID());
    const Vector2D p = position != nullptr ? position->getPosition() : entry.second->getPosition();
    const float dx = pos.x - p.x;
    const float dy = pos.y - p.y;
    const float squared = dx * dx + dy * dy;
    if (squared < nearestSquared || (squared == nearestSquared && nearest == INVALID_UNIT_ID))
    {
      nearest = entry.first;
      nearestSquared = squared;
    }
  }
  selectUnit(nearest);
}

UnitID Game::getSelectedUnit() const { return mInspection != nullptr ? mInspection->unitID : INVALID_UNIT_ID; }

void Game::requestSingleStep()
{
  if (mPaused)
    mSingleStep = true;
}

void Game::drawWorld()
{
  drawSprites();
  presentFrame();
}

void Game::drawSprites()
{
  if (mGraphicsSystem == nullptr)
    return;
  GraphicsBuffer* backBuffer = mGraphicsSystem->getBackBuffer();
  // Both concern pictures live in the sprite atlas: held, all concerns are
  // one batch, drawn in list order.
  GraphicsSystem::holdDrawing(true);
  for (Concern* concern : mConcernManager->getConcerns())
  {
    if (concern->mpSprite != nullptr)
      GraphicsSystem::draw(backBuffer, *concern->mpSprite, concern->mPos.x, concern->mPos.y, 0.0f);
  }
  GraphicsSystem::holdDrawing(false);
  mUnitManager->draw();
  // Over the world, under the UI texts; nothing while nothing is selected
  // and the world runs.
  if (mInspectorPanel != nullptr)
    mInspectorPanel->draw(*this);
  if (mUIManager != nullptr)
    mUIManager->draw(mGraphicsSystem);
}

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
  updateTitle();
  return mState;
}

void Game::updateTitle()
{
  float t = static_cast<float>(gElapsedSeconds);
  if (t <= 0.1f)
    return;
  mFPS = (1.0f - mFPSSmoothing) * (1.0f / (t - mLastTitleTime)) + mFPS * mFPSSmoothing;

  char fps[64];
  std::snprintf(fps, sizeof(fps), "%f", static_cast<double>(mFPS));
  std::string title = "Boids: " + std::to_string(mUnitManager->getUnitCount()) +
                      " | Points of Interest: " + std::to_string(mConcernManager->getConcerns().size()) +
                      " | FPS: " + fps;
  if (mGraphicsSystem != nullptr && mGraphicsSystem->getDisplay() != nullptr)
    al_set_window_title(mGraphicsSystem->getDisplay(), title.c_str());
  mLastTitleTime = static_cast<float>(gElapsedSeconds);
}

void Game::showNotice(const std::string& text)
{
  if (mUIManager == nullptr)
    return;
  if (mNotice == nullptr)
  {
    mNotice = mUIManager->createTextElement("RECORDING_NOTICE");
    if (mNotice == nullptr)
      return;
    mNotice->setFont(mUIManager->getFontPath("DEBUG_FONT"), UITextElement::TEXT_FONT_SIZE);
    mNotice->setColor(Color(255, 255, 255, 1.0f));
    mNotice->setPosition(NOTICE_X, NOTICE_Y);
  }
  mNotice->setText(text);
  mNoticeUntil = gElapsedSeconds + NOTICE_SECONDS;
}

void Game::updateNotice()
{
  if (mNotice != nullptr && !mNotice->getText().empty() && gElapsedSeconds >= mNoticeUntil)
    mNotice->setText(std::string());
}

namespace
{
bool writeWholeFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}
} // namespace

std::string Game::saveRecording(const std::string& folder)
{
  if (mRecorder == nullptr || mRecorder->isFull())
  {
    logWarning("Recording not saved: the recording stopped at its size limit.");
    showNotice("Recording not saved: it stopped at its size limit");
    return std::string();
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  char stamp[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  // Two saves in one second get a number after the second.
  std::string base = folder + "/" + stamp;
  for (int n = 2; std::filesystem::exists(base + ".scene", ec) || std::filesystem::exists(base + ".csv", ec); ++n)
    base = folder + "/" + stamp + "-" + std::to_string(n);

  const std::string scene = "# A session of contextsteer; replay: build/contextsteer-sim " + base + ".scene\n" +
                            formatScene(mRecorder->toScene());
  const std::string csv = std::string(STATE_CSV_HEADER) +
                          formatStateCsvRows(*mUnitManager, *mComponentManager, mRecorder->getUpdates());
  if (!writeWholeFile(base + ".scene", scene) || !writeWholeFile(base + ".csv", csv))
  {
    std::filesystem::remove(base + ".scene", ec);
    logWarning("Recording not saved: cannot write " + base + ".scene and .csv in " + folder + "/");
    showNotice("Recording not saved: cannot write to " + folder + "/");
    return std::string();
  }
  logMessage("Recording saved: " + base + ".scene and " + base + ".csv");
  showNotice("Saved " + base + ".scene");
  return base;
}
