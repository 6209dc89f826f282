#include "world/World.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/AssetTable.h"
#include "graphics/SpriteManager.h"
#include "messaging/InteractionModes.h"
#include "steering/ContextSteering.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringContext.h"
#include "steering/SteeringSettings.h"
#include "steering/SteeringStep.h"
#include "units/ComponentManager.h"
#include "units/ContextComponent.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"

namespace
{
// Units within this many pixels of the cursor are erased.
constexpr float UNIT_ERASE_RADIUS = 30.0f;
// The most draws a replayed random erase catches up by, so that an absurd
// count in a scene cannot stall the run (a pool's worth of erases per erase
// draws far fewer).
constexpr std::uint64_t MAX_RANDOM_SKIP = 1u << 24;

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

// The component of id in an id-ordered table, looked for first at `next`:
// walking units in id order mostly meets their components in id order too,
// so a walk over every unit costs one step per component, not one search.
template <typename Map>
typename Map::mapped_type follow(const Map& table, typename Map::const_iterator& next, ComponentID id)
{
  if (id == INVALID_COMPONENT_ID)
    return nullptr;
  if (next == table.end() || next->first != id)
  {
    next = table.find(id);
    if (next == table.end())
      return nullptr;
  }
  return (next++)->second;
}

bool samePhysicsLimits(const WorldState::PhysicsLimits& a, const PhysicsData& d)
{
  return std::memcmp(&a.rotVel, &d.rotVel, sizeof(WorldState::PhysicsLimits)) == 0;
}
} // namespace

static_assert(sizeof(WorldState::PhysicsLimits) == sizeof(PhysicsData) - offsetof(PhysicsData, rotVel),
              "the limits are the physics record's fields after acc, in order");

World::World(float width, float height, const SpriteManager* sprites, bool program)
    : mConcerns(new ConcernManager(sprites)), mSettings(new SteeringSettings(mConcerns, program)),
      mComponents(new ComponentManager(width, height, mSettings)), mUnits(new UnitManager(mComponents, &mRandom)),
      mSprites(sprites)
{
}

World::~World()
{
  delete mSteeringStep;
  // Units first: deleting one destroys its components.
  delete mUnits;
  delete mComponents;
  delete mSettings;
  delete mConcerns;
}

const Sprite* World::unitSprite() const
{
  return mSprites != nullptr ? mSprites->getSprite(ENEMY_ARROW_SPRITE) : nullptr;
}

const ConstantSet& World::getConstants() const { return mSettings->constants(); }

void World::setLineSink(LineSink* sink)
{
  mLineSink = sink;
  mSettings->setLineSink(sink);
}

void World::setSteeringThreads(unsigned int threads)
{
  mSteeringThreads = threads;
  if (mSteeringStep != nullptr)
    mSteeringStep->setThreads(threads);
}

SteeringStep* World::getSteeringStep()
{
  if (mSteeringStep == nullptr)
    mSteeringStep = new SteeringStep(mSteeringThreads);
  return mSteeringStep;
}

void World::apply(const WorldCommand& command)
{
  WorldCommand done = command;
  bool tell = true;
  switch (command.kind)
  {
  case WorldCommand::PLACE_OBSTACLE:
    mConcerns->addObstacle(command.pos);
    break;
  case WorldCommand::PLACE_INTEREST:
    mConcerns->addInterest(command.pos);
    break;
  case WorldCommand::PLACE_UNITS:
    tell = placeUnits(done);
    break;
  case WorldCommand::ERASE:
    erase(command);
    break;
  case WorldCommand::RESET:
    mUnits->deleteAllUnits();
    mConcerns->clear();
    break;
  case WorldCommand::DELETE_UNITS_RANDOMLY:
    deleteUnitsRandomly(done);
    break;
  case WorldCommand::CONSTANTS:
  {
    const bool remembered = mSettings->steady().remembers();
    mSettings->setConstants(command.constants);
    mHaveConstants = true;
    // Memory turned off is forgotten: turned on again, it starts afresh.
    if (remembered && !mSettings->steady().remembers())
      forgetMaps();
    break;
  }
  case WorldCommand::REFRESH:
    refresh();
    break;
  case WorldCommand::STEP:
    step(command.dt);
    break;
  }
  if (tell && mListener != nullptr)
    mListener->onCommand(done);
}

