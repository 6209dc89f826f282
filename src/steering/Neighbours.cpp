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
// Cells this many to the reach: the cells a query looks at then follow the
// circle of its reach more closely than 3 x 3 cells the reach across.
constexpr double CELLS_PER_REACH = 4.0;
// A query looks first within these shares of the squared reach, in turn,
// then within the whole reach.
constexpr std::size_t LEVELS = 4;
constexpr float LEVEL_SHARE[LEVELS - 1] = {0.0625f, 0.25f, 0.5625f};

// Nearer first, then the lower id, as one number: a squared distance is never
// negative (nor NaN, once within reach), so its bits order as it does.
std::uint64_t nearnessKey(float distanceSquared, UnitID id)
{
  std::uint32_t bits = 0;
  std::memcpy(&bits, &distanceSquared, sizeof(bits));
  return (static_cast<std::uint64_t>(bits) << 32) | id;
}
std::uint64_t nearnessKey(const Neighbour& n) { return nearnessKey(n.distanceSquared, n.id); }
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
  const std::size_t count = mID.size();
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  bool any = false;
  for (std::size_t j = 0; j < count; ++j)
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
  // Cells a fraction of the reach across, fewer when the units are far apart.
  const double width = static_cast<double>(maxX) - minX;
  const double height = static_cast<double>(maxY) - minY;
  double cell = static_cast<double>(reach) / CELLS_PER_REACH;
  const double maxCells = MAX_CELLS_PER_UNIT * static_cast<double>(count) + 1.0;
  while ((width / cell + 1.0) * (height / cell + 1.0) > maxCells)
    cell *= 2.0;
  mCell = cell;
  mMinX = minX;
  mMinY = minY;
  mColumns = any ? static_cast<std::size_t>(width / cell) + 1 : 1;
  mRows = any ? static_cast<std::size_t>(height / cell) + 1 : 1;
  const std::size_t cells = mColumns * mRows;
  // Counts per cell (the outside ones as cell `cells`), then starts.
  mCellStart.assign(cells + 2, 0);
  mCellOf.resize(count);
  for (std::size_t j = 0; j < count; ++j)
  {
    std::size_t c = cells;
    if (std::isfinite(mX[j]) && std::isfinite(mY[j]))
    {
      const std::size_t column =
          std::min(mColumns - 1, static_cast<std::size_t>((static_cast<double>(mX[j]) - mMinX) / cell));
      const std::size_t row = std::min(mRows - 1, static_cast<std::size_t>((static_cast<double>(mY[j]) - mMinY) / cell));
      c = row * mColumns + column;
    }
    mCellOf[j] = static_cast<std::uint32_t>(c);
    ++mCellStart[c + 1];
  }
  for (std::size_t c = 0; c <= cells; ++c)
    mCellStart[c + 1] += mCellStart[c];
  mCellID.resize(count);
  mCellX.resize(count);
  mCellY.resize(count);
  mCellVX.resize(count);
  mCellVY.resize(count);
  // Each unit's place, taken in list order: mCellOf becomes the places.
  std::vector<std::uint32_t> fill(mCellStart.begin(), mCellStart.end() - 1);
  for (std::size_t j = 0; j < count; ++j)
  {
    const std::uint32_t k = fill[mCellOf[j]]++;
    mCellID[k] = mID[j];
    mCellX[k] = mX[j];
    mCellY[k] = mY[j];
    mCellVX[k] = mVX[j];
    mCellVY[k] = mVY[j];
  }
  mGrid = true;
}

std::size_t NeighbourIndex::collect(std::size_t first, std::size_t last, const Vector2D& p, UnitID self,
                                    float reachSquared, NeighbourList& out, std::size_t n) const
{
  if (out.found.size() < n + (last - first))
  {
    out.found.resize(n + (last - first) + mID.size() / 8 + 64);
    out.foundDistance.resize(out.found.size());
  }
  std::uint32_t* found = out.found.data();
  float* distance = out.foundDistance.data();
  const float* xs = mCellX.data();
  const float* ys = mCellY.data();
  const UnitID* ids = mCellID.data();
  // The same operations as consider's, in the same order: the same bits.
  // Every unit is written; only those within reach are kept.
  for (std::size_t k = first; k < last; ++k)
  {
    const float dx = xs[k] - p.x;
    const float dy = ys[k] - p.y;
    const float d2 = dx * dx + dy * dy;
    found[n] = static_cast<std::uint32_t>(k);
    distance[n] = d2;
    n += static_cast<std::size_t>((d2 <= reachSquared) & (ids[k] != self));
  }
  return n;
}

