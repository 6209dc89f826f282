#include "steering/Neighbours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parallel/WideLanes.h"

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
// A query looks first within a circle that would hold about INNER_EXPECTED
// units were the units around spread evenly, if that circle is at most
// MAX_INNER_SHARE of the reach's (in squared radius).
constexpr double INNER_EXPECTED = 28.0;
constexpr double MAX_INNER_SHARE = 0.6;
// A hint is grown by this much (in squared distance) before the query looks
// within it: the units around have moved since it was taken.
constexpr float HINT_GROWTH = 1.1f;
// The cut looks for a squared distance within which MAX_NEIGHBOURS lie,
// counting at most CUT_PASSES times; of more than CUT_SLACK more, it sorts
// out the nearest partly, else drops the farthest one by one.
constexpr std::size_t CUT_SLACK = 8;
// Counting stops once at most this many more than MAX_NEIGHBOURS are left:
// dropping the farthest of a few costs less than another count.
constexpr std::size_t CUT_CLOSE = 8;
constexpr unsigned int CUT_PASSES = 8;

// Nearer first, then the lower id, as one number: a squared distance is never
// negative (nor NaN, once within reach), so its bits order as it does.
std::uint64_t nearnessKey(float distanceSquared, UnitID id)
{
  std::uint32_t bits = 0;
  std::memcpy(&bits, &distanceSquared, sizeof(bits));
  return (static_cast<std::uint64_t>(bits) << 32) | id;
}
std::uint64_t nearnessKey(const Neighbour& n) { return nearnessKey(n.distanceSquared, n.id); }

#if defined(CONTEXTSTEER_WIDE_LANES)
// The AVX-512 forms below count mask bits with popcnt, which every
// processor with AVX-512 has.
#define NEIGHBOURS_TARGET_AVX512 __attribute__((target("avx2,avx512f,popcnt")))

// collect's loop sixteen units at a time: the same operations on each, the
// places, squared distances and ids of those kept packed to the front.
// Writes up to 16 entries past the last one kept.
NEIGHBOURS_TARGET_AVX512 std::size_t collectWide(const float* xs, const float* ys, const UnitID* ids, std::size_t first,
                                                 std::size_t last, float px, float py, UnitID self, float reachSquared,
                                                 std::uint32_t* found, float* distance, UnitID* foundID,
                                                 std::size_t n)
{
  const __m512 x0 = _mm512_set1_ps(px);
  const __m512 y0 = _mm512_set1_ps(py);
  const __m512 reach = _mm512_set1_ps(reachSquared);
  const __m512i me = _mm512_set1_epi32(static_cast<int>(self));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (std::size_t k = first; k < last; k += 16)
  {
    const __mmask16 live =
        last - k >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (last - k)) - 1u);
    const __m512 dx = _mm512_sub_ps(_mm512_maskz_loadu_ps(live, xs + k), x0);
    const __m512 dy = _mm512_sub_ps(_mm512_maskz_loadu_ps(live, ys + k), y0);
    const __m512 d2 = _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy));
    const __m512i id = _mm512_maskz_loadu_epi32(live, ids + k);
    // Ordered: a NaN distance is never within reach, as in the scalar loop.
    const __mmask16 keep = _mm512_mask_cmp_ps_mask(live, d2, reach, _CMP_LE_OQ) & _mm512_cmpneq_epi32_mask(id, me);
    const __m512i place = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k)), lane);
    _mm512_storeu_si512(found + n, _mm512_maskz_compress_epi32(keep, place));
    _mm512_storeu_ps(distance + n, _mm512_maskz_compress_ps(keep, d2));
    _mm512_storeu_si512(foundID + n, _mm512_maskz_compress_epi32(keep, id));
    n += static_cast<std::size_t>(_mm_popcnt_u32(keep));
  }
  return n;
}

