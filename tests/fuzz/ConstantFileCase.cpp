#include "ConstantFileCase.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzCaseSupport.h"
#include "steering/SteeringSettings.h"
#include "world/World.h"
#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"
#include "config/GlobalConstantManager.h"
#include "messaging/InteractionModes.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "graphics/SpriteManager.h"
#include "sim/RunDigest.h"
#include "steering/SteeringStep.h"
#include "units/UnitManager.h"

namespace
{
constexpr float DT = 1.0f / 60.0f;
// Two threads, and a split at any size, so that the batched path divides even
// the few units of this world between its threads.
constexpr unsigned int STEERING_THREADS = 2;
constexpr std::size_t SPLIT_ANY_WORK = 1;

// Concerns around the click and the placed units, so that rays hit obstacles
// from several sides and every unit has a point of interest in some range.
const Vector2D OBSTACLE_CORNERS[] = {{700.0f, 340.0f}, {560.0f, 300.0f}, {100.0f, 100.0f}, {1100.0f, 600.0f}};
const Vector2D INTEREST_CORNERS[] = {{900.0f, 200.0f}, {200.0f, 500.0f}, {600.0f, 100.0f}, {1150.0f, 650.0f}};
// On the world's edges and corners (where the clamp works) and inside.
const Vector2D PLACED[ConstantFileCase::PLACED_UNITS] = {{0.0f, 0.0f},      {1200.0f, 700.0f}, {600.0f, 350.0f},
                                                         {20.0f, 680.0f},   {1180.0f, 15.0f},  {300.0f, 200.0f}};
const Vector2D CLICK(640.0f, 360.0f);

const char* pathName(SteeringPath path) { return path == SteeringPath::REFERENCE ? "reference" : "batched"; }
} // namespace

ConstantFileCase::~ConstantFileCase() { finish(); }

bool ConstantFileCase::start(const std::string& assetsFolder, std::string& error)
{
  if (!linkAssetsFolder(assetsFolder, error))
    return false;
  if (!mHeadless.start(error))
    return false;
  mGame = mHeadless.get();
  mGame->setSteeringThreads(STEERING_THREADS);
  if (SteeringStep* step = mGame->getSteeringStep())
    step->setMinimumSplitWork(SPLIT_ANY_WORK);
  mGame->setShowAIVisualization(true);
  mGame->setLineSink(&mLines);
  mGame->setState(RUNNING);
  return true;
}

void ConstantFileCase::finish()
{
  mHeadless.stop();
  mGame = nullptr;
}

void ConstantFileCase::resetWorld()
{
  // Whatever the last run left queued runs against its own constants first.
  mGame->getMessageManager()->processMessagesForThisFrame();
  ResetGameMessage reset;
  reset.process();
  // As in a fresh process: no behaviours (the next context component
  // creates them from the new constants), an empty direction set (the next
  // ContextSteering builds it from NUMBER_OF_DIRECTIONS), no store (the next
  // read loads ./ai_data.xml), the start-up interaction modes. Without this a
  // file that fails to load would run with the previous input's values.
  SteeringSettings& settings = *mGame->getWorld()->getSteeringSettings();
  settings.dropInterest();
  settings.dropObstacle();
  settings.setConstants(ConstantSet());
  buildDirections(0);
  GlobalConstantManager::resetForTesting(std::string(), false);
  InteractionModes::resetToDefaults();
  mLines.clear();
}

std::string ConstantFileCase::checkUnits(int frame, FrameRecord& record, bool& moved) const
{
  const float width = static_cast<float>(DISPLAY_WIDTH);
  const float height = static_cast<float>(DISPLAY_HEIGHT);
  std::string failure;
  Fnv1aDigest digest;
  mGame->getUnitManager()->forEachUnitState(
      *mGame->getComponentManager(), [&](UnitID id, const PositionData& p, const PhysicsData& v) {
        const bool finite = std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.facing) &&
                            std::isfinite(v.vel.x) && std::isfinite(v.vel.y);
        const bool inside = p.pos.x >= 0.0f && p.pos.x <= width && p.pos.y >= 0.0f && p.pos.y <= height;
        if (!finite || !inside)
        {
          char text[256];
          std::snprintf(text, sizeof(text), "frame %d: unit %u at (%g, %g) facing %g velocity (%g, %g)", frame,
                        static_cast<unsigned int>(id), static_cast<double>(p.pos.x), static_cast<double>(p.pos.y),
                        static_cast<double>(p.facing), static_cast<double>(v.vel.x), static_cast<double>(v.vel.y));
          failure = text;
          return false;
        }
        if (v.vel.x != 0.0f || v.vel.y != 0.0f)
          moved = true;
        digest.add(p);
        digest.add(v);
        return true;
      });
  record.unitDigest = digest.value();
  return failure;
}

