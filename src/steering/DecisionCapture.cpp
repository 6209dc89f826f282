#include "steering/DecisionCapture.h"

#include <utility>

#include "steering/NeighbourBehaviors.h"

void DecisionCapture::select(UnitID id)
{
  unitID = id;
  valid = false;
  chosen = -1;
  maskedCount = 0;
  count = 0;
  shares.clear();
}

void DecisionCapture::record(const Vector2D& p, const PhysicsData& input, float dangerTolerance,
                             const Decision& decision, const Vector2D& acc)
{
  position = p;
  data = input;
  tolerance = dangerTolerance;
  count = decision.count;
  danger.assign(decision.danger, decision.danger + count);
  interest.assign(decision.interest, decision.interest + count);
  masked.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    masked[i] = decision.isOpen(i) ? 0 : 1;
  maskedCount = count - decision.openCount;
  chosen = decision.chosen;
  acceleration = acc;
  valid = true;
  shares.clear();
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
      share.interest[i] = masked[i] != 0 ? 0.0f : lobes->interestShare(k, directions[i]);
    }
    shares.push_back(std::move(share));
  }
}
