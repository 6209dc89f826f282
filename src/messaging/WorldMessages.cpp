// process() of the messages that change the world: placing, erasing,
// resetting, and pushing reloaded constants into the steering code. Each
// builds the command and hands it to the world's one door; the constants
// the store loaded reach the world as a command before the first of them
// that reads one.
#include "messaging/GameMessages.h"

#include "app/Game.h"
#include "messaging/InteractionModes.h"
#include "world/World.h"

namespace
{
// The world messages change the world, or nothing while there is none.
World* world() { return gGame != nullptr ? gGame->getWorld() : nullptr; }
} // namespace

void CreateObjectMessage::process()
{
  World* target = world();
  if (target == nullptr)
    return;
  switch (InteractionModes::sPlacementMode)
  {
  case OBSTACLE:
    target->apply(WorldCommand::placeObstacle(mPos));
    break;
  case INTEREST:
    target->apply(WorldCommand::placeInterest(mPos));
    break;
  case UNIT:
    // The burst reads UNITS_TO_SPAWN_ON_CLICK: a read of the store.
    gGame->feedConstants(true);
    target->apply(WorldCommand::placeUnits(mPos, WorldCommand::SPAWN_COUNT_FROM_CONSTANT));
    break;
  default:
    break;
  }
}

void DeleteObjectMessage::process()
{
  if (World* target = world())
    target->apply(WorldCommand::erase(mPos, InteractionModes::sDeleteMode));
}

void DeleteAUnitMessage::process()
{
  if (World* target = world())
    target->apply(WorldCommand::deleteUnitsRandomly(WorldCommand::DRAWS_AS_THEY_STAND));
}

void ResetGameMessage::process()
{
  if (World* target = world())
    target->apply(WorldCommand::reset());
}

void RefreshAIValuesMessage::process()
{
  if (World* target = world())
  {
    // The values loaded go in first, then into the steering (a refresh reads
    // the constants, as a placement of units does).
    gGame->feedConstants(true);
    target->apply(WorldCommand::refresh());
  }
}
