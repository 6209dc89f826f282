#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "config/ConstantSet.h"
#include "graphics/Color.h"
#include "steering/Neighbours.h"
#include "units/Unit.h"
#include "units/Vector2D.h"

// The behaviours that look at other units, as plug-ins of the steering.
//
// A unit's decision sums its maps in list order: its danger behaviours
// (obstacles), then each neighbour behaviour that is on adds its danger; the
// slots whose danger exceeds the tolerance are masked; for the open slots
// its interest behaviours (points of interest), then each neighbour behaviour
// adds its interest. A behaviour is given the unit that decides (position,
// velocity, id) and its neighbours from the frame's snapshot.
//
// A behaviour writes lobes: a lobe (x, y, w, b) gives direction d the value
// w * (y * d.y + x * d.x) + b (a negative b narrows it to a cone around
// (x, y)), and a behaviour's share of a map in direction d is the largest of
// its lobes there, or 0 if none is positive. The lobes do
// not depend on the direction, so a behaviour works them out once per unit;
// its two forms are then
// - the reference form: lobeShare, one direction at a time;
// - the batched form: the decision kernel's lobe loop, a lane per direction,
//   the same operations in the same order (DecisionKernel.inc).
// Both take the same lobes, and the largest of a set does not depend on the
// order it is taken in, so they give the same bits.

// The unit a behaviour decides for.
struct UnitView
{
  Vector2D position;
  Vector2D velocity;
  UnitID id = INVALID_UNIT_ID;
};

// One column of lobe values. It keeps its storage from unit to unit, and
// room() lends space past its end that a behaviour fills (whole lane sets
// at a time) before commit() takes the values it keeps: nothing is set twice.
class LobeColumn
{
public:
  const float* data() const { return mValues.data(); }
  std::size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  float operator[](std::size_t i) const { return mValues[i]; }
  void clear() { mSize = 0; }
  void push_back(float v) { *room(1) = v, ++mSize; }
  // Space for n values past the end.
  float* room(std::size_t n)
  {
    if (mSize + n > mValues.size())
      mValues.resize(std::max<std::size_t>(2 * mValues.size(), mSize + n + 32));
    return mValues.data() + mSize;
  }
  // The first n values of the space room() lent are kept.
  void commit(std::size_t n) { mSize += n; }

private:
  std::vector<float> mValues;
  std::size_t mSize = 0;
};

// The lobes of one unit: per behaviour that is on, its danger lobes and its
// interest lobes (ranges into the columns).
struct UnitLobes
{
  static constexpr std::size_t MAX_SHARES = 8;
  struct Share
  {
    unsigned int behavior;    // index in neighbourBehaviors()
    std::size_t dangerBegin, dangerEnd;
    std::size_t interestBegin, interestEnd;
  };
  LobeColumn dangerX, dangerY, dangerW, dangerB;
  LobeColumn interestX, interestY, interestW, interestB;
  Share shares[MAX_SHARES];
  unsigned int shareCount = 0;
  bool anyDanger = false;
  bool anyInterest = false;

  void clear();
  void addDanger(const Vector2D& axis, float weight, float bias = 0.0f)
  {
    dangerX.push_back(axis.x);
    dangerY.push_back(axis.y);
    dangerW.push_back(weight);
    dangerB.push_back(bias);
  }
  void addInterest(const Vector2D& axis, float weight, float bias = 0.0f)
  {
    interestX.push_back(axis.x);
    interestY.push_back(axis.y);
    interestW.push_back(weight);
    interestB.push_back(bias);
  }
  // Share k's danger and interest in direction d (lobeShare over its lobes).
  float dangerShare(unsigned int k, const Vector2D& d) const;
  float interestShare(unsigned int k, const Vector2D& d) const;
};

// w * (y * d.y + x * d.x) + b at its largest over lobes [begin, end), or 0:
// the reference form of every neighbour behaviour's share.
float lobeShare(const float* x, const float* y, const float* w, const float* b, std::size_t begin, std::size_t end,
                const Vector2D& d);

