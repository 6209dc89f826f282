/*
 * Gathers statistics on how the units move, frame by frame, and turns them into a RunMetrics
 * record and a CSV row. Each observe() call rebuilds two grids from the current concerns, then
 * walks the units, tests each against the concerns listed in its cell and updates its Track.
 * countOverlaps works on the positions collected in that walk. result() and findStuck() only read
 * what was gathered, and both judge units through isStuck. Frame numbers should be non-negative
 * and consecutive: a gap drops turns and leaves old positions in the rings.
 */
#include "world/Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "world/World.h"
#include "units/ComponentManager.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "units/UnitManager.h"
#include "world/Concern.h"
#include "world/ConcernManager.h"

namespace
{
constexpr float CELL_SIZE = 64.0f;
constexpr double PI = 3.14159265358979323846;
// One slot more than STUCK_FRAMES, so that the positions of frame f and frame f - STUCK_FRAMES are
// both held; with one slot fewer the newer would overwrite the older.
constexpr std::size_t RECENT_SIZE = STUCK_FRAMES + 1;

float nearestDistance(const Vector2D& p, const std::vector<Vector2D>& points)
{
  // Without points the result stays infinite, which keeps isStuck from judging units when there
  // are no interests and the range is finite. A NaN distance never replaces best.
  float best = std::numeric_limits<float>::infinity();
  for (const Vector2D& q : points)
    best = std::min(best, (q - p).length());
  return best;
}
} // namespace

void MetricsRecorder::Cells::reset(int width, int height)
{
  // Rounded up so that a partial cell at the edge is covered: a width of 800 gives 12.5 and so 13
  // columns. The minimum of 1 keeps columns - 1 a valid upper bound for the clamps in at().
  const int newColumns = std::max(1, static_cast<int>(std::ceil(static_cast<float>(width) / CELL_SIZE)));
  const int newRows = std::max(1, static_cast<int>(std::ceil(static_cast<float>(height) / CELL_SIZE)));
  if (newColumns != columns || newRows != rows)
  {
    columns = newColumns;
    rows = newRows;
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), std::vector<int>());
  }
  // Clearing keeps each cell's capacity, so rebuilding a grid of unchanged size in later frames
  // seldom has to allocate.
  for (std::vector<int>& cell : cells)
    cell.clear();
}

void MetricsRecorder::Cells::insert(int index, float left, float top, float right, float bottom)
{
  // Units stay inside the world, so a rectangle reaching beyond it only
  // matters in the border cells; one wholly outside still lands there and
  // is rejected by the exact test.
  auto cell = [](float v, int count) {
    // Written as a negation so that NaN goes to cell 0 too, along with negative values.
    if (!(v >= 0.0f))
      return 0;
    const float c = std::floor(v / CELL_SIZE);
    // The comparison is made in float before the cast, because converting a huge or infinite float
    // to int is undefined.
    return c >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(c);
  };
  // The index is listed in each cell the rectangle touches: x from 60 to 130 falls into columns 0,
  // 1 and 2. That is why a lookup needs only the one cell its point lies in.
  const int c0 = cell(left, columns), c1 = cell(right, columns);
  const int r0 = cell(top, rows), r1 = cell(bottom, rows);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)].push_back(
          index);
}

const std::vector<int>* MetricsRecorder::Cells::at(const Vector2D& p) const
{
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || cells.empty())
    return nullptr;
  // The inner clamp keeps the float within what an int can hold, the outer one puts it on the
  // grid. With 13 columns, x = 850 gives 13 and then 12, the same border cell that insert() picks
  // for such a value.
  const int c = std::clamp(static_cast<int>(std::floor(std::clamp(p.x / CELL_SIZE, -1.0f, 1e6f))), 0, columns - 1);
  const int r = std::clamp(static_cast<int>(std::floor(std::clamp(p.y / CELL_SIZE, -1.0f, 1e6f))), 0, rows - 1);
  return &cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
}

