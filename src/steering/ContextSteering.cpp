/*
 * Turns a unit's position, velocity and surroundings into an acceleration by scoring a ring of
 * directions for danger and interest. A decision gathers its inputs, shapes the neighbour lobes,
 * fills the maps, blends them with the unit's memory if that is on, masks dangerous slots, picks
 * one and blends it with its two neighbours. The stepping path writes the memory and the steering
 * data, while the const path reads the memory and puts its result in a capture. Scratch maps,
 * lobes and the memory copy are thread-local, so their contents hold for one decision at a time.
 */
#include "steering/ContextSteering.h"

#include <algorithm>

#include "units/ComponentManager.h"
#include "steering/DirectionSet.h"
#include "steering/DecisionCapture.h"
#include "steering/IContextBehavior.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/SteeringSettings.h"
#include "units/UnitManager.h"

void ContextMaps::prepare(unsigned int count)
{
  // Only the danger map's size is checked, so the two vectors must be resized together. The fills
  // below run even when the size is unchanged, because the behaviours add onto what is there.
  if (danger.size() != count)
  {
    danger.resize(count);
    interest.resize(count);
  }
  std::fill(danger.begin(), danger.end(), 0.0f);
  std::fill(interest.begin(), interest.end(), 0.0f);
}

Vector2D computeSteeringAcceleration(const Vector2D& p, const PhysicsData& data, BehaviorSpan dangerBehaviors,
                                     BehaviorSpan interestBehaviors,
                                     float dangerTolerance, const Vector2D* directions, unsigned int count,
                                     ContextMaps& maps, const UnitLobes* lobes, const SteadyChoice& steady,
                                     const float* remembered, float* remember)
{
  maps.prepare(count);
  float* danger = maps.danger.data();
  float* interest = maps.interest.data();

  // Every danger behaviour sees every slot (the visualisation relies on this
  // order: all obstacle lines of a unit first, then its interest lines).
  for (const IContextBehavior* behavior : dangerBehaviors)
    for (unsigned int i = 0; i < count; ++i)
      danger[i] = danger[i] + behavior->evaluate(p, directions[i]);
  // Without lobes the share count is 0, so both share loops fall away and lobes is not
  // dereferenced.
  const unsigned int shares = lobes != nullptr ? lobes->shareCount : 0u;
  for (unsigned int k = 0; k < shares; ++k)
    for (unsigned int i = 0; i < count; ++i)
      danger[i] = danger[i] + lobes->dangerShare(k, directions[i]);

  // With the memory on every slot's interest is formed: the mask comes
  // after the blend with the remembered maps.
  const bool remembers = steady.remembers();
  for (unsigned int i = 0; i < count; ++i)
  {
    // A skipped slot keeps the 0 from prepare(), which chooseSlot cannot start from, and its
    // interest behaviours are not evaluated. With tolerance 0.5, danger 0.5 stays open and 0.6 is
    // skipped.
    if (!remembers && danger[i] > dangerTolerance)
      continue;
    for (const IContextBehavior* behavior : interestBehaviors)
      interest[i] = behavior->evaluate(p, directions[i]) + interest[i];
    for (unsigned int k = 0; k < shares; ++k)
      interest[i] = lobes->interestShare(k, directions[i]) + interest[i];
  }

  if (remembers)
  {
    // Both old values of a slot are read before either is written, which is what lets remember and
    // remembered be the same buffer. Danger fills the first count values and interest the next
    // count: with 8 slots, slot 3 uses entries 3 and 11.
    for (unsigned int i = 0; i < count; ++i)
    {
      const float keptDanger = rememberedValue(remembered != nullptr ? remembered[i] : 0.0f, danger[i], steady);
      const float keptInterest =
          rememberedValue(remembered != nullptr ? remembered[count + i] : 0.0f, interest[i], steady);
      if (remember != nullptr)
      {
        remember[i] = keptDanger;
        // Stored before the mask is applied, so a slot blocked now still carries its interest into
        // the next decision and does not restart from 0 when it opens.
        remember[count + i] = keptInterest;
      }
      danger[i] = keptDanger;
      // Equal to the tolerance does not mask.
      interest[i] = keptDanger > dangerTolerance ? 0.0f : keptInterest;
    }
  }

  const int chosen = chooseSlot(interest, count);
  if (!steady.subslot || chosen < 0)
    return blendChosen(interest, directions, count, chosen, data);
  // From here the danger map holds the blended values if the memory is on, so the neighbours are
  // judged open or masked by the same test that masked their interest.
  const unsigned int best = static_cast<unsigned int>(chosen);
  const auto [prev, next] = slotNeighbours(best, count);
  const Vector2D refined = refinedDirection(interest, directions, count, best, !(danger[prev] > dangerTolerance),
                                            !(danger[next] > dangerTolerance));
  return blendFrom(refined, interest, directions, count, chosen, data);
}

