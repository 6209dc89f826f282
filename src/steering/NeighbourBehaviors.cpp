#include "steering/NeighbourBehaviors.h"

#include <cmath>

#include "parallel/Float4.h"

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

namespace
{
// The neighbours a behaviour looks at, gathered a few at a time into
// columns for the lanes (their places in the list kept, so that the lobes
// come in list order).
constexpr std::size_t GATHERED = 16;
static_assert(GATHERED % 4 == 0, "whole lane sets");
constexpr std::size_t roundUp4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// What separation works out for a neighbour at offset (dx, dy), squared
// distance d2, distance the constant: the distance r, the axis towards it,
// the weight 1 - r / distance and the danger lobe's steepness and bias.
// One template for one neighbour (float) and four (simd::Float4): the same
// operations in the same order, so the same bits (roots and quotients are
// rounded alike in lanes).
template <typename F>
void separationValues(F d2, F dx, F dy, F distance, F& r, F& axisX, F& axisY, F& weight, F& steep, F& bias)
{
  using namespace simd;
  const F one = splatAs<F>(1.0f);
  const F zero = splatAs<F>(0.0f);
  r = sqrt(d2);
  axisX = div(dx, r);
  axisY = div(dy, r);
  weight = sub(one, div(r, distance));
  // The cone's edge: cos(asin(UNIT_RADIUS / r)); the half plane when the
  // discs overlap.
  const F sine = div(splatAs<F>(UNIT_RADIUS), r);
  const F edge = select(greater(r, splatAs<F>(UNIT_RADIUS)), sqrt(sub(one, mul(sine, sine))), zero);
  // weight at the axis, 0 at the edge: w' * cos + b with w' = weight / (1 - edge), b = -w' * edge.
  steep = div(weight, sub(one, edge));
  bias = select(greater(edge, zero), negate(mul(steep, edge)), zero);
}
} // namespace

void SeparationBehavior::shape(const UnitView& unit, const NeighbourList& neighbours, const ConstantSet& c,
                               UnitLobes& lobes) const
{
  const float distance = c.separationDistance;
  const float distanceSquared = distance * distance;
  const std::vector<Neighbour>& items = neighbours.items;
  // Those nearer than the distance, GATHERED at a time (every one written,
  // only those nearer kept: no branch to guess), worked out four a lane set
  // straight into the lobe columns.
  alignas(16) float d2[GATHERED + 1], dx[GATHERED + 1], dy[GATHERED + 1];
  std::size_t place[GATHERED + 1];
  std::size_t next = 0;
  while (next < items.size())
  {
    std::size_t n = 0;
    for (; next < items.size() && n < GATHERED; ++next)
    {
      const Neighbour& item = items[next];
      d2[n] = item.distanceSquared;
      dx[n] = item.dx;
      dy[n] = item.dy;
      place[n] = next;
      n += item.distanceSquared < distanceSquared ? 1u : 0u;
    }
    const std::size_t lanes = roundUp4(n);
    for (std::size_t i = n; i < lanes; ++i)
      d2[i] = dx[i] = dy[i] = 1.0f;
    float* dangerX = lobes.dangerX.room(lanes);
    float* dangerY = lobes.dangerY.room(lanes);
    float* dangerW = lobes.dangerW.room(lanes);
    float* dangerB = lobes.dangerB.room(lanes);
    float* interestX = lobes.interestX.room(lanes);
    float* interestY = lobes.interestY.room(lanes);
    float* interestW = lobes.interestW.room(lanes);
    float* interestB = lobes.interestB.room(lanes);
    unsigned int together = 0; // lanes on the same point as the unit
    for (std::size_t i = 0; i < n; i += 4)
    {
      using namespace simd;
      Float4 r, x, y, weight, steep, bias;
      separationValues(load(d2 + i), load(dx + i), load(dy + i), splat(distance), r, x, y, weight, steep, bias);
      together |= laneBits(notGreater(r, zero4())) << i;
      store(dangerX + i, x);
      store(dangerY + i, y);
      store(dangerW + i, steep);
      store(dangerB + i, bias);
      const Float4 minusOne = splat(-1.0f);
      store(interestX + i, mul(x, minusOne));
      store(interestY + i, mul(y, minusOne));
      store(interestW + i, weight);
      store(interestB + i, zero4());
    }
    if ((together & ((1u << n) - 1u)) == 0)
    {
      for (LobeColumn* column : {&lobes.dangerX, &lobes.dangerY, &lobes.dangerW, &lobes.dangerB, &lobes.interestX,
                                 &lobes.interestY, &lobes.interestW, &lobes.interestB})
        column->commit(n);
      continue;
    }
    // A neighbour on the same point (or too near for the distance to show)
    // has only a way out, by id; the others keep their lobes, in order.
    // The values are copied out first: the adds below write where they lie.
    alignas(16) float values[8][GATHERED];
    const float* columns[8] = {dangerX, dangerY, dangerW, dangerB, interestX, interestY, interestW, interestB};
    for (int k = 0; k < 8; ++k)
      std::copy(columns[k], columns[k] + n, values[k]);
    for (std::size_t i = 0; i < n; ++i)
    {
      if ((together >> i) & 1u)
      {
        lobes.addInterest(coincidentAxis(unit.id, items[place[i]].id), 1.0f);
        continue;
      }
      lobes.addDanger(Vector2D(values[0][i], values[1][i]), values[2][i], values[3][i]);
      lobes.addInterest(Vector2D(values[4][i], values[5][i]), values[6][i], values[7][i]);
    }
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
  const std::vector<Neighbour>& items = neighbours.items;
  // Each heading's length and the heading divided by it, four a lane set;
  // then the sum in list order.
  alignas(16) float vx[GATHERED + 1], vy[GATHERED + 1], length[GATHERED], unitX[GATHERED], unitY[GATHERED];
  Vector2D sum;
  bool any = false;
  std::size_t next = 0;
  while (next < items.size())
  {
    std::size_t n = 0;
    for (; next < items.size() && n < GATHERED; ++next)
    {
      const Neighbour& item = items[next];
      vx[n] = item.vx;
      vy[n] = item.vy;
      n += item.distanceSquared <= distanceSquared ? 1u : 0u;
    }
    for (std::size_t i = n; i < roundUp4(n); ++i)
      vx[i] = vy[i] = 1.0f;
    for (std::size_t i = 0; i < n; i += 4)
    {
      using namespace simd;
      const Float4 x = load(vx + i);
      const Float4 y = load(vy + i);
      // Vector2D::length, then normalized (which divides only a length
      // that is not 0; a unit at rest is passed over anyway).
      const Float4 l = sqrt(add(mul(x, x), mul(y, y)));
      store(length + i, l);
      store(unitX + i, div(x, l));
      store(unitY + i, div(y, l));
    }
    for (std::size_t i = 0; i < n; ++i)
    {
      // A unit at rest has no heading.
      if (!(length[i] > 0.0f))
        continue;
      sum += Vector2D(unitX[i], unitY[i]);
      any = true;
    }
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
