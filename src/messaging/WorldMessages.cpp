// process() of the messages that change the world: placing, erasing,
// resetting, and pushing reloaded constants into the steering code.
#include "messaging/GameMessages.h"

#include <vector>

#include "world/ConcernManager.h"
#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "config/GlobalConstantManager.h"
#include "messaging/InteractionModes.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "graphics/SpriteManager.h"
#include "record/SessionRecorder.h"
#include "units/UnitManager.h"

namespace
{
// Units within this many pixels of the cursor are erased.
constexpr float UNIT_ERASE_RADIUS = 30.0f;

// Removes every concern of the list that contains p, first in list order each
// time, so that any number of stacked concerns under the cursor go.
void removeConcernsAt(ConcernManager* concerns, const std::vector<Concern*>& list, const Vector2D& p)
{
  for (;;)
  {
    Concern* hit = nullptr;
    for (Concern* concern : list)
    {
      if (concern->contains(p))
      {
        hit = concern;
        break;
      }
    }
    if (hit == nullptr)
      return;
    concerns->removeConcern(hit);
  }
}
} // namespace

void CreateObjectMessage::process()
{
  if (gGame == nullptr)
    return;
  switch (InteractionModes::sPlacementMode)
  {
  case OBSTACLE:
    if (ConcernManager* concerns = gGame->getConcernManager())
      concerns->addObstacle(mPos);
    if (SessionRecorder* recorder = SessionRecorder::getActive())
      recorder->recordObstacle(mPos);
    break;
  case INTEREST:
    if (ConcernManager* concerns = gGame->getConcernManager())
      concerns->addInterest(mPos);
    if (SessionRecorder* recorder = SessionRecorder::getActive())
      recorder->recordInterest(mPos);
    break;
  case UNIT:
  {
    UnitManager* units = gGame->getUnitManager();
    SpriteManager* sprites = gGame->getSpriteManager();
    const Sprite* sprite = sprites != nullptr ? sprites->getSprite(ENEMY_ARROW_SPRITE) : nullptr;
    if (units == nullptr || sprite == nullptr)
      break;
    PositionData position;
    position.pos = mPos;
    position.facing = 0.0f;
    // The count is read anew before every comparison, so a reload in between
    // takes effect at once. Once the unit pool is full nothing more can be
    // created, so the loop ends there instead of counting up to a huge value.
    std::uint32_t created = 0;
    for (std::int32_t counter = 0; counter < GlobalConstantManager::getInt("UNITS_TO_SPAWN_ON_CLICK"); ++counter)
    {
      if (units->createUnit(*sprite, position) == nullptr)
        break;
      ++created;
    }
    // Recorded after the loop, as the units it made: the constant it read
    // is recorded (by the read) before this.
    if (SessionRecorder* recorder = SessionRecorder::getActive())
      recorder->recordUnits(mPos, created);
    break;
  }
  default:
    break;
  }
}

void DeleteObjectMessage::process()
{
  if (gGame == nullptr)
    return;
  const DeleteMode mode = InteractionModes::sDeleteMode;
  if (SessionRecorder* recorder = SessionRecorder::getActive())
    recorder->recordErase(mPos, mode);
  ConcernManager* concerns = gGame->getConcernManager();
  if (concerns != nullptr)
  {
    if (mode == ALL || mode == ALL_CONCERNS || mode == INTERESTS)
      removeConcernsAt(concerns, concerns->getInterests(), mPos);
    if (mode == ALL || mode == ALL_CONCERNS || mode == OBSTACLES)
      removeConcernsAt(concerns, concerns->getObstacles(), mPos);
  }
  if (mode == ALL || mode == UNITS)
  {
    if (UnitManager* units = gGame->getUnitManager())
    {
      const std::vector<Unit*> hits = units->getUnitsInRadius(mPos, UNIT_ERASE_RADIUS);
      // Ids first: deleting a unit frees its slot.
      std::vector<UnitID> ids;
      ids.reserve(hits.size());
      for (const Unit* unit : hits)
        ids.push_back(unit->getID());
      for (const UnitID& id : ids)
        units->deleteUnit(id);
    }
  }
}

void DeleteAUnitMessage::process()
{
  if (gGame == nullptr || gGame->getUnitManager() == nullptr)
    return;
  UnitManager* units = gGame->getUnitManager();
  if (SessionRecorder* recorder = SessionRecorder::getActive())
    recorder->recordDeleteUnitsRandomly(UnitManager::getRandomDraws());
  while (units->getUnitCount() > 0)
    units->deleteRandomUnit();
}

void ResetGameMessage::process()
{
  if (gGame == nullptr)
    return;
  if (SessionRecorder* recorder = SessionRecorder::getActive())
    recorder->recordReset();
  if (UnitManager* units = gGame->getUnitManager())
    units->deleteAllUnits();
  if (ConcernManager* concerns = gGame->getConcernManager())
    concerns->clear();
}

void RefreshAIValuesMessage::process()
{
  if (gGame == nullptr || gGame->getUnitManager() == nullptr)
    return;
  const float obstacleMaxDistance = GlobalConstantManager::getFloat("OBSTACLE_MAX_DISTANCE");
  if (ObstacleContextBehavior* obstacle = ObstacleContextBehavior::getInstance())
    obstacle->setMaxDistance(obstacleMaxDistance);
  if (InterestContextBehavior::getInstance() != nullptr)
    InterestContextBehavior::reloadMaxDistance();
  buildDirectionsFromConstant(GlobalConstantManager::getInt("NUMBER_OF_DIRECTIONS"));
  // After the reads above, which record the constants they saw first.
  if (SessionRecorder* recorder = SessionRecorder::getActive())
    recorder->recordRefresh();
}
