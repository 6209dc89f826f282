#pragma once

#include <cstdint>

// The tuning constants of ai_data.xml as one value: what the world read
// after a load, and what a replay installs. config/ConstantTable.h names each
// member and gives its kind; every list of the constants walks that table.
struct ConstantSet
{
  float dangerTolerance = 0.0f;
  float interestMaxDistance = 0.0f;
  float obstacleMaxDistance = 0.0f;
  std::int32_t numberOfDirections = 0;
  std::int32_t unitsToSpawnOnClick = 0;
  // The neighbour behaviours' constants: optional in a file, 0 (off) when
  // absent.
  float separationDistance = 0.0f;
  float neighbourDistance = 0.0f;
  float alignmentWeight = 0.0f;
  float cohesionWeight = 0.0f;
  // Steadier choices, optional and off at 0: the share of a unit's last maps
  // kept in its next ones, and whether the chosen direction is refined
  // between slots.
  float mapMemory = 0.0f;
  std::int32_t subslotSteering = 0;
};

// Every constant of the table equal; floats compared as bits, so that a NaN
// read equals the same NaN installed.
bool operator==(const ConstantSet& a, const ConstantSet& b);