void MetricsRecorder::observe(const World& world, std::int64_t frame, double stepMs)
{
  ++mFrames;
  mLastFrame = frame;
  mStepSeconds += stepMs / 1000.0;

  // The grids store indices into these live lists, so they are filled anew in each call, and the
  // lists must not change before the unit loop ends.
  const std::vector<Concern*>& obstacles = world.getConcernManager()->getObstacles();
  const std::vector<Concern*>& interests = world.getConcernManager()->getInterests();
  const int width = static_cast<int>(world.getComponentManager()->getWorldWidth());
  const int height = static_cast<int>(world.getComponentManager()->getWorldHeight());
  mObstacleCells.reset(width, height);
  for (std::size_t i = 0; i < obstacles.size(); ++i)
  {
    const Concern& o = *obstacles[i];
    mObstacleCells.insert(static_cast<int>(i), o.mPos.x, o.mPos.y, o.mPos.x + o.mSize.x, o.mPos.y + o.mSize.y);
  }
  mInterestCells.reset(width, height);
  mInterestCentres.clear();
  for (std::size_t i = 0; i < interests.size(); ++i)
  {
    const Vector2D c = interests[i]->getCenter();
    mInterestCentres.push_back(c);
    // The square around the arrival circle is entered, so a unit within the radius finds the
    // interest in its own cell; the corners are sorted out by the distance test below.
    mInterestCells.insert(static_cast<int>(i), c.x - ARRIVAL_RADIUS, c.y - ARRIVAL_RADIUS, c.x + ARRIVAL_RADIUS,
                          c.y + ARRIVAL_RADIUS);
  }

  const ComponentManager* components = world.getComponentManager();
  const UnitManager* units = world.getUnitManager();
  mInsideNow.clear();
  mPositions.clear();
  for (const auto& entry : units->getUnits())
  {
    const Unit* unit = entry.second;
    const PositionComponent* position = components->getPositionComponent(unit->getPositionComponentID());
    if (position == nullptr)
      continue;
    const Vector2D p = position->getData().pos;
    const PhysicsComponent* physics = components->getPhysicsComponent(unit->getPhysicsComponentID());
    const Vector2D v = physics != nullptr ? physics->getData().vel : Vector2D();

    Track& track = mTracks[entry.first];
    // An empty ring means a unit not seen before, or one whose ring was released after it went
    // missing; either way its observation window starts at this frame.
    if (track.recent.empty())
    {
      track.firstSeen = frame;
      track.recent.resize(RECENT_SIZE);
    }
    track.lastSeen = frame;
    // This overwrites the position from RECENT_SIZE frames ago.
    track.recent[static_cast<std::size_t>(frame) % RECENT_SIZE] = p;
    ++mUnitFrames;
    mSpeedSum += static_cast<double>(v.length());
    mPositions.push_back(p);
    // The turn since the frame before, for a unit that moves now and did
    // then; a unit at rest has no heading.
    if (v.x != 0.0f || v.y != 0.0f)
    {
      const float heading = std::atan2(v.y, v.x);
      // Only a heading from exactly the previous frame counts, so a unit that paused adds no turn
      // when it sets off again.
      if (track.headingFrame == frame - 1 && std::isfinite(heading) && std::isfinite(track.heading))
      {
        double turn = std::fabs(static_cast<double>(heading) - static_cast<double>(track.heading));
        // Takes the short way round: headings of 3.0 and -3.0 differ by 6.0, but the turn is 2 *
        // pi - 6.0, about 0.28.
        if (turn > PI)
          turn = 2.0 * PI - turn;
        mTurnSum += turn;
        ++mTurns;
      }
      track.heading = heading;
      track.headingFrame = frame;
    }

    if (const std::vector<int>* near = mObstacleCells.at(p))
    {
      for (int index : *near)
      {
        if (obstacles[static_cast<std::size_t>(index)]->contains(p))
        {
          // Counted once per unit and frame, even where obstacles overlap, because the loop stops
          // at the first hit.
          ++mInsideUnitFrames;
          track.everInside = true;
          mInsideNow.push_back(entry.first);
          break;
        }
      }
    }
    // Only the first arrival is kept; after that the search is skipped for this unit, even if it
    // leaves again.
    if (track.arrivalFrame < 0)
    {
      if (const std::vector<int>* near = mInterestCells.at(p))
      {
        for (int index : *near)
        {
          const Vector2D d = mInterestCentres[static_cast<std::size_t>(index)] - p;
          if (d.x * d.x + d.y * d.y <= ARRIVAL_RADIUS * ARRIVAL_RADIUS)
          {
            track.arrivalFrame = frame;
            break;
          }
        }
      }
    }
  }

  mOverlapSum += static_cast<double>(countOverlaps());

  // Units deleted since the last frame keep their record (they still count
  // as arrived or inside) but not their positions.
  if (units->getStructureStamp() != mUnitStamp)
  {
    // The stamp differs only after units were created or deleted, so other frames skip this walk
    // over all tracks. Swapping with an empty vector gives the memory back, which clear() need not
    // do.
    mUnitStamp = units->getStructureStamp();
    for (auto& entry : mTracks)
      if (entry.second.lastSeen != frame && !entry.second.recent.empty())
        std::vector<Vector2D>().swap(entry.second.recent);
  }
}