bool World::placeUnits(WorldCommand& command)
{
  const std::int64_t asked = command.count;
  command.count = 0;
  const Sprite* sprite = unitSprite();
  if (sprite == nullptr)
    return false;
  PositionData position;
  position.pos = command.pos;
  position.facing = 0.0f;
  // A click reads the count anew before every comparison, so a reload in
  // between takes effect at once. Once the unit pool is full nothing more
  // can be created, so the loop ends there instead of counting up to a huge
  // value.
  auto wanted = [this, asked]() -> std::int64_t {
    return asked == WorldCommand::SPAWN_COUNT_FROM_CONSTANT ? mSettings->constants().unitsToSpawnOnClick : asked;
  };
  std::int64_t created = 0;
  while (created < wanted() && mUnits->createUnit(*sprite, position) != nullptr)
    ++created;
  command.count = created;
  return true;
}

void World::erase(const WorldCommand& command)
{
  const std::int32_t mode = command.mode;
  if (mode == ALL || mode == ALL_CONCERNS || mode == INTERESTS)
    removeConcernsAt(mConcerns, mConcerns->getInterests(), command.pos);
  if (mode == ALL || mode == ALL_CONCERNS || mode == OBSTACLES)
    removeConcernsAt(mConcerns, mConcerns->getObstacles(), command.pos);
  if (mode == ALL || mode == UNITS)
  {
    const std::vector<Unit*> hits = mUnits->getUnitsInRadius(command.pos, UNIT_ERASE_RADIUS);
    // Ids first: deleting a unit frees its slot.
    std::vector<UnitID> ids;
    ids.reserve(hits.size());
    for (const Unit* unit : hits)
      ids.push_back(unit->getID());
    for (const UnitID& id : ids)
      mUnits->deleteUnit(id);
  }
}

void World::deleteUnitsRandomly(WorldCommand& command)
{
  if (command.count >= 0)
  {
    // A replay draws what the session drew: the session had drawn count
    // numbers before this erase, this world may have drawn fewer.
    const std::uint64_t wanted = static_cast<std::uint64_t>(command.count);
    std::uint64_t skip = 0;
    while (getRandomDraws() < wanted && skip < MAX_RANDOM_SKIP)
    {
      mRandom.next();
      ++skip;
    }
  }
  command.count = static_cast<std::int64_t>(getRandomDraws());
  while (mUnits->getUnitCount() > 0)
    mUnits->deleteRandomUnit();
}

void World::refresh()
{
  // As the refresh message does: the obstacle range (the behaviour made if
  // needed), the interest behaviour made if needed and its range, then the
  // direction set.
  const ConstantSet& constants = mSettings->constants();
  if (ObstacleContextBehavior* obstacle = mSettings->obstacle())
    obstacle->setMaxDistance(constants.obstacleMaxDistance);
  if (mSettings->interest() != nullptr)
    mSettings->setInterestRange(constants.interestMaxDistance);
  mSettings->directions().buildFromConstant(constants.numberOfDirections);
}

void World::step(float dt)
{
  if (mSteeringPath == SteeringPath::OPTIMIZED && getSteeringStep() != nullptr)
  {
    mSteeringStep->step(*mComponents, *mUnits, dt,
                        gatherSteeringContext(*mSettings, mConcerns, mLineSink, mComponents->getDecisionCapture()));
    return;
  }
  mUnits->update();
  if (mSettings->neighbourStage().active())
    mSettings->neighbours().gather(*mUnits, *mComponents, false);
  mComponents->updateContextComponents(mUnits);
  mComponents->updatePhysicsComponents(dt);
}

WorldState World::capture() const
{
  WorldState state;
  capture(state);
  return state;
}

