#include <gtest/gtest.h>

#include <algorithm>

#include "parallel/SimdLevel.h"
#include "steering/LevelChoice.h"

// The measurement covers every level this processor runs, and the level
// picked for a direction count is one of them and stays the same for the
// process (a frame must not flip between levels on timing noise).
TEST(LevelChoice, PicksAnAvailableLevelOnceForEachCount)
{
  const std::vector<SimdLevel>& available = availableSimdLevels();
  for (unsigned int count : {1u, 7u, 16u, 17u, 64u, 1024u})
  {
    SCOPED_TRACE(count);
    const std::vector<LevelTiming> timings = measureLevels(count);
    ASSERT_EQ(timings.size(), available.size());
    for (std::size_t i = 0; i < timings.size(); ++i)
    {
      EXPECT_EQ(timings[i].level, available[i]);
      EXPECT_GT(timings[i].nanosecondsPerDecision, 0.0);
    }
    const SimdLevel picked = fastestLevelFor(count);
    EXPECT_NE(std::find(available.begin(), available.end(), picked), available.end());
    EXPECT_EQ(fastestLevelFor(count), picked);
  }
  // Beyond the largest direction set the largest one's answer holds.
  EXPECT_EQ(fastestLevelFor(5000), fastestLevelFor(1024));
}