// Sorts the positions into cells by counting: one pass counts per cell, a running sum turns the
// counts into start offsets, and a second pass places the indices. Each unit is then compared only
// with those in its own and the adjoining cells, not with all others.
std::int64_t MetricsRecorder::countOverlaps()
{
  // Cells OVERLAP_DISTANCE across over the units' box: a pair that overlaps
  // lies in one cell or two neighbouring ones.
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  bool any = false;
  for (const Vector2D& p : mPositions)
  {
    if (!(std::isfinite(p.x) && std::isfinite(p.y)))
      continue;
    // The first finite position sets the box by itself; otherwise the initial zeros would stretch
    // it to the origin.
    minX = any ? std::min(minX, p.x) : p.x;
    maxX = any ? std::max(maxX, p.x) : p.x;
    minY = any ? std::min(minY, p.y) : p.y;
    maxY = any ? std::max(maxY, p.y) : p.y;
    any = true;
  }
  if (!any)
    return 0;
  double cell = OVERLAP_DISTANCE;
  // Computed in double, so that two far-apart floats can't overflow to infinity when subtracted.
  const double width = static_cast<double>(maxX) - minX;
  const double height = static_cast<double>(maxY) - minY;
  // Far-flung units: wider cells, never more than a few per unit.
  while ((width / cell + 1.0) * (height / cell + 1.0) > 4.0 * static_cast<double>(mPositions.size()) + 16.0)
    cell *= 2.0;
  const std::size_t columns = static_cast<std::size_t>(width / cell) + 1;
  const std::size_t rows = static_cast<std::size_t>(height / cell) + 1;
  const std::size_t cells = columns * rows;
  auto cellOf = [&](const Vector2D& p, std::size_t& column, std::size_t& row) {
    column = std::min(columns - 1, static_cast<std::size_t>((static_cast<double>(p.x) - minX) / cell));
    row = std::min(rows - 1, static_cast<std::size_t>((static_cast<double>(p.y) - minY) / cell));
  };
  mCellStart.assign(cells + 1, 0);
  // The value cells, one past the last cell, marks a position with a non-finite coordinate; the
  // loops below pass over it.
  mCellOf.assign(mPositions.size(), static_cast<std::uint32_t>(cells));
  for (std::size_t i = 0; i < mPositions.size(); ++i)
  {
    const Vector2D& p = mPositions[i];
    if (!(std::isfinite(p.x) && std::isfinite(p.y)))
      continue;
    std::size_t column, row;
    cellOf(p, column, row);
    mCellOf[i] = static_cast<std::uint32_t>(row * columns + column);
    ++mCellStart[mCellOf[i] + 1];
  }
  // Counts of 2, 0 and 3 were stored one place up as 0, 2, 0, 3 and become 0, 2, 2, 5: cell c owns
  // the entries from mCellStart[c] up to, but not including, mCellStart[c + 1].
  for (std::size_t c = 0; c < cells; ++c)
    mCellStart[c + 1] += mCellStart[c];
  mCellUnits.assign(mCellStart[cells], 0);
  // Placing the indices advances these offsets, so it works on a copy; mCellStart is still needed
  // as the cells' bounds. The final end mark has no cell and is left out.
  std::vector<std::uint32_t> fill(mCellStart.begin(), mCellStart.end() - 1);
  for (std::size_t i = 0; i < mPositions.size(); ++i)
    if (mCellOf[i] < cells)
      mCellUnits[fill[mCellOf[i]]++] = static_cast<std::uint32_t>(i);

  const float limit = OVERLAP_DISTANCE * OVERLAP_DISTANCE;
  std::int64_t pairs = 0;
  for (std::size_t i = 0; i < mPositions.size(); ++i)
  {
    if (mCellOf[i] >= cells)
      continue;
    const Vector2D& p = mPositions[i];
    std::size_t column, row;
    cellOf(p, column, row);
    // The indices are unsigned, so row - 1 would wrap round at row 0; the same holds for the
    // column.
    for (std::size_t r = row == 0 ? 0 : row - 1; r <= std::min(rows - 1, row + 1); ++r)
      for (std::size_t c = column == 0 ? 0 : column - 1; c <= std::min(columns - 1, column + 1); ++c)
        for (std::uint32_t k = mCellStart[r * columns + c]; k < mCellStart[r * columns + c + 1]; ++k)
        {
          const std::uint32_t j = mCellUnits[k];
          // Each pair once.
          if (j <= i)
            continue;
          const Vector2D d = mPositions[j] - p;
          // Strictly less: two units exactly OVERLAP_DISTANCE apart don't overlap.
          if (d.x * d.x + d.y * d.y < limit)
            ++pairs;
        }
  }
  return pairs;
}