// The cut of more than 16 and at most 32 units found: each one's rank in
// nearness (how many are nearer, or as near with a lower id), for sixteen
// of them at a time, and the 16 of rank below 16. distance are their
// squared distances (never negative nor NaN: their bits order as they do),
// id their ids. False when the ranks do not give 16 (two units of the same
// id at the same distance).
NEIGHBOURS_TARGET_AVX512 bool nearestSixteen(const float* distance, const UnitID* id, std::size_t n,
                                             std::uint32_t* chosen)
{
  const __mmask16 live1 = static_cast<__mmask16>((1u << (n - 16)) - 1u);
  const std::uint32_t* dist = reinterpret_cast<const std::uint32_t*>(distance);
  const __m512i d0 = _mm512_loadu_si512(dist);
  const __m512i d1 = _mm512_maskz_loadu_epi32(live1, dist + 16);
  const __m512i i0 = _mm512_loadu_si512(id);
  const __m512i i1 = _mm512_maskz_loadu_epi32(live1, id + 16);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i r0 = _mm512_setzero_si512();
  __m512i r1 = _mm512_setzero_si512();
  for (std::size_t j = 0; j < n; ++j)
  {
    // Unit j comes before the lanes that are farther, or as far with a
    // higher id.
    const __m512i dj = _mm512_set1_epi32(static_cast<int>(dist[j]));
    const __m512i ij = _mm512_set1_epi32(static_cast<int>(id[j]));
    const __mmask16 before0 =
        _mm512_cmpgt_epu32_mask(d0, dj) | (_mm512_cmpeq_epi32_mask(d0, dj) & _mm512_cmpgt_epu32_mask(i0, ij));
    const __mmask16 before1 =
        _mm512_cmpgt_epu32_mask(d1, dj) | (_mm512_cmpeq_epi32_mask(d1, dj) & _mm512_cmpgt_epu32_mask(i1, ij));
    r0 = _mm512_mask_add_epi32(r0, before0, r0, one);
    r1 = _mm512_mask_add_epi32(r1, before1, r1, one);
  }
  const __m512i cap = _mm512_set1_epi32(static_cast<int>(MAX_NEIGHBOURS));
  const __mmask16 near0 = _mm512_cmplt_epu32_mask(r0, cap);
  const __mmask16 near1 = _mm512_mask_cmplt_epu32_mask(live1, r1, cap);
  const unsigned int count0 = static_cast<unsigned int>(_mm_popcnt_u32(near0));
  if (count0 + static_cast<unsigned int>(_mm_popcnt_u32(near1)) != MAX_NEIGHBOURS)
    return false;
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Room for 32: each store writes 16.
  alignas(64) std::uint32_t places[2 * MAX_NEIGHBOURS];
  _mm512_storeu_si512(places, _mm512_maskz_compress_epi32(near0, lane));
  _mm512_storeu_si512(places + count0,
                      _mm512_maskz_compress_epi32(near1, _mm512_add_epi32(lane, _mm512_set1_epi32(16))));
  std::memcpy(chosen, places, MAX_NEIGHBOURS * sizeof(std::uint32_t));
  return true;
}

// Each of the first m of 16 distinct keys' place in their ascending order
// (the keys past m are larger than those).
NEIGHBOURS_TARGET_AVX512 void ranksOfSixteen(const std::uint32_t* key, std::size_t m, std::uint32_t* rank)
{
  const __m512i keys = _mm512_loadu_si512(key);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i r = _mm512_setzero_si512();
  for (std::size_t j = 0; j < m; ++j)
    r = _mm512_mask_add_epi32(r, _mm512_cmpgt_epu32_mask(keys, _mm512_set1_epi32(static_cast<int>(key[j]))), r, one);
  _mm512_storeu_si512(rank, r);
}
#endif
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

