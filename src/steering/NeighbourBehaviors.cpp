#include "steering/NeighbourBehaviors.h"

#include <cmath>

void UnitLobes::clear()
{
  dangerX.clear();
  dangerY.clear();
  dangerW.clear();
  dangerB.clear();
  interestX.clear();
  interestY.clear();
  interestW.clear();
  interestB.clear();
  shareCount = 0;
  anyDanger = false;
  anyInterest = false;
}

void UnitLobes::addDanger(const Vector2D& axis, float weight, float bias)
{
  dangerX.push_back(axis.x);
  dangerY.push_back(axis.y);
  dangerW.push_back(weight);
  dangerB.push_back(bias);
}

void UnitLobes::addInterest(const Vector2D& axis, float weight, float bias)
{
  interestX.push_back(axis.x);
  interestY.push_back(axis.y);
  interestW.push_back(weight);
  interestB.push_back(bias);
}

float lobeShare(const float* x, const float* y, const float* w, const float* b, std::size_t begin, std::size_t end,
                const Vector2D& d)
{
  // Starts at 0: only a positive value counts, and a NaN one never wins.
  float best = 0.0f;
  for (std::size_t k = begin; k < end; ++k)
  {
    const float value = w[k] * (y[k] * d.y + x[k] * d.x) + b[k];
    if (value > best)
      best = value;
  }
  return best;
}

float UnitLobes::dangerShare(unsigned int k, const Vector2D& d) const
{
  return lobeShare(dangerX.data(), dangerY.data(), dangerW.data(), dangerB.data(), shares[k].dangerBegin,
                   shares[k].dangerEnd, d);
}

float UnitLobes::interestShare(unsigned int k, const Vector2D& d) const
{
  return lobeShare(interestX.data(), interestY.data(), interestW.data(), interestB.data(), shares[k].interestBegin,
                   shares[k].interestEnd, d);
}

// ---------------------------------------------------------------------------
// Separation

Color SeparationBehavior::color() const { return Color(255, 150, 0); }

bool SeparationBehavior::isOn(const ConstantSet& c) const { return c.separationDistance > 0.0f; }

Vector2D SeparationBehavior::coincidentAxis(UnitID self, UnitID other)
{
  const UnitID low = self < other ? self : other;
  const UnitID high = self < other ? other : self;
  // An angle spread over the circle by the pair's ids (golden-ratio steps),
  // in double, then rounded: the same on every path that asks.
  const double turns = std::fmod(static_cast<double>(low) * 0.6180339887498949 +
                                     static_cast<double>(high) * 0.7548776662466927,
                                 1.0);
  const double angle = turns * 6.283185307179586;
  Vector2D axis(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  return self == low ? axis : axis * -1.0f;
}

void SeparationBehavior::shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& c,
                               UnitLobes& lobes) const
{
  const float distance = c.separationDistance;
  const float distanceSquared = distance * distance;
  for (const Neighbour& n : neighbours.items)
  {
    if (!(n.distanceSquared < distanceSquared))
      continue;
    const float r = std::sqrt(n.distanceSquared);
    if (!(r > 0.0f))
    {
      // On the same point (or too near for the distance to show): only a
      // way out, by id.
      lobes.addInterest(coincidentAxis(unit.id, n.id), 1.0f);
      continue;
    }
    const Vector2D axis(n.dx / r, n.dy / r);
    const float weight = 1.0f - r / distance;
    // The cone's edge: cos(asin(UNIT_RADIUS / r)); the half plane when the
    // discs overlap.
    float edge = 0.0f;
    if (r > UNIT_RADIUS)
    {
      const float sine = UNIT_RADIUS / r;
      edge = std::sqrt(1.0f - sine * sine);
    }
    // weight at the axis, 0 at the edge: w' * cos + b with w' = weight / (1 - edge), b = -w' * edge.
    const float steep = weight / (1.0f - edge);
    lobes.addDanger(axis, steep, edge > 0.0f ? -(steep * edge) : 0.0f);
    lobes.addInterest(axis * -1.0f, weight);
  }
}