void World::capture(WorldState& state) const
{
  const auto& positions = mComponents->getPositionComponents();
  const auto& physics = mComponents->getPhysicsComponents();
  auto nextPosition = positions.begin();
  auto nextPhysics = physics.begin();
  state.units.clear();
  state.units.reserve(mUnits->getUnitCount());
  state.physicsLimits.clear();
  for (const auto& entry : mUnits->getUnits())
  {
    const Unit* unit = entry.second;
    WorldState::UnitRecord record;
    record.id = entry.first;
    record.position = unit->getPositionComponentID();
    record.physics = unit->getPhysicsComponentID();
    record.context = unit->getContextComponentID();
    record.cached = unit->getPositionData();
    if (const PositionComponent* p = follow(positions, nextPosition, record.position))
      record.current = p->getData();
    if (const PhysicsComponent* p = follow(physics, nextPhysics, record.physics))
    {
      const PhysicsData& data = p->getData();
      record.vel = data.vel;
      record.acc = data.acc;
      if (state.physicsLimits.empty() || !samePhysicsLimits(state.physicsLimits.back(), data))
      {
        WorldState::PhysicsLimits limits;
        std::memcpy(&limits.rotVel, &data.rotVel, sizeof(limits));
        state.physicsLimits.push_back(limits);
      }
      record.limits = static_cast<std::uint32_t>(state.physicsLimits.size() - 1);
    }
    state.units.push_back(record);
  }

  state.concerns.clear();
  state.concerns.reserve(mConcerns->getConcerns().size());
  for (const Concern* concern : mConcerns->getConcerns())
    state.concerns.push_back(WorldState::ConcernRecord{concern->mPos, concern->mType});

  state.nextUnitID = mUnits->getNextUnitID();
  mComponents->getNextIDs(state.nextPositionID, state.nextPhysicsID, state.nextContextID);
  state.randomDraws = getRandomDraws();
  state.random = mRandom;
  state.haveConstants = mHaveConstants;
  state.constants = mSettings->constants();
  const ObstacleContextBehavior* obstacle = mSettings->existingObstacle();
  state.haveObstacleRange = obstacle != nullptr;
  state.obstacleRange = obstacle != nullptr ? obstacle->getMaxDistance() : 0.0f;
  state.haveInterestRange = mSettings->existingInterest() != nullptr;
  state.interestRange = mSettings->interestRange();
  state.directionCount = mSettings->directions().count();

  state.rememberingUnits.clear();
  state.memory.clear();
  const std::size_t mapValues = 2u * state.directionCount;
  for (const WorldState::UnitRecord& record : state.units)
  {
    const ContextComponent* context = mComponents->getContextComponent(record.context);
    const ContextSteering* steering = context != nullptr ? context->getSteering() : nullptr;
    if (steering == nullptr || mapValues == 0 || steering->memory().size() != mapValues)
      continue;
    state.rememberingUnits.push_back(record.id);
    state.memory.insert(state.memory.end(), steering->memory().begin(), steering->memory().end());
  }
}

void World::forgetMaps()
{
  for (const auto& entry : mComponents->getContextComponents())
    if (ContextSteering* steering = entry.second->getSteering())
      steering->memory().clear();
}