void NeighbourIndex::resize(std::size_t count)
{
  mID.resize(count);
  mX.resize(count);
  mY.resize(count);
  mVX.resize(count);
  mVY.resize(count);
  mGrid = false;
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

void NeighbourIndex::buildGrid(float reach, SimdLevel level)
{
  mGrid = false;
#if defined(CONTEXTSTEER_WIDE_LANES)
  mWide = level == SimdLevel::AVX512;
#else
  (void)level;
#endif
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
  mInverseCell = 1.0 / cell;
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
  // Room for every unit of the range, and for the 16 past the last kept
  // that the wide loop may write.
  if (out.found.size() < n + (last - first) + 16)
  {
    out.found.resize(n + (last - first) + mID.size() / 8 + 64);
    out.foundDistance.resize(out.found.size());
  }
  if (mWide && out.foundID.size() < out.found.size())
    out.foundID.resize(out.found.size());
  std::uint32_t* found = out.found.data();
  float* distance = out.foundDistance.data();
  const float* xs = mCellX.data();
  const float* ys = mCellY.data();
  const UnitID* ids = mCellID.data();
  const float px = p.x;
  const float py = p.y;
#if defined(CONTEXTSTEER_WIDE_LANES)
  if (mWide)
    return collectWide(xs, ys, ids, first, last, px, py, self, reachSquared, found, distance, out.foundID.data(), n);
#endif
  // The same operations as consider's, in the same order: the same bits.
  // Every unit is written; only those within reach are kept.
  for (std::size_t k = first; k < last; ++k)
  {
    const float dx = xs[k] - px;
    const float dy = ys[k] - py;
    const float d2 = dx * dx + dy * dy;
    found[n] = static_cast<std::uint32_t>(k);
    distance[n] = d2;
    n += static_cast<std::size_t>((d2 <= reachSquared) & (ids[k] != self));
  }
  return n;
}

void NeighbourIndex::cover(double qx, double qy, float limit, std::vector<Run>& runs) const
{
  runs.clear();
  // A unit whose offset exceeds the distance by more than a millionth of it
  // cannot have a rounded squared distance within the rounded squared limit;
  // the margin covers that and the rounding of the cells (worked out in
  // double, in cells, as the build placed the units, and clamped to the grid).
  const double radius = (std::sqrt(static_cast<double>(limit)) * (1.0 + 1.0e-5) + 1.0e-6) * mInverseCell;
  // The cells from floor(from) to floor(to), clamped; false if none.
  auto cellRange = [](double from, double to, std::size_t count, std::size_t& first, std::size_t& last) {
    if (!(to >= 0.0 && from < static_cast<double>(count)))
      return false;
    first = from <= 0.0 ? 0 : static_cast<std::size_t>(from);
    last = to >= static_cast<double>(count) ? count - 1 : static_cast<std::size_t>(to);
    return true;
  };
  std::size_t r0, r1;
  if (!cellRange(qy - radius, qy + radius, mRows, r0, r1))
    return;
  for (std::size_t row = r0; row <= r1; ++row)
  {
    // The row's nearest offset along y from p, then the half chord of the
    // circle at that offset: the row's cells that it crosses.
    const double rowOffset = std::max(0.0, std::max(static_cast<double>(row) - qy, qy - static_cast<double>(row + 1)));
    if (rowOffset > radius)
      continue;
    const double half = mWide ? radius : std::sqrt(radius * radius - rowOffset * rowOffset);
    std::size_t c0, c1;
    if (!cellRange(qx - half, qx + half, mColumns, c0, c1))
      continue;
    const std::size_t base = row * mColumns;
    runs.push_back(Run{mCellStart[base + c0], mCellStart[base + c1 + 1]});
  }
}

bool NeighbourIndex::nearestWithin(const Vector2D& p, UnitID self, double qx, double qy, float limit,
                                   NeighbourList& out) const
{
  cover(qx, qy, limit, out.runs);
  std::size_t n = 0;
  for (const Run& run : out.runs)
    n = collect(run.first, run.last, p, self, limit, out, n);
  if (n < MAX_NEIGHBOURS)
    return false;
  take(p, n, limit, out);
  return true;
}

void NeighbourIndex::query(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out,
                           float hint) const
{
  if (!mGrid || !(std::isfinite(p.x) && std::isfinite(p.y)))
  {
    scan(p, self, reachSquared, out);
    return;
  }
  // The list keeps its length until take sets it: growing it from empty
  // would clear every item first.
  out.capDistance = 0.0f;
  // Nothing is within a reach that is negative or NaN.
  if (!(reachSquared >= 0.0f))
  {
    out.items.clear();
    return;
  }
  // In cells, as the build placed the units but for a rounding of the
  // product, far inside the cover's margin.
  const double qx = (static_cast<double>(p.x) - mMinX) * mInverseCell;
  const double qy = (static_cast<double>(p.y) - mMinY) * mInverseCell;
  // A hint first: if at least MAX_NEIGHBOURS lie within it, grown, they are
  // the nearest, as below.
  const float hinted = hint * HINT_GROWTH;
  if (std::isnormal(hinted) && hinted < reachSquared && qx > -1.0 && qy > -1.0 &&
      qx < static_cast<double>(mColumns) + 1.0 && qy < static_cast<double>(mRows) + 1.0)
  {
    if (nearestWithin(p, self, qx, qy, hinted, out))
      return;
  }
  const double radius = std::sqrt(static_cast<double>(reachSquared)) * mInverseCell;
  // How many units lie within reach, guessed from the square of cells
  // around p about the reach across: if many, the nearest MAX_NEIGHBOURS
  // likely lie within a smaller circle, one that would hold about
  // INNER_EXPECTED units were they spread evenly. If at least MAX_NEIGHBOURS
  // lie within it, they are the nearest (every unit within it has been
  // looked at, and any other is farther); else the whole reach is looked at.
  if (std::isnormal(reachSquared) && qx > -1.0 && qy > -1.0 && qx < static_cast<double>(mColumns) + 1.0 &&
      qy < static_cast<double>(mRows) + 1.0 && radius < static_cast<double>(mColumns + mRows))
  {
    const std::ptrdiff_t half = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(radius * 0.5 + 0.5));
    const std::ptrdiff_t cx = static_cast<std::ptrdiff_t>(std::floor(qx));
    const std::ptrdiff_t cy = static_cast<std::ptrdiff_t>(std::floor(qy));
    const std::ptrdiff_t c0 = std::max<std::ptrdiff_t>(0, cx - half);
    const std::ptrdiff_t c1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(mColumns) - 1, cx + half);
    const std::ptrdiff_t r0 = std::max<std::ptrdiff_t>(0, cy - half);
    const std::ptrdiff_t r1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(mRows) - 1, cy + half);
    std::size_t around = 0;
    for (std::ptrdiff_t row = r0; row <= r1 && c0 <= c1; ++row)
    {
      const std::size_t base = static_cast<std::size_t>(row) * mColumns;
      around += mCellStart[base + static_cast<std::size_t>(c1) + 1] - mCellStart[base + static_cast<std::size_t>(c0)];
    }
    const double area = static_cast<double>((c1 - c0 + 1) * (r1 - r0 + 1));
    const double share =
        around > 0 ? INNER_EXPECTED * area / (static_cast<double>(around) * 3.141592653589793 * radius * radius) : 1.0;
    if (share < MAX_INNER_SHARE)
    {
      if (nearestWithin(p, self, qx, qy, reachSquared * static_cast<float>(share), out))
        return;
    }
  }
  cover(qx, qy, reachSquared, out.runs);
  const std::size_t cells = mColumns * mRows;
  // The units with a position that is not finite are never within a finite
  // reach, but the scan looks at them: so does the grid.
  std::size_t n = collect(mCellStart[cells], mCellStart[cells + 1], p, self, reachSquared, out, 0);
  for (const Run& run : out.runs)
    n = collect(run.first, run.last, p, self, reachSquared, out, n);
  take(p, n, reachSquared, out);
}