int chooseSlot(const float* interest, unsigned int count)
{
  bool haveBest = false;
  unsigned int best = 0;
  for (unsigned int i = 0; i < count; ++i)
  {
    // Until a positive value turns up there is nothing to compare with; afterwards the strict
    // comparison keeps the earlier of equal slots. Interest {0, 0.4, 0.7, 0.7} gives slot 1, then
    // 2, and stays at 2. A NaN fails both comparisons and is passed over.
    if (!haveBest)
    {
      if (interest[i] > 0.0f)
      {
        best = i;
        haveBest = true;
      }
    }
    else if (interest[i] > interest[best])
    {
      best = i;
    }
  }
  return haveBest ? static_cast<int>(best) : -1;
}

Vector2D chooseAndBlend(const float* interest, const Vector2D* directions, unsigned int count, const PhysicsData& data)
{
  return blendChosen(interest, directions, count, chooseSlot(interest, count), data);
}

Vector2D blendChosen(const float* interest, const Vector2D* directions, unsigned int count, int chosen,
                     const PhysicsData& data)
{
  // An empty direction set also ends here, since chooseSlot gives -1 for count 0, so directions is
  // not read.
  if (chosen < 0)
    return data.vel * BRAKING_GAIN;
  return blendFrom(directions[chosen], interest, directions, count, chosen, data);
}

Vector2D blendFrom(const Vector2D& chosenDirection, const float* interest, const Vector2D* directions,
                   unsigned int count, int chosen, const PhysicsData& data)
{
  if (chosen < 0)
    return data.vel * BRAKING_GAIN;

  // A masked neighbour has interest 0 and so adds nothing to the blend.
  const unsigned int best = static_cast<unsigned int>(chosen);
  const auto [prev, next] = slotNeighbours(best, count);
  // The chosen slot enters with weight 1, its neighbours by their interest.
  Vector2D d = (chosenDirection + directions[prev] * interest[prev]) + directions[next] * interest[next];
  d.normalize();
  // Adding the difference from the current heading turns the unit harder the further it is off
  // course. Heading (1, 0) with d = (0, 1) gives e = (-1, 1) and f = (-1, 2). For unit vectors f
  // has length 1 when they agree and 3 when they are opposed, so the result can exceed maxAcc.
  const Vector2D velDir = data.vel.normalized();
  const Vector2D e = d - velDir;
  const Vector2D f = d + e;
  return f * data.maxAcc;
}

namespace
{
// The reference decision's record: its maps, the slots its own test masked
// and the slot its choice took.
void recordDecision(DecisionCapture& capture, const Vector2D& p, const PhysicsData& input, const ContextMaps& maps,
                    unsigned int count, float tolerance, const Vector2D& acc, const UnitLobes* lobes,
                    const Vector2D* directions, const SteadyChoice& steady, const float* remembered)
{
  // One bit per slot, rounded up to whole 32-bit words: 33 slots take two words, and slot 32 is
  // bit 0 of the second.
  std::vector<std::uint32_t> open((count + 31) / 32, 0u);
  Decision decision;
  decision.count = count;
  decision.danger = maps.danger.data();
  decision.interest = maps.interest.data();
  for (unsigned int i = 0; i < count; ++i)
  {
    // Equal to the tolerance does not mask.
    if (!(maps.danger[i] > tolerance))
    {
      open[i / 32] |= 1u << (i % 32);
      ++decision.openCount;
    }
  }
  decision.open = open.data();
  // Choosing again on the finished maps gives the slot the decision took, since the masked
  // interest is already 0 there.
  decision.chosen = chooseSlot(maps.interest.data(), count);
  // record() must come first: the two calls after it use the count, mask and choice it stores.
  capture.record(p, input, tolerance, decision, acc);
  capture.recordShares(lobes, directions);
  capture.recordSteady(steady, remembered, remembered != nullptr ? remembered + count : nullptr, directions);
}
} // namespace

ContextSteering::ContextSteering(SteeringSettings* settings)
    : mSteeringData(DEFAULT_PHYSICS_DATA), mUnitID(INVALID_UNIT_ID), mSettings(settings)
{
  // The direction set belongs to the shared settings, so the first steering made on them builds it
  // and later ones find it filled.
  if (mSettings->directions().empty())
    mSettings->directions().buildFromConstant(mSettings->constants().numberOfDirections);
}