void World::restore(const WorldState& state)
{
  // Constants first: making units reads them (the directions, the
  // behaviours' ranges).
  mSettings->setConstants(state.constants);
  mHaveConstants = state.haveConstants;

  // Units that are not in the state, or are there with other components, go.
  std::vector<UnitID> gone;
  {
    auto record = state.units.begin();
    for (const auto& entry : mUnits->getUnits())
    {
      while (record != state.units.end() && record->id < entry.first)
        ++record;
      const Unit* unit = entry.second;
      if (record == state.units.end() || record->id != entry.first ||
          record->position != unit->getPositionComponentID() || record->physics != unit->getPhysicsComponentID() ||
          record->context != unit->getContextComponentID())
        gone.push_back(entry.first);
    }
  }
  for (UnitID id : gone)
    mUnits->deleteUnit(id);

  const Sprite* sprite = unitSprite();
  {
    const auto& units = mUnits->getUnits();
    auto existing = units.begin();
    for (const WorldState::UnitRecord& record : state.units)
    {
      while (existing != units.end() && existing->first < record.id)
        ++existing;
      if ((existing == units.end() || existing->first != record.id) && sprite != nullptr)
        mUnits->restoreUnit(record.id, *sprite, record.position, record.physics, record.context);
    }
  }

  const auto& positions = mComponents->getPositionComponents();
  const auto& physics = mComponents->getPhysicsComponents();
  auto nextPosition = positions.begin();
  auto nextPhysics = physics.begin();
  {
    const auto& units = mUnits->getUnits();
    auto unit = units.begin();
    for (const WorldState::UnitRecord& record : state.units)
    {
      while (unit != units.end() && unit->first < record.id)
        ++unit;
      if (unit == units.end() || unit->first != record.id)
        continue;
      unit->second->cachePositionData(record.cached);
      if (PositionComponent* p = follow(positions, nextPosition, record.position))
        p->setData(record.current);
      if (PhysicsComponent* p = follow(physics, nextPhysics, record.physics))
      {
        PhysicsData data;
        data.vel = record.vel;
        data.acc = record.acc;
        if (record.limits < state.physicsLimits.size())
          std::memcpy(&data.rotVel, &state.physicsLimits[record.limits].rotVel, sizeof(WorldState::PhysicsLimits));
        p->setData(data);
      }
    }
  }

  // Concerns: kept when they already are the state's, else laid anew in
  // placement order (which also orders each kind's list).
  const std::vector<Concern*>& concerns = mConcerns->getConcerns();
  bool sameConcerns = concerns.size() == state.concerns.size();
  for (std::size_t i = 0; sameConcerns && i < concerns.size(); ++i)
    sameConcerns = std::memcmp(&concerns[i]->mPos, &state.concerns[i].pos, sizeof(Vector2D)) == 0 &&
                   concerns[i]->mType == state.concerns[i].type;
  if (!sameConcerns)
  {
    mConcerns->clear();
    for (const WorldState::ConcernRecord& concern : state.concerns)
    {
      if (concern.type == OBSTACLE)
        mConcerns->addObstacle(concern.pos);
      else
        mConcerns->addInterest(concern.pos);
    }
  }

  // What the steering was given, after the units (a new unit's steering may
  // build the directions from the constant).
  if (state.haveObstacleRange)
  {
    if (ObstacleContextBehavior* obstacle = mSettings->obstacle())
      obstacle->setMaxDistance(state.obstacleRange);
  }
  else if (state.units.empty())
  {
    // Made again by the next unit, from the constant then in force.
    mSettings->dropObstacle();
  }
  if (state.haveInterestRange)
    mSettings->interest();
  else if (state.units.empty())
    mSettings->dropInterest();
  mSettings->setInterestRange(state.interestRange);
  if (mSettings->directions().count() != state.directionCount)
    mSettings->directions().build(state.directionCount);

  // What the units remember: the state's, and nothing for the others.
  forgetMaps();
  const std::size_t mapValues = 2u * state.directionCount;
  for (std::size_t i = 0; i < state.rememberingUnits.size(); ++i)
  {
    if ((i + 1) * mapValues > state.memory.size())
      break;
    const Unit* unit = mUnits->getUnit(state.rememberingUnits[i]);
    const ContextComponent* context =
        unit != nullptr ? mComponents->getContextComponent(unit->getContextComponentID()) : nullptr;
    if (ContextSteering* steering = context != nullptr ? context->getSteering() : nullptr)
    {
      const auto first = state.memory.begin() + static_cast<std::ptrdiff_t>(i * mapValues);
      steering->memory().assign(first, first + static_cast<std::ptrdiff_t>(mapValues));
    }
  }

  mUnits->setNextUnitID(state.nextUnitID);
  mComponents->setNextIDs(state.nextPositionID, state.nextPhysicsID, state.nextContextID);
  mRandom = state.random;
}
