#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/SimdLevel.h"
#include "units/Unit.h"
#include "units/Vector2D.h"

class ComponentManager;
class UnitManager;

// The nearest neighbours a unit's neighbour behaviours look at, at most:
// the nearest first, ties broken by the lower id.
constexpr std::size_t MAX_NEIGHBOURS = 16;

// One unit another one sees: its id, its offset from the one that looks
// (neighbour minus viewer), the offset's squared length, and its velocity.
struct Neighbour
{
  UnitID id;
  float dx, dy;
  float distanceSquared;
  float vx, vy;
};

// A unit's neighbours within a reach, capped at MAX_NEIGHBOURS (the nearest,
// ties by id) and in ascending id order: whichever way they were found, the
// list is the same, and so is every sum over it.
struct NeighbourList
{
  std::vector<Neighbour> items;
  std::vector<std::uint64_t> keys; // scratch of the cut

  // Scratch of the grid's query: the units within reach found so far (their
  // places in the grid's cell order and squared distances).
  std::vector<std::uint32_t> found;
  std::vector<float> foundDistance;
  std::vector<UnitID> foundID; // their ids, on the wide level only
  // Those the cut looks at: nearness key and place in found.
  struct Candidate
  {
    std::uint64_t key;
    std::uint32_t place;
  };
  std::vector<Candidate> edge;
  // The runs of the grid's cell order a query looks at.
  struct Run
  {
    std::uint32_t first, last;
  };
  std::vector<Run> runs;

  // After a grid query: the squared distance of the farthest of the
  // MAX_NEIGHBOURS when the list is full, else 0. A query near the
  // same point may take it as its hint.
  float capDistance = 0.0f;

  void clear()
  {
    items.clear();
    capDistance = 0.0f;
  }
  // Cuts to the nearest MAX_NEIGHBOURS and sorts by id.
  void finish();
};

// The units' positions and velocities as a frame's decisions read them, taken
// once before any decision (so that no decision reads what another writes),
// with a uniform grid over them for the optimised step. The reference step
// scans the snapshot in unit list order instead: that scan is the oracle the
// grid is tested against.
class NeighbourIndex
{
public:
  // Takes every unit in list order: its cached position (or, with
  // fromPositionComponents, its position component's, as the next step will
  // cache it) and its physics record's velocity (0 without one).
  void gather(const UnitManager& units, const ComponentManager& components, bool fromPositionComponents);
  void clear();
  void add(UnitID id, const Vector2D& position, const Vector2D& velocity);
  // count units, each then given by set (threads may set different units).
  void resize(std::size_t count);
  void set(std::size_t j, UnitID id, const Vector2D& position, const Vector2D& velocity)
  {
    mID[j] = id;
    mX[j] = position.x;
    mY[j] = position.y;
    mVX[j] = velocity.x;
    mVY[j] = velocity.y;
  }

  // Builds the grid for queries within reach (pixels). A reach that is not
  // finite and positive, or too large for a grid to help, leaves queries to
  // the scan. With level AVX512 the queries test distances and choose
  // among the units found sixteen lanes at a time; every level gives the
  // same lists.
  void buildGrid(float reach, SimdLevel level = SimdLevel::SSE2);

  // The units other than self within reach of p (squared distance at most
  // reachSquared), by scanning every unit in list order.
  void scan(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out) const;
  // The same list, from the grid's cells around p. hint, when positive, is a
  // guess of the squared distance within which the nearest MAX_NEIGHBOURS
  // lie (the last capDistance of a unit that has moved little): the query
  // looks a little beyond it first. Any hint gives the same list; a good one
  // only makes it quicker.
  void query(const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out, float hint = 0.0f) const;

  std::size_t size() const { return mID.size(); }
  bool hasGrid() const { return mGrid; }

private:
  void consider(std::size_t j, const Vector2D& p, UnitID self, float reachSquared, NeighbourList& out) const;
  using Run = NeighbourList::Run;
  // The runs of cells whose units may lie within a squared distance limit
  // of the point (qx, qy) in cells: each row's cells that the circle
  // crosses (on the wide level, that its bounding square spans: a few more
  // units cost less there than a square root per row).
  void cover(double qx, double qy, float limit, std::vector<Run>& runs) const;
  // Adds the units of cell order places [first, last) that are within reach
  // of p (and not self) to out.found, n of them so far; returns the new n.
  std::size_t collect(std::size_t first, std::size_t last, const Vector2D& p, UnitID self, float reachSquared,
                      NeighbourList& out, std::size_t n) const;
  // When at least MAX_NEIGHBOURS units other than self lie within the
  // squared distance limit of p ((qx, qy) in cells), they hold the nearest
  // MAX_NEIGHBOURS (every unit within it is looked at, any other is
  // farther): out gets those, as take leaves them, and the answer is true.
  bool nearestWithin(const Vector2D& p, UnitID self, double qx, double qy, float limit, NeighbourList& out) const;
  // out.items from the n units found, which hold every unit within the
  // squared distance limit and at least MAX_NEIGHBOURS of them if more than
  // MAX_NEIGHBOURS were found: the nearest MAX_NEIGHBOURS (ties by id) in id
  // order, as finish leaves them.
  void take(const Vector2D& p, std::size_t n, float limit, NeighbourList& out) const;
  // take's cut on the wide level, of more than MAX_NEIGHBOURS and at most
  // twice as many units found: the places in found of the nearest
  // MAX_NEIGHBOURS (ties by id). False, with nothing chosen, when two of
  // them have the same id and distance.
  bool cutWide(std::size_t n, const NeighbourList& out, std::uint32_t* chosen) const;

  // The snapshot in unit list order (the scan's).
  std::vector<UnitID> mID;
  std::vector<float> mX, mY, mVX, mVY;

  // The grid: the same units again, cell by cell (row after row, each cell's
  // units in list order), so that a query reads the cells of a row as one run.
  // The units whose position is not finite come last, as a cell of their own
  // that every query looks at.
  bool mGrid = false;
  bool mWide = false; // queries on the AVX-512 level
  float mReach = 0.0f;
  double mInverseCell = 1.0; // of the cells' width
  double mMinX = 0.0, mMinY = 0.0;
  std::size_t mColumns = 0, mRows = 0;
  std::vector<std::uint32_t> mCellStart; // per cell, where its units start (then where the outside ones start, then the end)
  std::vector<UnitID> mCellID;
  std::vector<float> mCellX, mCellY, mCellVX, mCellVY;
  std::vector<std::uint32_t> mCellOf; // scratch of the build
};
