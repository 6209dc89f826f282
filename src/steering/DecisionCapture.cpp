#include "steering/DecisionCapture.h"

void DecisionCapture::select(UnitID id)
{
  unitID = id;
  valid = false;
  chosen = -1;
  maskedCount = 0;
  count = 0;
}

void DecisionCapture::record(const Vector2D& p, const PhysicsData& input, const float* dangerMap,
                             const float* interestMap, unsigned int slots, float dangerTolerance, const Vector2D& acc)
{
  position = p;
  data = input;
  tolerance = dangerTolerance;
  count = slots;
  danger.assign(dangerMap, dangerMap + slots);
  interest.assign(interestMap, interestMap + slots);
  masked.resize(slots);
  maskedCount = 0;
  for (unsigned int i = 0; i < slots; ++i)
  {
    // The decision's own masking test: equal to the tolerance does not mask.
    masked[i] = dangerMap[i] > dangerTolerance ? 1 : 0;
    maskedCount += masked[i];
  }
  chosen = chooseSlot(interestMap, slots);
  acceleration = acc;
  valid = true;
}
