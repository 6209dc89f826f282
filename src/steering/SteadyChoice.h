#pragma once

#include <vector>

#include "config/ConstantSet.h"
#include "units/Vector2D.h"

// The slots on either side of slot best in a ring of count slots (count > 0):
// the one before and the one after, wrapping around.
struct SlotNeighbours
{
  unsigned int prev, next;
};
inline SlotNeighbours slotNeighbours(unsigned int best, unsigned int count)
{
  return SlotNeighbours{best == 0 ? count - 1 : best - 1, best + 1 == count ? 0 : best + 1};
}

// Two ways to steadier choices, each off by default.
//
// Maps that remember (MAP_MEMORY m, 0 to 1). A unit keeps its last maps; a
// decision forms its own maps as before (the interest for every slot, masked
// or not), then each slot of each map becomes
//   remembered * m + fresh * (1 - m)
// and those maps are masked and chosen from, and remembered for the next
// decision (unmasked). A unit starts with nothing remembered (zeros), and so
// does every unit when the direction count changes.
//
// A direction finer than a slot (SUBSLOT_STEERING 1). The chosen slot's
// direction moves towards the better of its two neighbours by the peak of the
// parabola through the three slots' interest, and the blend takes that
// direction in the chosen slot's place.
//
// Both paths call the same scalar code here, or do the same operations in
// the same order lane by lane (the kernel's map blend), so they give the same
// bits at every instruction-set level.

// What a world's constants ask of its decisions.
struct SteadyChoice
{
  // The share of the last maps kept, and of the fresh ones (1 - memory).
  float memory = 0.0f;
  float fresh = 1.0f;
  bool subslot = false;

  // MAP_MEMORY above 0 turns the memory on (a value above 1 keeps the old
  // maps whole, as 1); 0, a negative value and NaN leave it off.
  // SUBSLOT_STEERING above 0 turns the refinement on (as 1).
  static SteadyChoice of(const ConstantSet& constants);

  bool remembers() const { return memory > 0.0f; }
  bool active() const { return remembers() || subslot; }
};

// A unit's remembered maps: the danger map's count values, then the interest
// map's; empty for a unit that remembers nothing (its maps count as zeros).
using MapMemory = std::vector<float>;

// One slot of a map, blended with what the unit remembered of it.
inline float rememberedValue(float remembered, float fresh, const SteadyChoice& steady)
{
  return remembered * steady.memory + fresh * steady.fresh;
}

// The direction the blend starts from when slot best is chosen: best's own,
// or with sub-slot steering its direction moved towards the better of its two
// neighbours (interest: the masked map) by the peak t of the parabola through
// (-1, prev), (0, best), (1, next), along the chord between the two
// directions and normalised. It stays best's own when there are fewer than
// three slots, the parabola has no peak (the three equal, or NaN), or the
// neighbour it leans to is masked.
Vector2D refinedDirection(const float* interest, const Vector2D* directions, unsigned int count, unsigned int best,
                          bool prevOpen, bool nextOpen);