std::string ConstantFileCase::runPath(SteeringPath path, std::vector<FrameRecord>& frames, Stats& stats)
{
  resetWorld();
  mGame->setSteeringPath(path);

  ConcernManager* concerns = mGame->getConcernManager();
  for (const Vector2D& pos : OBSTACLE_CORNERS)
    concerns->addObstacle(pos);
  for (const Vector2D& pos : INTEREST_CORNERS)
    concerns->addInterest(pos);

  // The program's first read of a constant: a click in unit placement mode.
  // It creates the store, which loads ./ai_data.xml and queues the refresh
  // that pushes the constants into the steering; that refresh runs in this
  // same pass, right after the click.
  UnitManager* units = mGame->getUnitManager();
  InteractionModes::sPlacementMode = UNIT;
  mGame->getMessageManager()->addMessage(new CreateObjectMessage(CLICK), 0);
  mGame->getMessageManager()->processMessagesForThisFrame();
  stats.unitsFromClick = units->getUnitCount();
  if (units->getUnitCount() > MAX_CLICK_UNITS)
  {
    std::vector<UnitID> extra;
    unsigned int kept = 0;
    for (const auto& entry : units->getUnits())
    {
      if (kept < MAX_CLICK_UNITS)
        ++kept;
      else
        extra.push_back(entry.first);
    }
    for (const UnitID& id : extra)
      units->deleteUnit(id);
  }

  const Sprite* sprite = mGame->getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE);
  for (const Vector2D& pos : PLACED)
  {
    PositionData data;
    data.pos = pos;
    data.facing = 0.0f;
    units->createUnit(*sprite, data);
  }
  stats.unitsSteered = units->getUnitCount();

  for (int frame = 1; frame <= FRAMES; ++frame)
  {
    mGame->getMessageManager()->processMessagesForThisFrame();
    mLines.clear();
    mGame->updateWorld(DT);
    if (path == SteeringPath::OPTIMIZED)
    {
      // Every unit decides in every frame; the batched step must have made
      // each decision itself, or the comparison below proves nothing.
      const std::size_t batched = mGame->getSteeringStep()->getBatchedDecisions();
      if (batched != units->getUnitCount())
        return "frame " + std::to_string(frame) + ": the batched path made " + std::to_string(batched) + " of " +
               std::to_string(units->getUnitCount()) + " decisions";
      stats.batchedDecisions += batched;
    }
    FrameRecord record;
    std::string failure = checkUnits(frame, record, stats.anyUnitMoved);
    if (!failure.empty())
      return std::string(pathName(path)) + " path, " + failure;
    record.lineCount = mLines.getLines().size();
    Fnv1aDigest lines;
    for (const DebugLine& line : mLines.getLines())
      lines.add(line);
    record.lineDigest = lines.value();
    stats.lines += record.lineCount;
    frames.push_back(std::move(record));
    // The watcher's reload of an unchanged file, between two frames: the
    // values are stored again and a second refresh runs in the next frame.
    if (frame == 2)
      GlobalConstantManager::getInstance()->loadConstants();
  }
  return std::string();
}

std::string ConstantFileCase::run(const std::uint8_t* data, std::size_t size, Stats* stats)
{
  if (mGame == nullptr)
    return "the harness was not started";
  {
    std::ofstream out("ai_data.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
      return "cannot write ai_data.xml";
  }

  Stats reference;
  Stats batched;
  std::vector<FrameRecord> referenceFrames;
  std::vector<FrameRecord> batchedFrames;
  std::string failure = runPath(SteeringPath::REFERENCE, referenceFrames, reference);
  if (failure.empty())
    failure = runPath(SteeringPath::OPTIMIZED, batchedFrames, batched);
  if (stats != nullptr)
  {
    *stats = reference;
    stats->batchedDecisions = batched.batchedDecisions;
  }
  if (!failure.empty())
    return failure;

  if (reference.unitsFromClick != batched.unitsFromClick || reference.unitsSteered != batched.unitsSteered)
    return "the two runs built different worlds";
  for (std::size_t f = 0; f < referenceFrames.size(); ++f)
  {
    const FrameRecord& a = referenceFrames[f];
    const FrameRecord& b = batchedFrames[f];
    if (a.unitDigest != b.unitDigest)
      return "frame " + std::to_string(f + 1) + ": the reference and the batched path moved the units differently";
    if (a.lineCount != b.lineCount || a.lineDigest != b.lineDigest)
      return "frame " + std::to_string(f + 1) + ": the reference and the batched path drew different lines (" +
             std::to_string(a.lineCount) + " and " + std::to_string(b.lineCount) + ")";
  }
  return std::string();
}

