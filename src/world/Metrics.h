#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "units/Unit.h"
#include "units/Vector2D.h"

class World;

// What a tuning does to a run, measured on the world after every frame's
// step. The recorder only looks at the world's state (units, their position
// and velocity, the obstacles and points of interest), so it works whatever
// produces the frames: a scene, a table scene or a recording.
//
// A unit has arrived once its position came within ARRIVAL_RADIUS of a point
// of interest's centre (the point it steers to) at the end of some frame.
constexpr float ARRIVAL_RADIUS = 16.0f; // pixels: half a point of interest's picture
// A unit is stuck when, at the end, it has never arrived, a point of
// interest lies within INTEREST_MAX_DISTANCE, and over the last STUCK_FRAMES
// frames it came less than STUCK_PROGRESS pixels closer to its nearest point
// of interest. Progress, not distance travelled: a unit pacing along a wall
// covers a long path and gets no closer. Units younger than the window are
// not judged.
constexpr int STUCK_FRAMES = 300;        // 5 s at the default time step
constexpr float STUCK_PROGRESS = 16.0f;  // pixels
// Two units overlap when their centres are nearer than this: a unit's
// picture (32 x 20 pixels) holds a disc of 10 pixels around its centre, so
// two of them this near overlap whichever way they face.
constexpr float OVERLAP_DISTANCE = 20.0f; // pixels

struct RunMetrics
{
  std::int64_t frames = 0;          // frames observed
  unsigned int units = 0;           // units at the end
  double stepsPerSecond = 0.0;      // frames / wall time of the world steps (a timing)
  std::int64_t insideUnitFrames = 0; // unit-frames with the unit inside an obstacle's rectangle
  std::int64_t unitsInside = 0;     // distinct units that ever were
  std::int64_t arrived = 0;         // distinct units that arrived
  std::int64_t medianArrivalFrame = -1; // -1 when none arrived
  std::int64_t stuck = 0;
  double meanSpeed = 0.0;           // pixels per second, over every unit-frame
  double overlaps = 0.0;            // mean over the frames of the unit pairs nearer than OVERLAP_DISTANCE
  double jitter = 0.0;              // mean absolute change of heading per frame (radians), over moving units
};

class MetricsRecorder
{
public:
  // Call once per frame, after the frame's world step; frames are numbered
  // from 1 without gaps. stepMs: the milliseconds the step took.
  void observe(const World& world, std::int64_t frame, double stepMs);
  // The metrics so far; reads INTEREST_MAX_DISTANCE from the constants.
  RunMetrics result(const World& world) const;
  // The units inside an obstacle at the last frame observed, in the unit
  // manager's order.
  const std::vector<UnitID>& getInsideNow() const { return mInsideNow; }
  // The units result() counts as stuck now (same rule, same constants).
  void findStuck(const World& world, std::vector<UnitID>& stuck) const;

  // "frames,units,steps_per_s,..." without a line end.
  static std::string csvHeader();
  // The row for csvHeader(), without a line end. steps_per_s is a timing:
  // compare runs on the other columns.
  static std::string csvRow(const RunMetrics& metrics);

private:
  struct Track
  {
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    std::int64_t arrivalFrame = -1;
    bool everInside = false;
    // The heading at the frame before (when the unit moved then).
    std::int64_t headingFrame = -1;
    float heading = 0.0f;
    // Positions of the last STUCK_FRAMES + 1 frames, slot frame % size.
    std::vector<Vector2D> recent;
  };

  // Concerns by 64-pixel cell of the world, rebuilt every frame (concerns
  // come and go with the frames' actions); the indices point into the
  // manager's lists.
  struct Cells
  {
    int columns = 0;
    int rows = 0;
    std::vector<std::vector<int>> cells;
    void reset(int width, int height);
    void insert(int index, float left, float top, float right, float bottom);
    const std::vector<int>* at(const Vector2D& p) const;
  };

  // The stuck rule for one track; centres: the points of interest's centres.
  bool isStuck(const Track& track, const std::vector<Vector2D>& centres, float interestRange) const;
  static std::vector<Vector2D> interestCentres(const World& world);

  std::unordered_map<UnitID, Track> mTracks;
  std::vector<UnitID> mInsideNow;
  std::uint64_t mUnitStamp = 0; // the unit manager's structure stamp at the last frame
  std::int64_t mFrames = 0;
  std::int64_t mLastFrame = 0;
  std::int64_t mUnitFrames = 0;
  double mStepSeconds = 0.0;
  double mSpeedSum = 0.0;
  std::int64_t mInsideUnitFrames = 0;
  // Overlapping pairs summed over the frames, and the heading changes.
  double mOverlapSum = 0.0;
  double mTurnSum = 0.0;
  std::int64_t mTurns = 0;
  std::vector<Vector2D> mPositions; // this frame's, for the overlaps
  std::vector<std::uint32_t> mCellStart, mCellUnits, mCellOf;
  // Pairs of positions nearer than OVERLAP_DISTANCE.
  std::int64_t countOverlaps();

  Cells mObstacleCells;
  Cells mInterestCells;
  std::vector<Vector2D> mInterestCentres;
};
