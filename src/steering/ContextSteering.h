#pragma once

#include <vector>

#include "steering/BehaviorList.h"
#include "steering/SteadyChoice.h"
#include "units/Component.h"
#include "units/Unit.h"

class ComponentManager;
struct DecisionCapture;
class IContextBehavior;
class PhysicsComponent;
class SteeringSettings;
class UnitManager;
struct UnitLobes;
class NeighbourIndex;

// The danger and interest maps of one decision: N floats each, index i for
// direction slot i. Kept between decisions so that steady state allocates
// nothing; prepare() resizes only when N changes.
struct ContextMaps
{
  std::vector<float> danger;
  std::vector<float> interest;

  // N zeros in each map.
  void prepare(unsigned int count);
};

// One unit's steering decision, independent of any manager: fills the maps
// at position p, masks every slot whose danger exceeds dangerTolerance
// (equal does not mask), takes the most interesting slot (lowest index among
// equal maxima, only a positive value starts the choice), bends it towards
// its two neighbours by their interest and returns the acceleration
//   (d + (d - normalized(vel))) * maxAcc,
// or vel * -5 (braking) when no slot has positive interest or count is 0.
// lobes, when given, are the unit's neighbour behaviours' shares: each adds
// its danger after the danger behaviours and its interest (open slots only)
// after the interest behaviours, in order.
// steady: map memory and sub-slot steering (steering/SteadyChoice.h). With
// the memory on, the interest is formed for every slot, the maps are blended
// with remembered (2 * count values; null: zeros) before the mask, and the
// blended maps go to remember (2 * count values, may be remembered itself).
Vector2D computeSteeringAcceleration(const Vector2D& p, const PhysicsData& data, BehaviorSpan dangerBehaviors,
                                     BehaviorSpan interestBehaviors,
                                     float dangerTolerance, const Vector2D* directions, unsigned int count,
                                     ContextMaps& maps, const UnitLobes* lobes = nullptr,
                                     const SteadyChoice& steady = SteadyChoice(), const float* remembered = nullptr,
                                     float* remember = nullptr);

// Braking acceleration per unit of velocity (1/s): a unit at the default top
// speed of 220 px/s asks for 1100 px/s², which the physics step clamps to its
// 400 px/s² limit, so it stops in about half a second.
constexpr float BRAKING_GAIN = -5.0f;

// The second half of the decision, on filled maps: the most interesting slot
// (lowest index among equal maxima; only a positive value starts the choice),
// bent towards its two neighbours by their interest, as an acceleration
//   (d + (d - normalized(vel))) * maxAcc,
// or vel * -5 (braking) when no slot has positive interest or count is 0.
Vector2D chooseAndBlend(const float* interest, const Vector2D* directions, unsigned int count, const PhysicsData& data);

// The slot chooseAndBlend bends from: the most interesting one (lowest index
// among equal maxima, only a positive value starts the choice), or -1 when
// the unit brakes.
int chooseSlot(const float* interest, unsigned int count);

// chooseAndBlend's acceleration once the slot is known: blends slot chosen
// (-1: the braking acceleration) with its neighbours.
Vector2D blendChosen(const float* interest, const Vector2D* directions, unsigned int count, int chosen,
                     const PhysicsData& data);
// blendChosen with the direction the chosen slot enters with given (its own,
// or refined between slots).
Vector2D blendFrom(const Vector2D& chosenDirection, const float* interest, const Vector2D* directions,
                   unsigned int count, int chosen, const PhysicsData& data);

// The steering brain owned by a ContextComponent, made in that component's
// pool slot (nothing of it is allocated on its own).
class ContextSteering
{
public:
  // Steers within the world whose settings these are (not owned): builds
  // its direction set from NUMBER_OF_DIRECTIONS if that set is empty.
  explicit ContextSteering(SteeringSettings* settings);
  ContextSteering(const ContextSteering&) = delete;
  ContextSteering& operator=(const ContextSteering&) = delete;

  // Not owned; summed in list order.
  void addDangerBehavior(IContextBehavior* behavior) { mDangerBehaviors.push_back(behavior); }
  void addInterestBehavior(IContextBehavior* behavior) { mInterestBehaviors.push_back(behavior); }
  const BehaviorList& getDangerBehaviors() const { return mDangerBehaviors; }
  const BehaviorList& getInterestBehaviors() const { return mInterestBehaviors; }
  void setUnitID(UnitID id) { mUnitID = id; }
  UnitID getUnitID() const { return mUnitID; }

  // What a decision reads: the unit it steers (its cached position) and that
  // unit's physics component. False when either cannot be found: then
  // nothing is decided.
  bool findDecisionInputs(const UnitManager* units, const ComponentManager* components, const Unit*& unit,
                          const PhysicsComponent*& physics) const;

  // Reads the unit's cached position and its physics record, reads
  // DANGER_TOLERANCE, and sets mSteeringData to the physics record with acc
  // replaced. False (nothing decided) when the unit or its physics component
  // cannot be found.
  // capture, when given, receives the decision's maps and result.
  bool decide(const UnitManager* units, const ComponentManager* components, DecisionCapture* capture = nullptr);

  // The decision this steering would make for a unit at p with the physics
  // record data, into capture (its scratch maps), leaving mSteeringData and
  // every unit's records alone. Reads DANGER_TOLERANCE like decide().
  // neighbours: the snapshot the neighbour behaviours look at (null: the
  // world's, as its last step took it).
  void evaluate(const Vector2D& p, const PhysicsData& data, DecisionCapture& capture,
                const NeighbourIndex* neighbours = nullptr) const;

  PhysicsData getSteeringData() const { return mSteeringData; }
  // The maps this steering's unit remembers (empty: none yet). The world
  // captures and restores them.
  MapMemory& memory() { return mMemory; }
  const MapMemory& memory() const { return mMemory; }
  // What the unit remembers for a decision over count directions: its
  // memory, or null (zeros) when it has none of that size.
  const float* rememberedFor(unsigned int count) const
  {
    return mMemory.size() == 2u * count && count != 0 ? mMemory.data() : nullptr;
  }
  const SteeringSettings* getSettings() const { return mSettings; }

private:
  // The unit's neighbour lobes at p, from index by the plain scan (null when
  // every neighbour behaviour is off). Valid until the thread's next call.
  const UnitLobes* neighbourLobes(const Vector2D& p, const PhysicsData& data, const NeighbourIndex& index) const;

  BehaviorList mDangerBehaviors;
  BehaviorList mInterestBehaviors;
  PhysicsData mSteeringData;
  MapMemory mMemory;
  UnitID mUnitID;
  SteeringSettings* mSettings;
};
