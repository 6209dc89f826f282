#pragma once

#include <vector>

#include "parallel/SimdLevel.h"

// Which instruction-set level the step's kernels use for a set of
// directions. Every level gives the same bits; which one is fastest depends
// on the processor and on the number of directions (a half-empty wide
// vector costs a whole one, and on some processors the widest vectors run
// at half speed), so it is measured rather than assumed.

// What one level's kernels cost on the measuring scene.
struct LevelTiming
{
  SimdLevel level;
  double nanosecondsPerDecision;
};

// Times each available level's decision kernel for count directions on a
// fixed scene of the shape of a typical crowd (100 obstacles within a 120
// pixel range, 50 points of interest within 400, 200 units spread over the
// world), interleaving the levels over a few rounds and keeping each one's
// fastest round. Takes about a millisecond.
std::vector<LevelTiming> measureLevels(unsigned int count);

// The fastest level for count directions: measured by measureLevels the
// first time count is asked in this process, then remembered. Safe to call
// from any thread.
SimdLevel fastestLevelFor(unsigned int count);

// The level the step uses for count directions: the level set by
// setSimdLevel when one is set, otherwise fastestLevelFor(count).
SimdLevel stepLevelFor(unsigned int count);
