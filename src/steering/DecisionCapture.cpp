#include "steering/DecisionCapture.h"

void DecisionCapture::select(UnitID id)
{
  unitID = id;
  valid = false;
  chosen = -1;
  maskedCount = 0;
  count = 0;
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
}