// ---------------------------------------------------------------------------
// Alignment and cohesion

namespace
{
bool neighbourDistanceOn(const ConstantSet& c) { return c.neighbourDistance > 0.0f; }
} // namespace

Color AlignmentBehavior::color() const { return Color(0, 200, 255); }

bool AlignmentBehavior::isOn(const ConstantSet& c) const
{
  return neighbourDistanceOn(c) && c.alignmentWeight != 0.0f;
}

void AlignmentBehavior::shape(const UnitView&, const NeighbourList& neighbours, const ConstantSet& c,
                              UnitLobes& lobes) const
{
  const float distanceSquared = c.neighbourDistance * c.neighbourDistance;
  Vector2D sum;
  bool any = false;
  for (const Neighbour& n : neighbours.items)
  {
    if (!(n.distanceSquared <= distanceSquared))
      continue;
    const Vector2D velocity(n.vx, n.vy);
    // A unit at rest has no heading.
    if (!(velocity.length() > 0.0f))
      continue;
    sum += velocity.normalized();
    any = true;
  }
  if (!any || !(sum.length() > 0.0f))
    return;
  lobes.addInterest(sum.normalized(), c.alignmentWeight);
}

Color CohesionBehavior::color() const { return Color(220, 60, 255); }

bool CohesionBehavior::isOn(const ConstantSet& c) const
{
  return neighbourDistanceOn(c) && c.cohesionWeight != 0.0f;
}

void CohesionBehavior::shape(const UnitView&, const NeighbourList& neighbours, const ConstantSet& c,
                             UnitLobes& lobes) const
{
  const float distanceSquared = c.neighbourDistance * c.neighbourDistance;
  Vector2D sum;
  float count = 0.0f;
  for (const Neighbour& n : neighbours.items)
  {
    if (!(n.distanceSquared <= distanceSquared))
      continue;
    sum += Vector2D(n.dx, n.dy);
    count += 1.0f;
  }
  if (count == 0.0f)
    return;
  const Vector2D towardsCentre = sum / count;
  if (!(towardsCentre.length() > 0.0f))
    return;
  lobes.addInterest(towardsCentre.normalized(), c.cohesionWeight);
}

// ---------------------------------------------------------------------------
// The registry and the frame's stage

const std::vector<const NeighbourBehavior*>& neighbourBehaviors()
{
  static const SeparationBehavior separation;
  static const AlignmentBehavior alignment;
  static const CohesionBehavior cohesion;
  static const std::vector<const NeighbourBehavior*> all = {&separation, &alignment, &cohesion};
  return all;
}

NeighbourStage NeighbourStage::of(const ConstantSet& constants)
{
  NeighbourStage stage;
  stage.constants = constants;
  const std::vector<const NeighbourBehavior*>& all = neighbourBehaviors();
  for (unsigned int i = 0; i < all.size() && stage.onCount < UnitLobes::MAX_SHARES; ++i)
  {
    if (!all[i]->isOn(constants))
      continue;
    stage.on[stage.onCount++] = i;
    const float reach = all[i]->reach(constants);
    if (reach > stage.reach)
      stage.reach = reach;
  }
  stage.reachSquared = stage.reach * stage.reach;
  return stage;
}

void NeighbourStage::shape(const UnitView& unit, const NeighbourList& neighbours, UnitLobes& lobes) const
{
  lobes.clear();
  const std::vector<const NeighbourBehavior*>& all = neighbourBehaviors();
  for (unsigned int k = 0; k < onCount; ++k)
  {
    UnitLobes::Share& share = lobes.shares[lobes.shareCount++];
    share.behavior = on[k];
    share.dangerBegin = lobes.dangerW.size();
    share.interestBegin = lobes.interestW.size();
    all[on[k]]->shape(unit, neighbours, constants, lobes);
    share.dangerEnd = lobes.dangerW.size();
    share.interestEnd = lobes.interestW.size();
    lobes.anyDanger = lobes.anyDanger || share.dangerEnd > share.dangerBegin;
    lobes.anyInterest = lobes.anyInterest || share.interestEnd > share.interestBegin;
  }
}
