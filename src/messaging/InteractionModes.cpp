/*
 * Defines the mode state that mode-switching messages change and that later placing and erasing
 * messages read when processed, plus its display text.
 */
#include "messaging/InteractionModes.h"

PlacementMode InteractionModes::sPlacementMode = INTEREST;
bool InteractionModes::sHoldPlacement = true;
DeleteMode InteractionModes::sDeleteMode = ALL;

std::string InteractionModes::getPlacementModeName(int mode)
{
  switch (mode)
  {
  case OBSTACLE:
    return "OBSTACLE";
  case INTEREST:
    return "INTEREST";
  case UNIT:
    return "UNIT";
  default:
    return "";
  }
}

std::string InteractionModes::getDeleteModeName(int mode)
{
  switch (mode)
  {
  case ALL:
    return "ALL";
  case UNITS:
    return "UNITS";
  case ALL_CONCERNS:
    return "ALL CONCERNS";
  case OBSTACLES:
    return "OBSTACLES";
  case INTERESTS:
    return "INTERSTS";
  // NUM_DELETE_MODES (5) lands here too, though cycling wraps INTERESTS to ALL: (4 + 1) % 5 = 0.
  default:
    return "";
  }
}

std::string InteractionModes::getPlacementModeName() { return getPlacementModeName(sPlacementMode); }
std::string InteractionModes::getPlacementTypeName() { return sHoldPlacement ? "HOLD" : "CLICK"; }
std::string InteractionModes::getDeleteModeName() { return getDeleteModeName(sDeleteMode); }

// Must repeat the initialisers above. Only the flags change: the left button's binding stays as it
// was.
void InteractionModes::resetToDefaults()
{
  sPlacementMode = INTEREST;
  sHoldPlacement = true;
  sDeleteMode = ALL;
}
