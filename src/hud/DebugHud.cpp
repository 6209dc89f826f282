/*
 * Shows the current interaction modes and two game counts as four text elements created in a
 * UIManager. Both constructors go through build, which creates the elements by name, styles them
 * together and then gives each its own height. Each update reads the counts from the game and
 * passes them to updateTexts, which takes the mode names from InteractionModes. The destructor
 * removes the elements by the same names, so the UIManager has to outlive the HUD.
 */
#include "hud/DebugHud.h"

#include "world/ConcernManager.h"
#include "app/Game.h"
#include "graphics/GraphicsSystem.h"
#include "messaging/InteractionModes.h"
#include "ui/UIManager.h"
#include "ui/UITextElement.h"
#include "units/UnitManager.h"

namespace
{
// Used both to create and to remove the elements, so the two sides cannot drift apart.
const char* const ERASE_MODE_NAME = "DEBUG_ERASE_MODE_TEXT";
const char* const PLACE_MODE_NAME = "DEBUG_PLACE_MODE_TEXT";
const char* const CLICK_MODE_NAME = "DEBUG_CLICK_MODE_TEXT";
const char* const ITEM_AMOUNT_NAME = "DEBUG_ITEM_AMOUNT_TEXT";

// The lines end this far from the right edge of the display, in pixels.
constexpr float RIGHT_MARGIN = 20.0f;
// Top of each line, top to bottom on screen.
constexpr float PLACE_MODE_Y = 620.0f;
constexpr float CLICK_MODE_Y = 640.0f;
constexpr float ERASE_MODE_Y = 660.0f;
constexpr float ITEM_AMOUNT_Y = 680.0f;
} // namespace

DebugHud::DebugHud()
    : mpUIManager(gGame != nullptr ? gGame->getUIManager() : nullptr), mpEraseModeText(nullptr),
      mpPlaceModeText(nullptr), mpClickModeText(nullptr), mpItemAmountText(nullptr)
{
  const GraphicsSystem* graphics = gGame != nullptr ? gGame->getGraphicsSystem() : nullptr;
  // The fallback width matters only when a game exists without a graphics system; with no game the
  // manager is null and build returns before using the width.
  build(graphics != nullptr ? graphics->getWidth() : DISPLAY_WIDTH);
}

DebugHud::DebugHud(UIManager* uiManager, int displayWidth)
    : mpUIManager(uiManager), mpEraseModeText(nullptr), mpPlaceModeText(nullptr), mpClickModeText(nullptr),
      mpItemAmountText(nullptr)
{
  build(displayWidth);
}

void DebugHud::build(int displayWidth)
{
  // Without a manager the four pointers stay null, and the later null checks turn updates and
  // destruction into no-ops.
  if (mpUIManager == nullptr)
    return;
  mpEraseModeText = mpUIManager->createTextElement(ERASE_MODE_NAME);
  mpClickModeText = mpUIManager->createTextElement(CLICK_MODE_NAME);
  mpPlaceModeText = mpUIManager->createTextElement(PLACE_MODE_NAME);
  mpItemAmountText = mpUIManager->createTextElement(ITEM_AMOUNT_NAME);

  // A display 1280 wide gives x = 1260. The shared call below passes 0 as the height for all four;
  // the setPosition calls then spread them 20 pixels apart.
  const float x = static_cast<float>(displayWidth) - RIGHT_MARGIN;
  UITextElement::initTextElements({mpEraseModeText, mpPlaceModeText, mpItemAmountText, mpClickModeText}, x, 0.0f,
                                  mpUIManager->getFontPath("DEBUG_FONT"), Color(255, 255, 255, 1.0f));

  if (mpPlaceModeText != nullptr)
    mpPlaceModeText->setPosition(x, PLACE_MODE_Y);
  if (mpClickModeText != nullptr)
    mpClickModeText->setPosition(x, CLICK_MODE_Y);
  if (mpEraseModeText != nullptr)
    mpEraseModeText->setPosition(x, ERASE_MODE_Y);
  if (mpItemAmountText != nullptr)
    mpItemAmountText->setPosition(x, ITEM_AMOUNT_Y);
}

DebugHud::~DebugHud()
{
  if (mpUIManager != nullptr)
  {
    // Removing by name deletes the element; the manager may hold other
    // elements of the same name, so each name is removed once.
    if (mpEraseModeText != nullptr)
      mpUIManager->removeElement(ERASE_MODE_NAME);
    if (mpClickModeText != nullptr)
      mpUIManager->removeElement(CLICK_MODE_NAME);
    if (mpPlaceModeText != nullptr)
      mpUIManager->removeElement(PLACE_MODE_NAME);
    if (mpItemAmountText != nullptr)
      mpUIManager->removeElement(ITEM_AMOUNT_NAME);
  }
  mpEraseModeText = nullptr;
  mpClickModeText = nullptr;
  mpPlaceModeText = nullptr;
  mpItemAmountText = nullptr;
}

void DebugHud::update()
{
  // Both counts stay 0 when the game or the manager concerned is missing, so the line still gets a
  // text.
  unsigned int unitCount = 0;
  std::size_t concernCount = 0;
  if (gGame != nullptr)
  {
    if (gGame->getUnitManager() != nullptr)
      unitCount = gGame->getUnitManager()->getUnitCount();
    if (gGame->getConcernManager() != nullptr)
      concernCount = gGame->getConcernManager()->getConcerns().size();
  }
  updateTexts(unitCount, concernCount);
}

void DebugHud::updateTexts(unsigned int unitCount, std::size_t concernCount)
{
  if (mpPlaceModeText != nullptr)
    mpPlaceModeText->setText("Place mode: " + InteractionModes::getPlacementModeName());
  // The click line shows the placement type, while the place line above shows the placement mode;
  // the two getters are easy to swap.
  if (mpClickModeText != nullptr)
    mpClickModeText->setText("Click mode : " + InteractionModes::getPlacementTypeName());
  if (mpEraseModeText != nullptr)
    mpEraseModeText->setText("Erase mode: " + InteractionModes::getDeleteModeName());
  if (mpItemAmountText != nullptr)
    mpItemAmountText->setText(buildCountsText(unitCount, concernCount));
}

std::string DebugHud::buildCountsText(unsigned int unitCount, std::size_t concernCount)
{
  // Counts of 12 and 3 give "Boids: 12 | Context Concerns: 3".
  return "Boids: " + std::to_string(unitCount) + " | Context Concerns: " + std::to_string(concernCount);
}