RunMetrics MetricsRecorder::result(const World& world) const
{
  RunMetrics m;
  m.frames = mFrames;
  // This counts the units that exist now, whereas the arrived and inside figures below also cover
  // units deleted during the run.
  m.units = world.getUnitManager()->getUnitCount();
  // This and the means below give 0 when nothing was measured, which avoids dividing by zero.
  m.stepsPerSecond = mStepSeconds > 0.0 ? static_cast<double>(mFrames) / mStepSeconds : 0.0;
  m.insideUnitFrames = mInsideUnitFrames;
  m.meanSpeed = mUnitFrames > 0 ? mSpeedSum / static_cast<double>(mUnitFrames) : 0.0;
  m.overlaps = mFrames > 0 ? mOverlapSum / static_cast<double>(mFrames) : 0.0;
  m.jitter = mTurns > 0 ? mTurnSum / static_cast<double>(mTurns) : 0.0;

  const std::vector<Vector2D> centres = interestCentres(world);
  const float interestRange = world.getConstants().interestMaxDistance;

  std::vector<std::int64_t> arrivals;
  for (const auto& entry : mTracks)
  {
    const Track& track = entry.second;
    if (track.everInside)
      ++m.unitsInside;
    if (track.arrivalFrame >= 0)
      arrivals.push_back(track.arrivalFrame);
    else if (isStuck(track, centres, interestRange))
      ++m.stuck;
  }
  m.arrived = static_cast<std::int64_t>(arrivals.size());
  if (!arrivals.empty())
  {
    // The lower of the two middle values for an even count: always a frame.
    const std::size_t middle = (arrivals.size() - 1) / 2;
    // Only the middle element has to reach its sorted place: for 10, 40, 20 and 30 the index is 1
    // and the result 20.
    std::nth_element(arrivals.begin(), arrivals.begin() + static_cast<std::ptrdiff_t>(middle), arrivals.end());
    m.medianArrivalFrame = arrivals[middle];
  }
  return m;
}

std::vector<Vector2D> MetricsRecorder::interestCentres(const World& world)
{
  std::vector<Vector2D> centres;
  for (const Concern* interest : world.getConcernManager()->getInterests())
    centres.push_back(interest->getCenter());
  return centres;
}

bool MetricsRecorder::isStuck(const Track& track, const std::vector<Vector2D>& centres, float interestRange) const
{
  // Judged only when never arrived, alive at the last frame and seen for the
  // whole window.
  if (track.arrivalFrame >= 0 || track.lastSeen != mLastFrame || track.recent.empty() ||
      track.lastSeen - track.firstSeen < STUCK_FRAMES)
    return false;
  const Vector2D now = track.recent[static_cast<std::size_t>(track.lastSeen) % RECENT_SIZE];
  const Vector2D then = track.recent[static_cast<std::size_t>(track.lastSeen - STUCK_FRAMES) % RECENT_SIZE];
  const float distanceNow = nearestDistance(now, centres);
  if (!(distanceNow <= interestRange))
    return false;
  // Progress is how much nearer the unit came to its closest interest, which may be a different
  // one at each time: from 100 to 90 is 10. Moving away gives a negative value and so counts as
  // too little. Both distances use the present centres, even if interests were added or removed in
  // between.
  return nearestDistance(then, centres) - distanceNow < STUCK_PROGRESS;
}

void MetricsRecorder::findStuck(const World& world, std::vector<UnitID>& stuck) const
{
  stuck.clear();
  // The centres are worked out once for all tracks, not once per unit.
  const std::vector<Vector2D> centres = interestCentres(world);
  const float interestRange = world.getConstants().interestMaxDistance;
  for (const auto& entry : mTracks)
    if (isStuck(entry.second, centres, interestRange))
      stuck.push_back(entry.first);
}

std::string MetricsRecorder::csvHeader()
{
  // The column order has to match the format string in csvRow, so a new column goes into both.
  return "frames,units,steps_per_s,inside_unit_frames,units_inside,arrived,median_arrival_frame,stuck,mean_speed,overlaps,jitter";
}

std::string MetricsRecorder::csvRow(const RunMetrics& m)
{
  // A negative median, meaning no arrival, leaves the field empty between its commas, so the later
  // columns stay in place.
  char median[32] = "";
  if (m.medianArrivalFrame >= 0)
    std::snprintf(median, sizeof(median), "%lld", static_cast<long long>(m.medianArrivalFrame));
  char row[256];
  std::snprintf(row, sizeof(row), "%lld,%u,%.1f,%lld,%lld,%lld,%s,%lld,%.3f,%.3f,%.5f",
                static_cast<long long>(m.frames), m.units, m.stepsPerSecond, static_cast<long long>(m.insideUnitFrames),
                static_cast<long long>(m.unitsInside), static_cast<long long>(m.arrived), median,
                static_cast<long long>(m.stuck), m.meanSpeed, m.overlaps, m.jitter);
  return row;
}
