#pragma once

#include <cstdint>
#include <cstring>

// The five tuning constants of ai_data.xml as one value: what the world read
// after a load, and what a replay installs.
struct ConstantSet
{
  float dangerTolerance = 0.0f;
  float interestMaxDistance = 0.0f;
  float obstacleMaxDistance = 0.0f;
  std::int32_t numberOfDirections = 0;
  std::int32_t unitsToSpawnOnClick = 0;
};

inline bool operator==(const ConstantSet& a, const ConstantSet& b)
{
  // Compared as bits, so that a NaN read equals the same NaN installed.
  auto same = [](float p, float q) {
    return std::memcmp(&p, &q, sizeof(float)) == 0;
  };
  return same(a.dangerTolerance, b.dangerTolerance) && same(a.interestMaxDistance, b.interestMaxDistance) &&
         same(a.obstacleMaxDistance, b.obstacleMaxDistance) && a.numberOfDirections == b.numberOfDirections &&
         a.unitsToSpawnOnClick == b.unitsToSpawnOnClick;
}