namespace
{
// How many of the n squared distances are at most t (a loop the compiler
// can run a few lanes at a time).
std::size_t countWithin(const float* distance, std::size_t n, float t)
{
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    count += distance[i] <= t ? 1u : 0u;
  return count;
}
} // namespace

void NeighbourIndex::take(const Vector2D& p, std::size_t n, float limit, NeighbourList& out) const
{
  if (n == 0)
  {
    out.items.clear();
    return;
  }
  const UnitID* ids = mCellID.data();
  const std::uint32_t* found = out.found.data();
  const float* distance = out.foundDistance.data();
  // The ones kept, as places in found.
  std::uint32_t chosen[MAX_NEIGHBOURS];
  std::size_t m = 0;
  if (n <= MAX_NEIGHBOURS)
  {
    for (; m < n; ++m)
      chosen[m] = static_cast<std::uint32_t>(m);
  }
  else if (n <= 2 * MAX_NEIGHBOURS && cutWide(n, out, chosen))
  {
    m = MAX_NEIGHBOURS;
  }
  else
  {
    // The cut of finish, on the found ones. First a squared distance
    // within which MAX_NEIGHBOURS lie, or up to CUT_CLOSE more (or more
    // still, when ties or too many tries leave no such one): guessed between the nearest squared
    // distance known to hold fewer and the nearest known to hold enough,
    // as if the units were spread evenly (their number growing as the
    // squared distance does), and narrowed by counting.
    float below = 0.0f; // holds fewer than MAX_NEIGHBOURS (beforeBelow of them), if counted
    std::size_t insideBelow = 0;
    bool belowCounted = false;
    float within = limit; // holds inside, at least MAX_NEIGHBOURS
    std::size_t inside = n;
    for (unsigned int pass = 0; pass < CUT_PASSES && inside > MAX_NEIGHBOURS + CUT_CLOSE; ++pass)
    {
      const float share = (static_cast<float>(MAX_NEIGHBOURS) + 0.5f - static_cast<float>(insideBelow)) /
                          static_cast<float>(inside - insideBelow);
      float guess = below + (within - below) * share;
      if (!(guess < within && (guess > below || (!belowCounted && guess >= below))))
        guess = below + (within - below) * 0.5f;
      if (!(guess < within && (guess > below || (!belowCounted && guess >= below))))
        break;
      const std::size_t count = countWithin(distance, n, guess);
      if (count >= MAX_NEIGHBOURS)
      {
        within = guess;
        inside = count;
      }
      else
      {
        below = guess;
        insideBelow = count;
        belowCounted = true;
      }
    }
    // Those within, with their nearness keys; then the farthest dropped
    // (the keys are distinct, as ids are) until MAX_NEIGHBOURS are left.
    if (out.edge.size() < n)
      out.edge.resize(n);
    NeighbourList::Candidate* edge = out.edge.data();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
      edge[kept].place = static_cast<std::uint32_t>(i);
      kept += distance[i] <= within ? 1u : 0u;
    }
    if (kept > MAX_NEIGHBOURS)
      for (std::size_t i = 0; i < kept; ++i)
        edge[i].key = nearnessKey(distance[edge[i].place], ids[found[edge[i].place]]);
    auto byKey = [](const NeighbourList::Candidate& a, const NeighbourList::Candidate& b) { return a.key < b.key; };
    if (kept > MAX_NEIGHBOURS + CUT_SLACK)
    {
      std::nth_element(edge, edge + (MAX_NEIGHBOURS - 1), edge + kept, byKey);
    }
    else
    {
      for (; kept > MAX_NEIGHBOURS; --kept)
      {
        std::size_t farthest = 0;
        std::uint64_t farthestKey = edge[0].key;
        for (std::size_t i = 1; i < kept; ++i)
        {
          const bool farther = edge[i].key > farthestKey;
          farthestKey = farther ? edge[i].key : farthestKey;
          farthest = farther ? i : farthest;
        }
        edge[farthest] = edge[kept - 1];
      }
    }
    for (; m < MAX_NEIGHBOURS; ++m)
      chosen[m] = edge[m].place;
  }
  if (m == MAX_NEIGHBOURS)
  {
    float farthest = 0.0f;
    for (std::size_t i = 0; i < m; ++i)
      farthest = std::max(farthest, distance[chosen[i]]);
    out.capDistance = farthest;
  }
  // In id order: each one's place is how many come before it (lower ids,
  // or the same id found earlier), counted without branches over a full
  // MAX_NEIGHBOURS. Each id is made unique by its place in its low bits
  // (ids below 2^28, as a world's are; other lists keep the id and compare
  // places apart); the ones past m never come first.
  static_assert(MAX_NEIGHBOURS <= 16, "a place fits in four bits");
  alignas(16) std::uint32_t key[MAX_NEIGHBOURS];
  // The wide level kept the ids found beside their places.
  UnitID chosenID[MAX_NEIGHBOURS];
  for (std::size_t i = 0; i < m; ++i)
    chosenID[i] = mWide ? out.foundID[chosen[i]] : ids[found[chosen[i]]];
  std::uint32_t highBits = 0;
  for (std::size_t i = 0; i < m; ++i)
    highBits |= chosenID[i];
  const bool packed = highBits < (1u << 28);
  for (std::size_t i = 0; i < MAX_NEIGHBOURS; ++i)
    key[i] = i >= m ? 0xFFFFFFFFu : packed ? (chosenID[i] << 4) | static_cast<std::uint32_t>(i) : chosenID[i];
  out.items.resize(m);
