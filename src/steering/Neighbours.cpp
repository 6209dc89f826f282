#include "steering/Neighbours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "units/ComponentManager.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "units/UnitManager.h"

namespace
{
// More cells than this many per unit only cost memory and empty lookups; the
// cells then grow.
constexpr float MAX_CELLS_PER_UNIT = 4.0f;
// A reach beyond this makes the grid one cell: the scan does as well.
constexpr float MAX_GRID_REACH = 1.0e6f;

// Nearer first, then the lower id, as one number: a squared distance is never
// negative (nor NaN, once within reach), so its bits order as it does.
std::uint64_t nearnessKey(const Neighbour& n)
{
  std::uint32_t bits = 0;
  std::memcpy(&bits, &n.distanceSquared, sizeof(bits));
  return (static_cast<std::uint64_t>(bits) << 32) | n.id;
}
} // namespace

void NeighbourList::finish()
{
  if (items.size() > MAX_NEIGHBOURS)
  {
    keys.clear();
    for (const Neighbour& n : items)
      keys.push_back(nearnessKey(n));
    std::nth_element(keys.begin(), keys.begin() + (MAX_NEIGHBOURS - 1), keys.end());
    const std::uint64_t last = keys[MAX_NEIGHBOURS - 1];
    // Keys are distinct (ids are): exactly MAX_NEIGHBOURS stay.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [last](const Neighbour& n) { return nearnessKey(n) > last; }),
                items.end());
  }
  std::sort(items.begin(), items.end(), [](const Neighbour& a, const Neighbour& b) { return a.id < b.id; });
}

void NeighbourIndex::clear()
{
  mID.clear();
  mX.clear();
  mY.clear();
  mVX.clear();
  mVY.clear();
  mGrid = false;
}

void NeighbourIndex::add(UnitID id, const Vector2D& position, const Vector2D& velocity)
{
  mID.push_back(id);
  mX.push_back(position.x);
  mY.push_back(position.y);
  mVX.push_back(velocity.x);
  mVY.push_back(velocity.y);
}

void NeighbourIndex::gather(const UnitManager& units, const ComponentManager& components, bool fromPositionComponents)
{
  clear();
  for (const auto& entry : units.getUnits())
  {
    const Unit* unit = entry.second;
    Vector2D position = unit->getPosition();
    if (fromPositionComponents)
      if (const PositionComponent* p = components.getPositionComponent(unit->getPositionComponentID()))
        position = p->getPosition();
    Vector2D velocity;
    if (const PhysicsComponent* physics = components.getPhysicsComponent(unit->getPhysicsComponentID()))
      velocity = physics->getData().vel;
    add(entry.first, position, velocity);
  }
}

void NeighbourIndex::consider(std::size_t j, const Vector2D& p, UnitID self, float reachSquared,
                              NeighbourList& out) const
{
  if (mID[j] == self)
    return;
  const float dx = mX[j] - p.x;
  const float dy = mY[j] - p.y;
  const float d2 = dx * dx + dy * dy;
  // A NaN distance is never within reach.
  if (!(d2 <= reachSquared))
    return;
  out.items.push_back(Neighbour{mID[j], dx, dy, d2, mVX[j], mVY[j]});
}

void NeighbourIndex::scan(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out) const
{
  out.clear();
  for (std::size_t j = 0; j < mID.size(); ++j)
    consider(j, p, self, reachSquared, out);
  out.finish();
}