void NeighbourIndex::query(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out) const
{
  if (!mGrid || !(std::isfinite(p.x) && std::isfinite(p.y)))
  {
    scan(p, self, reachSquared, out);
    return;
  }
  out.clear();
  // Nothing is within a reach that is negative or NaN.
  if (!(reachSquared >= 0.0f))
    return;
  const std::size_t cells = mColumns * mRows;
  // The units with a position that is not finite are never within a finite
  // reach, but the scan looks at them: so does the grid.
  std::size_t n = collect(mCellStart[cells], mCellStart[cells + 1], p, self, reachSquared, out, 0);

  // Positions in cells (the build's rows and columns are their floors).
  const double qx = (static_cast<double>(p.x) - mMinX) / mCell;
  const double qy = (static_cast<double>(p.y) - mMinY) / mCell;
  // The cells that can hold a unit within a squared distance limit: a unit
  // whose offset exceeds the distance by more than a millionth of it cannot
  // have a rounded squared distance within the limit; the margin covers that
  // and the rounding of the cells (worked out in double, clamped to the grid).
  auto radiusInCells = [this](float limit) {
    return (std::sqrt(static_cast<double>(limit)) * (1.0 + 1.0e-5) + 1.0e-6) / mCell;
  };
  auto cellRange = [](double from, double to, std::size_t count, std::ptrdiff_t& first, std::ptrdiff_t& last) {
    const double a = std::floor(from);
    const double b = std::floor(to);
    if (!(b >= 0.0 && a < static_cast<double>(count)))
      return false;
    first = a < 0.0 ? 0 : static_cast<std::ptrdiff_t>(a);
    last = b >= static_cast<double>(count) ? static_cast<std::ptrdiff_t>(count) - 1 : static_cast<std::ptrdiff_t>(b);
    return true;
  };
  // The rows the whole reach may touch: the levels below look at no others.
  const double reachCells = radiusInCells(reachSquared);
  std::ptrdiff_t rowFirst, rowLast;
  if (cellRange(qy - reachCells, qy + reachCells, mRows, rowFirst, rowLast))
  {
    // Per row, the columns looked at so far (none yet: first > last).
    out.spans.assign(2 * static_cast<std::size_t>(rowLast - rowFirst + 1), 0);
    for (std::size_t r = 0; r < out.spans.size(); r += 2)
      out.spans[r] = 1;
    // Rings of growing radius: once MAX_NEIGHBOURS units lie within one,
    // the nearest MAX_NEIGHBOURS are among them (and every unit within it
    // has been looked at), and a farther unit cannot be one of them.
    float limits[LEVELS];
    for (std::size_t level = 0; level + 1 < LEVELS; ++level)
      limits[level] = reachSquared * LEVEL_SHARE[level];
    limits[LEVELS - 1] = reachSquared;
    std::size_t within[LEVELS] = {};
    std::size_t counted = 0;
    for (std::size_t level = 0; level < LEVELS; ++level)
    {
      const bool whole = level + 1 == LEVELS;
      const float limit = limits[level];
      const double radius = whole ? reachCells : radiusInCells(limit);
      std::ptrdiff_t r0 = 0, r1 = -1;
      if (cellRange(qy - radius, qy + radius, mRows, r0, r1))
      {
        r0 = std::max(r0, rowFirst);
        r1 = std::min(r1, rowLast);
      }
      for (std::ptrdiff_t row = r0; row <= r1; ++row)
      {
        // The row's nearest offset along y from p, in cells, then the half
        // chord of the circle at that offset.
        const double rowOffset = std::max(0.0, std::max(static_cast<double>(row) - qy, qy - static_cast<double>(row + 1)));
        if (rowOffset > radius)
          continue;
        const double half = std::sqrt(radius * radius - rowOffset * rowOffset);
        std::ptrdiff_t c0, c1;
        if (!cellRange(qx - half, qx + half, mColumns, c0, c1))
          continue;
        std::ptrdiff_t* span = &out.spans[2 * static_cast<std::size_t>(row - rowFirst)];
        const std::size_t base = static_cast<std::size_t>(row) * mColumns;
        if (span[0] > span[1])
        {
          n = collect(mCellStart[base + c0], mCellStart[base + c1 + 1], p, self, reachSquared, out, n);
        }
        else
        {
          // Only the columns this ring adds on either side.
          c0 = std::min(c0, span[0]);
          c1 = std::max(c1, span[1]);
          if (c0 < span[0])
            n = collect(mCellStart[base + c0], mCellStart[base + span[0]], p, self, reachSquared, out, n);
          if (c1 > span[1])
            n = collect(mCellStart[base + span[1] + 1], mCellStart[base + c1 + 1], p, self, reachSquared, out, n);
        }
        span[0] = c0;
        span[1] = c1;
      }
      if (whole)
        break;
      // The new ones, by the first ring they lie within.
      for (; counted < n; ++counted)
      {
        std::size_t ring = level;
        while (ring + 1 < LEVELS && !(out.foundDistance[counted] <= limits[ring]))
          ++ring;
        ++within[ring];
      }
      if (within[level] >= MAX_NEIGHBOURS)
      {
        take(p, n, limit, out);
        return;
      }
      within[level + 1] += within[level];
    }
  }
  take(p, n, reachSquared, out);
}

