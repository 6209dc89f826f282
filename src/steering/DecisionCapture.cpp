/*
 * Keeps a copy of one unit's decision so that it can be looked at after the step has moved on.
 * Selecting a unit resets the capture; record() then stores the basic decision, and the share and
 * memory steps add their parts using the count, mask, maps and choice it left.
 */
#include "steering/DecisionCapture.h"

#include <utility>

#include "steering/NeighbourBehaviors.h"

void DecisionCapture::select(UnitID id)
{
  // The old maps stay allocated; valid being false and count being 0 mark them as stale.
  unitID = id;
  valid = false;
  chosen = -1;
  maskedCount = 0;
  count = 0;
  shares.clear();
  rememberedDanger.clear();
  rememberedInterest.clear();
  direction = Vector2D();
  refined = false;
}

void DecisionCapture::record(const Vector2D& p, const PhysicsData& input, float dangerTolerance,
                             const Decision& decision, const Vector2D& acc)
{
  position = p;
  data = input;
  tolerance = dangerTolerance;
  count = decision.count;
  // Copied, because the decision points into scratch buffers that later decisions overwrite.
  danger.assign(decision.danger, decision.danger + count);
  interest.assign(decision.interest, decision.interest + count);
  masked.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    masked[i] = decision.isOpen(i) ? 0 : 1;
  maskedCount = count - decision.openCount;
  chosen = decision.chosen;
  acceleration = acc;
  valid = true;
  // Extras of the previous decision are dropped, so they cannot be paired with the new maps if the
  // later steps are not called.
  shares.clear();
  rememberedDanger.clear();
  rememberedInterest.clear();
  direction = Vector2D();
  refined = false;
}

void DecisionCapture::recordShares(const UnitLobes* lobes, const Vector2D* directions)
{
  shares.clear();
  if (lobes == nullptr)
    return;
  for (unsigned int k = 0; k < lobes->shareCount; ++k)
  {
    Share share;
    share.behavior = lobes->shares[k].behavior;
    share.danger.resize(count);
    share.interest.resize(count);
    for (unsigned int i = 0; i < count; ++i)
    {
      share.danger[i] = lobes->dangerShare(k, directions[i]);
      // Uses the mask record() stored, so that call must come first.
      share.interest[i] = masked[i] != 0 ? 0.0f : lobes->interestShare(k, directions[i]);
    }
    shares.push_back(std::move(share));
  }
}

void DecisionCapture::recordSteady(const SteadyChoice& steady, const float* rememberedDangerMap,
                                   const float* rememberedInterestMap, const Vector2D* directions)
{
  rememberedDanger.clear();
  rememberedInterest.clear();
  memory = steady.remembers() ? steady.memory : 0.0f;
  if (steady.remembers())
  {
    rememberedDanger.resize(count);
    rememberedInterest.resize(count);
    for (unsigned int i = 0; i < count; ++i)
    {
      // Already weighted: 0.5 remembered with a memory of 0.8 is stored as 0.4.
      rememberedDanger[i] = (rememberedDangerMap != nullptr ? rememberedDangerMap[i] : 0.0f) * steady.memory;
      rememberedInterest[i] = (rememberedInterestMap != nullptr ? rememberedInterestMap[i] : 0.0f) * steady.memory;
    }
  }
  refined = false;
  direction = Vector2D();
  // A braking unit has no slot to start from, so direction stays at its default.
  if (chosen < 0)
    return;
  const unsigned int best = static_cast<unsigned int>(chosen);
  direction = directions[best];
  if (!steady.subslot)
    return;
  const auto [prev, next] = slotNeighbours(best, count);
  // Repeats the decision's refinement from the stored interest and mask.
  direction = refinedDirection(interest.data(), directions, count, best, masked[prev] == 0, masked[next] == 0);
  refined = true;
}