void NeighbourIndex::buildGrid(float reach)
{
  mGrid = false;
  mReach = reach;
  if (!(reach > 0.0f && reach <= MAX_GRID_REACH) || mID.empty())
    return;
  mOutside.clear();
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  bool any = false;
  for (std::size_t j = 0; j < mID.size(); ++j)
  {
    if (!(std::isfinite(mX[j]) && std::isfinite(mY[j])))
      continue;
    if (!any)
    {
      minX = maxX = mX[j];
      minY = maxY = mY[j];
      any = true;
    }
    minX = std::min(minX, mX[j]);
    maxX = std::max(maxX, mX[j]);
    minY = std::min(minY, mY[j]);
    maxY = std::max(maxY, mY[j]);
  }
  // Cells at least the reach across (a query then looks at 3 x 3 of them,
  // give or take the rounding margin), fewer when the units are far apart.
  const double width = static_cast<double>(maxX) - minX;
  const double height = static_cast<double>(maxY) - minY;
  double cell = reach;
  const double maxCells = MAX_CELLS_PER_UNIT * static_cast<double>(mID.size()) + 1.0;
  while ((width / cell + 1.0) * (height / cell + 1.0) > maxCells)
    cell *= 2.0;
  mCell = static_cast<float>(cell);
  mMinX = minX;
  mMinY = minY;
  mColumns = any ? static_cast<std::size_t>(width / cell) + 1 : 1;
  mRows = any ? static_cast<std::size_t>(height / cell) + 1 : 1;
  const std::size_t cells = mColumns * mRows;
  mCellStart.assign(cells + 1, 0);
  mCellOf.resize(mID.size());
  for (std::size_t j = 0; j < mID.size(); ++j)
  {
    if (!(std::isfinite(mX[j]) && std::isfinite(mY[j])))
    {
      mOutside.push_back(static_cast<std::uint32_t>(j));
      mCellOf[j] = static_cast<std::uint32_t>(cells);
      continue;
    }
    const std::size_t column =
        std::min(mColumns - 1, static_cast<std::size_t>((static_cast<double>(mX[j]) - mMinX) / cell));
    const std::size_t row = std::min(mRows - 1, static_cast<std::size_t>((static_cast<double>(mY[j]) - mMinY) / cell));
    mCellOf[j] = static_cast<std::uint32_t>(row * mColumns + column);
    ++mCellStart[mCellOf[j] + 1];
  }
  for (std::size_t c = 0; c < cells; ++c)
    mCellStart[c + 1] += mCellStart[c];
  mCellUnits.resize(mCellStart[cells]);
  std::vector<std::uint32_t>& next = mCellOf; // reused: each unit's slot, taken in order
  std::vector<std::uint32_t> fill(mCellStart.begin(), mCellStart.end() - 1);
  for (std::size_t j = 0; j < mID.size(); ++j)
    if (next[j] < cells)
      mCellUnits[fill[next[j]]++] = static_cast<std::uint32_t>(j);
  mGrid = true;
}

void NeighbourIndex::query(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out) const
{
  if (!mGrid || !(std::isfinite(p.x) && std::isfinite(p.y)))
  {
    scan(p, self, reachSquared, out);
    return;
  }
  out.clear();
  // The cells that can hold a unit within reach. A unit whose offset along x
  // (or y) exceeds the reach by more than a millionth of it cannot have a
  // rounded squared distance within the rounded squared reach; the margin
  // covers that (the cells are computed in double, clamped to the grid).
  const double margin = static_cast<double>(mReach) * (1.0 + 1.0e-5) + 1.0e-6;
  auto cellRange = [&](double from, double to, double min, std::size_t n, std::size_t& first, std::size_t& last) {
    const double a = std::floor((from - min) / mCell);
    const double b = std::floor((to - min) / mCell);
    if (b < 0.0 || a >= static_cast<double>(n))
      return false;
    first = a < 0.0 ? 0 : static_cast<std::size_t>(a);
    last = b >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(b);
    return true;
  };
  std::size_t c0, c1, r0, r1;
  if (cellRange(static_cast<double>(p.x) - margin, static_cast<double>(p.x) + margin, mMinX, mColumns, c0, c1) &&
      cellRange(static_cast<double>(p.y) - margin, static_cast<double>(p.y) + margin, mMinY, mRows, r0, r1))
  {
    for (std::size_t row = r0; row <= r1; ++row)
    {
      const std::size_t first = mCellStart[row * mColumns + c0];
      const std::size_t last = mCellStart[row * mColumns + c1 + 1];
      for (std::size_t k = first; k < last; ++k)
        consider(mCellUnits[k], p, self, reachSquared, out);
    }
  }
  for (std::uint32_t j : mOutside)
    consider(j, p, self, reachSquared, out);
  out.finish();
}
