#pragma once

#include <cstdint>
#include <vector>

#include "steering/ContextSteering.h"
#include "steering/DecisionKernel.h"
#include "units/Component.h"
#include "units/Unit.h"
#include "units/Vector2D.h"

struct UnitLobes;

// One unit's steering decision as the decision made it: its inputs, its
// danger and interest maps, which slots were masked, the slot it chose and
// the acceleration it produced. The steering steps fill it for the one unit
// named by unitID while they decide (nothing else is computed for it), and
// the inspector reads it between frames.
struct DecisionCapture
{
  // Whose decisions are recorded; INVALID_UNIT_ID records none.
  UnitID unitID = INVALID_UNIT_ID;
  // Whether a decision of unitID has been recorded since the last reset.
  bool valid = false;

  Vector2D position;   // where the decision looked from
  PhysicsData data;    // the physics record it read (acc as before the decision)
  float tolerance = 0.0f;
  unsigned int count = 0;
  std::vector<float> danger;          // count values
  std::vector<float> interest;        // count values
  std::vector<std::uint8_t> masked;   // 1 where danger exceeded the tolerance
  unsigned int maskedCount = 0;
  int chosen = -1;                    // the chosen slot; -1 when the unit brakes
  Vector2D acceleration;
  // Each neighbour behaviour's share of the maps (empty when none is on):
  // its index in neighbourBehaviors(), its danger per slot and its interest
  // per open slot (0 where masked).
  struct Share
  {
    unsigned int behavior = 0;
    std::vector<float> danger;
    std::vector<float> interest;
  };
  std::vector<Share> shares;
  // With the map memory on: what the unit remembered of each map times
  // MAP_MEMORY, its share of the maps above (empty with the memory off).
  std::vector<float> rememberedDanger;
  std::vector<float> rememberedInterest;
  float memory = 0.0f; // MAP_MEMORY as the decision used it (0: off)
  // The direction the blend started from: the chosen slot's own, or with
  // sub-slot steering (refined) the one between slots.
  Vector2D direction;
  bool refined = false;

  // Scratch maps for a decision evaluated outside a step (while the world
  // is paused), so that no unit's own record is touched.
  ContextMaps scratch;

  // Forgets what was recorded and records the decisions of id from now on.
  void select(UnitID id);
  // Stores one decision as it was made: its inputs, its maps, its open
  // slots, its choice and its result.
  void record(const Vector2D& p, const PhysicsData& input, float dangerTolerance, const Decision& decision,
              const Vector2D& acc);
  // After record: the shares of the decision's neighbour lobes (null: none)
  // over directions, as both steps add them.
  void recordShares(const UnitLobes* lobes, const Vector2D* directions);
  // After record: the remembered shares (from what the unit remembered of
  // each map before the decision, count values each; null for zeros) and
  // the direction the blend started from.
  void recordSteady(const SteadyChoice& steady, const float* rememberedDangerMap, const float* rememberedInterestMap,
                    const Vector2D* directions);
};
