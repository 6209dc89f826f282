#pragma once

#include "units/Unit.h"
#include "units/Vector2D.h"

class ComponentManager;
class ConcernManager;
struct DecisionCapture;
class SteeringStep;
class UnitManager;
class World;

// How near the cursor a unit must be to be selected: the unit erase radius.
constexpr float UNIT_SELECT_RADIUS = 30.0f;

// The unit inspector: which unit is selected, and its decisions. While a
// unit is selected the steering steps record its decisions as they make them
// into the capture (handed to the component manager); while the world is
// paused evaluate fills it from the world as it is.
class Inspector
{
public:
  Inspector() = default;
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // INVALID_UNIT_ID selects none. The capture is made at the first real
  // selection. components (may be null) is told which capture to fill.
  void select(UnitID id, ComponentManager* components);
  // The unit nearest pos within UNIT_SELECT_RADIUS of where it is drawn (the
  // lowest id among equally near ones), or none.
  void selectNear(const Vector2D& pos, const UnitManager& units, ComponentManager* components);
  // A selection ends when its unit no longer exists (erased, reset, ...);
  // unit ids are never reused.
  void endSelectionIfGone(const UnitManager& units, ComponentManager* components);
  UnitID getSelectedUnit() const;
  bool hasSelection() const { return getSelectedUnit() != INVALID_UNIT_ID; }
  // Null while nothing was ever selected.
  const DecisionCapture* getCapture() const { return mCapture; }

  // Records the selected unit's decision from the world as it is, writing no
  // unit's records: through batched (the batched step; null on the
  // reference path) when it can, through the unit's own steering otherwise.
  // The caller keeps the behaviours' lines from being drawn.
  void evaluate(SteeringStep* batched, const World& world);

  // Forgets the capture and takes it from components (may be null).
  void reset(ComponentManager* components);

private:
  DecisionCapture* mCapture = nullptr;
};
