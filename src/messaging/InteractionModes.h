#pragma once

#include <cstdint>
#include <string>

enum PlacementMode : std::int32_t
{
  OBSTACLE = 0,
  INTEREST = 1,
  UNIT = 2
};

enum DeleteMode : std::int32_t
{
  ALL = 0,
  UNITS = 1,
  ALL_CONCERNS = 2,
  OBSTACLES = 3,
  INTERESTS = 4,
  NUM_DELETE_MODES = 5
};

// The three interaction modes. They belong to no Game instance and keep their
// values for the whole run: INTEREST, hold placement and ALL at start.
struct InteractionModes
{
  static PlacementMode sPlacementMode;
  static bool sHoldPlacement;
  static DeleteMode sDeleteMode;

  // Display names for the HUD; an unknown value gives "".
  static std::string getPlacementModeName();
  static std::string getPlacementTypeName();
  static std::string getDeleteModeName();
  static std::string getPlacementModeName(int mode);
  static std::string getDeleteModeName(int mode);

  // Back to the start values (tests and tools that run several scenes).
  static void resetToDefaults();
};