// The radius of the disc a unit's picture (32 x 20 pixels) holds around its
// centre: how big another unit looks to the separation.
constexpr float UNIT_RADIUS = 10.0f;

class NeighbourBehavior
{
public:
  virtual ~NeighbourBehavior() = default;
  // Its name (as the inspector shows it) and its colour in the inspector.
  virtual const char* name() const = 0;
  virtual Color color() const = 0;
  // Whether it acts with these constants (off, it costs nothing).
  virtual bool isOn(const ConstantSet& constants) const = 0;
  // How far it looks (pixels); only asked when it is on.
  virtual float reach(const ConstantSet& constants) const = 0;
  // Writes its lobes for unit into lobes (through addDanger and addInterest):
  // neighbours are the units within the largest reach of the behaviours on,
  // in ascending id order.
  virtual void shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& constants,
                     UnitLobes& lobes) const = 0;
};

// Another unit nearer than SEPARATION_DISTANCE, at distance r, adds danger
// to the directions that would run into it (its disc of UNIT_RADIUS, seen
// from here: the cone of half-angle asin(UNIT_RADIUS / r), the half plane
// when nearer than that), 1 - r / S along the line to it and falling to 0 at
// the cone's edge, as an obstacle's danger grows with nearness; and interest
// 1 - r / S in the directions away from it: units part even when nothing
// else interests them. Two units at the same point are in no direction from
// each other: they take opposite ways out fixed by their two ids.
class SeparationBehavior : public NeighbourBehavior
{
public:
  const char* name() const override { return "separation"; }
  Color color() const override;
  bool isOn(const ConstantSet& c) const override;
  float reach(const ConstantSet& c) const override { return c.separationDistance; }
  void shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& c,
             UnitLobes& lobes) const override;

  // The direction in which the unit with id self sees a unit with id other
  // at exactly its own position: a fixed angle per pair, opposite for the two.
  static Vector2D coincidentAxis(UnitID self, UnitID other);
};

// Interest, ALIGNMENT_WEIGHT at most, along the mean heading of the units
// within NEIGHBOUR_DISTANCE.
class AlignmentBehavior : public NeighbourBehavior
{
public:
  const char* name() const override { return "alignment"; }
  Color color() const override;
  bool isOn(const ConstantSet& c) const override;
  float reach(const ConstantSet& c) const override { return c.neighbourDistance; }
  void shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& c,
             UnitLobes& lobes) const override;
};

// Interest, COHESION_WEIGHT at most, towards the centre of the units within
// NEIGHBOUR_DISTANCE.
class CohesionBehavior : public NeighbourBehavior
{
public:
  const char* name() const override { return "cohesion"; }
  Color color() const override;
  bool isOn(const ConstantSet& c) const override;
  float reach(const ConstantSet& c) const override { return c.neighbourDistance; }
  void shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& c,
             UnitLobes& lobes) const override;
};

// Every neighbour behaviour, in the order a decision adds them (the
// registry: a new behaviour is one line in NeighbourBehaviors.cpp).
const std::vector<const NeighbourBehavior*>& neighbourBehaviors();

// What a frame's neighbour behaviours need: which are on and how far the
// snapshot's queries reach. Read once per frame from the constants.
struct NeighbourStage
{
  unsigned int on[UnitLobes::MAX_SHARES];
  unsigned int onCount = 0;
  float reach = 0.0f;
  float reachSquared = 0.0f;
  ConstantSet constants;

  // The stage of these constants (onCount 0: every neighbour behaviour off).
  static NeighbourStage of(const ConstantSet& constants);
  bool active() const { return onCount != 0; }

  // unit's lobes from its neighbours.
  void shape(const UnitView& unit, const NeighbourList& neighbours, UnitLobes& lobes) const;
};