#if defined(CONTEXTSTEER_WIDE_LANES)
  if (mWide && packed)
  {
    static_assert(MAX_NEIGHBOURS == 16, "one lane set of keys");
    // Packed keys are distinct: their ranks are the places in id order.
    alignas(64) std::uint32_t rank[MAX_NEIGHBOURS];
    ranksOfSixteen(key, m, rank);
    for (std::size_t i = 0; i < m; ++i)
    {
      const std::uint32_t f = chosen[i];
      const std::uint32_t k = found[f];
      out.items[rank[i]] =
          Neighbour{chosenID[i], mCellX[k] - p.x, mCellY[k] - p.y, distance[f], mCellVX[k], mCellVY[k]};
    }
    return;
  }
#endif
#if defined(__SSE2__)
  static_assert(MAX_NEIGHBOURS % 4 == 0, "whole lanes of keys");
  // Four keys a lane set, compared as signed numbers once their top bits are
  // flipped (the order of unsigned ones).
  const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
  __m128i others[MAX_NEIGHBOURS / 4];
  __m128i places[MAX_NEIGHBOURS / 4];
  for (std::size_t q = 0; q < MAX_NEIGHBOURS / 4; ++q)
  {
    others[q] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(key + 4 * q)), flip);
    places[q] = _mm_setr_epi32(static_cast<int>(4 * q), static_cast<int>(4 * q + 1), static_cast<int>(4 * q + 2),
                               static_cast<int>(4 * q + 3));
  }