void NeighbourIndex::take(const Vector2D& p, std::size_t n, float limit, NeighbourList& out) const
{
  const UnitID* ids = mCellID.data();
  std::uint32_t* found = out.found.data();
  float* distance = out.foundDistance.data();
  // The ones kept, as places in found. Nearness keys are distinct (ids
  // are), so that exactly MAX_NEIGHBOURS are kept of more.
  std::uint32_t chosen[MAX_NEIGHBOURS];
  std::size_t m = 0;
  if (n > MAX_NEIGHBOURS)
  {
    // Only the ones within the limit can be among the nearest.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
      found[kept] = found[i];
      distance[kept] = distance[i];
      kept += static_cast<std::size_t>(distance[i] <= limit);
    }
    n = kept;
  }
  if (n <= MAX_NEIGHBOURS)
  {
    for (; m < n; ++m)
      chosen[m] = static_cast<std::uint32_t>(m);
  }
  else
  {
    // The cut of finish, on the found ones: the squared distances in bands
    // of equal width up to the limit; the bands before the one that holds
    // the last one kept are kept whole, and the cut by nearness key is made
    // within that band only.
    constexpr int BANDS = 32;
    const float scale = static_cast<float>(BANDS) / limit;
    const bool banded = std::isnormal(limit) && std::isfinite(scale);
    auto bandOf = [&](std::size_t i) {
      return banded ? static_cast<int>(std::min(distance[i] * scale, static_cast<float>(BANDS - 1))) : 0;
    };
    std::size_t before = 0;
    int cut = 0;
    if (banded)
    {
      std::uint32_t counts[BANDS] = {};
      for (std::size_t i = 0; i < n; ++i)
        ++counts[bandOf(i)];
      while (before + counts[cut] < MAX_NEIGHBOURS)
        before += counts[cut++];
    }
    std::vector<std::uint64_t>& keys = out.keys;
    keys.clear();
    for (std::size_t i = 0; i < n; ++i)
    {
      const int band = bandOf(i);
      if (band < cut)
        chosen[m++] = static_cast<std::uint32_t>(i);
      else if (band == cut)
        keys.push_back(nearnessKey(distance[i], ids[found[i]]));
    }
    const std::size_t wanted = MAX_NEIGHBOURS - before;
    std::uint64_t last = ~std::uint64_t(0);
    if (keys.size() > wanted)
    {
      std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(wanted - 1), keys.end());
      last = keys[wanted - 1];
    }
    for (std::size_t i = 0; i < n && m < MAX_NEIGHBOURS; ++i)
      if (bandOf(i) == cut && nearnessKey(distance[i], ids[found[i]]) <= last)
        chosen[m++] = static_cast<std::uint32_t>(i);
  }
  // In id order: a few, sorted by insertion as (id, place) pairs.
  std::uint64_t order[MAX_NEIGHBOURS];
  for (std::size_t i = 0; i < m; ++i)
  {
    const std::uint64_t key = (static_cast<std::uint64_t>(ids[found[chosen[i]]]) << 32) | chosen[i];
    std::size_t j = i;
    for (; j > 0 && order[j - 1] > key; --j)
      order[j] = order[j - 1];
    order[j] = key;
  }
  out.items.resize(m);
  for (std::size_t i = 0; i < m; ++i)
  {
    const std::uint32_t f = static_cast<std::uint32_t>(order[i]);
    const std::uint32_t k = found[f];
    out.items[i] = Neighbour{ids[k], mCellX[k] - p.x, mCellY[k] - p.y, distance[f], mCellVX[k], mCellVY[k]};
  }
}