// The outputs may be used only after a true result: unit can already be set when the physics
// lookup fails.
bool ContextSteering::findDecisionInputs(const UnitManager* units, const ComponentManager* components,
                                         const Unit*& unit, const PhysicsComponent*& physics) const
{
  if (units == nullptr || components == nullptr)
    return false;
  unit = units->getUnit(mUnitID);
  if (unit == nullptr)
    return false;
  physics = components->getPhysicsComponent(unit->getPhysicsComponentID());
  return physics != nullptr;
}

bool ContextSteering::decide(const UnitManager* units, const ComponentManager* components,
                             DecisionCapture* capture)
{
  const Unit* unit = nullptr;
  const PhysicsComponent* physics = nullptr;
  if (!findDecisionInputs(units, components, unit, physics))
    return false;

  PhysicsData data = physics->getData();
  // One set of maps per thread, reused by every decision on it.
  thread_local ContextMaps maps;
  const float tolerance = mSettings->constants().dangerTolerance;
  const DirectionSet& directions = mSettings->directions();
  const UnitLobes* lobes = neighbourLobes(unit->getPosition(), data, mSettings->neighbours());
  const SteadyChoice& steady = mSettings->steady();
  const unsigned int count = directions.count();
  const float* remembered = nullptr;
  float* remember = nullptr;
  // What the inspector shows as remembered: the memory before this decision
  // writes over it.
  thread_local MapMemory before;
  // The buffer is shared by the units decided on this thread, so a previous unit's copy must go;
  // empty means nothing was remembered.
  before.clear();
  if (steady.remembers() && count != 0)
  {
    remembered = rememberedFor(count);
    if (capture != nullptr && remembered != nullptr)
      before.assign(remembered, remembered + 2u * count);
    // No memory of this size: zeros are laid out to be written into, while remembered stays null
    // and reads as zeros too. A memory kept for another direction count is dropped here.
    if (remembered == nullptr)
      mMemory.assign(2u * count, 0.0f);
    remember = mMemory.data();
  }
  data.acc = computeSteeringAcceleration(unit->getPosition(), data, mDangerBehaviors, mInterestBehaviors, tolerance,
                                         directions.data(), count, maps, lobes, steady, remembered, remember);
  // The record is fetched again because data.acc now holds the new acceleration, and the capture
  // wants the input as it was before.
  if (capture != nullptr)
    recordDecision(*capture, unit->getPosition(), physics->getData(), maps, count, tolerance, data.acc, lobes,
                   directions.data(), steady, before.empty() ? nullptr : before.data());
  mSteeringData = data;
  return true;
}

const UnitLobes* ContextSteering::neighbourLobes(const Vector2D& p, const PhysicsData& data,
                                                const NeighbourIndex& index) const
{
  const NeighbourStage& stage = mSettings->neighbourStage();
  if (!stage.active())
    return nullptr;
  thread_local NeighbourList neighbours;
  thread_local UnitLobes lobes;
  index.scan(p, mUnitID, stage.reachSquared, neighbours);
  stage.shape(UnitView{p, data.vel, mUnitID}, neighbours, lobes);
  return &lobes;
}

// Passing null for remember leaves the unit's memory unchanged, so repeated calls with the same
// inputs do not drift, and the remembered maps can be recorded directly without the copy decide()
// makes.
void ContextSteering::evaluate(const Vector2D& p, const PhysicsData& data, DecisionCapture& capture,
                               const NeighbourIndex* neighbours) const
{
  const float tolerance = mSettings->constants().dangerTolerance;
  const DirectionSet& directions = mSettings->directions();
  const UnitLobes* lobes = neighbourLobes(p, data, neighbours != nullptr ? *neighbours : mSettings->neighbours());
  const SteadyChoice& steady = mSettings->steady();
  // Reads the unit's memory and writes none.
  const float* remembered = steady.remembers() ? rememberedFor(directions.count()) : nullptr;
  const Vector2D acc =
      computeSteeringAcceleration(p, data, mDangerBehaviors, mInterestBehaviors, tolerance, directions.data(),
                                  directions.count(), capture.scratch, lobes, steady, remembered, nullptr);
  recordDecision(capture, p, data, capture.scratch, directions.count(), tolerance, acc, lobes, directions.data(),
                 steady, remembered);
}