#endif
  for (std::size_t i = 0; i < m; ++i)
  {
#if defined(__SSE2__)
    const __m128i mine = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(key[i])), flip);
    __m128i before = _mm_setzero_si128();
    if (packed)
    {
      for (std::size_t q = 0; q < MAX_NEIGHBOURS / 4; ++q)
        before = _mm_sub_epi32(before, _mm_cmplt_epi32(others[q], mine));
    }
    else
    {
      const __m128i place = _mm_set1_epi32(static_cast<int>(i));
      for (std::size_t q = 0; q < MAX_NEIGHBOURS / 4; ++q)
      {
        const __m128i lower = _mm_cmplt_epi32(others[q], mine);
        const __m128i sameEarlier =
            _mm_and_si128(_mm_cmpeq_epi32(others[q], mine), _mm_cmplt_epi32(places[q], place));
        before = _mm_sub_epi32(before, _mm_or_si128(lower, sameEarlier));
      }
    }
    before = _mm_add_epi32(before, _mm_shuffle_epi32(before, _MM_SHUFFLE(1, 0, 3, 2)));
    before = _mm_add_epi32(before, _mm_shuffle_epi32(before, _MM_SHUFFLE(2, 3, 0, 1)));
    const unsigned int rank = static_cast<unsigned int>(_mm_cvtsi128_si32(before));
#else
    const std::uint32_t mine = key[i];
    unsigned int rank = 0;
    for (unsigned int j = 0; j < MAX_NEIGHBOURS; ++j)
      rank += static_cast<unsigned int>((key[j] < mine) | ((key[j] == mine) & (j < i)));
#endif
    const std::uint32_t f = chosen[i];
    const std::uint32_t k = found[f];
    out.items[rank] = Neighbour{ids[k], mCellX[k] - p.x, mCellY[k] - p.y, distance[f], mCellVX[k], mCellVY[k]};
  }
}

bool NeighbourIndex::cutWide(std::size_t n, const NeighbourList& out, std::uint32_t* chosen) const
{
#if defined(CONTEXTSTEER_WIDE_LANES)
  return mWide && nearestSixteen(out.foundDistance.data(), out.foundID.data(), n, chosen);
#else
  (void)n;
  (void)out;
  (void)chosen;
  return false;
#endif
}
