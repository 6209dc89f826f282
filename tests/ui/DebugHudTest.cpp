/*
 * Builds the debug HUD on a UI manager and reads back the text elements that it creates there. The
 * HUD places its lines from the display width at construction and fills in their texts when
 * updateTexts is called, from the static interaction modes and the two counts passed in. Those
 * modes are shared by the whole process, so the fixture resets them around each test.
 */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <gtest/gtest.h>

#include "hud/DebugHud.h"
#include "messaging/InteractionModes.h"
#include "ui/UIManager.h"
#include "ui/UITextElement.h"

namespace
{
class DebugHudTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Allegro itself has to be up before its addons, and the font addon before the TTF addon that
    // builds on it; loading the registered font needs all three.
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    InteractionModes::resetToDefaults();
    mUI.registerFont("DEBUG_FONT", std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets/cour.ttf");
  }
  // The modes are static and outlive the fixture, so a test that changes them would otherwise
  // affect later ones.
  void TearDown() override { InteractionModes::resetToDefaults(); }

  UIManager mUI;
};

TEST_F(DebugHudTest, BuildsFourRightAlignedLinesInTheLowerRightCorner)
{
  DebugHud hud(&mUI, 1200);
  struct Line
  {
    const char* name;
    UITextElement* element;
    float y;
  };
  // The expected y values step by 20 pixels from 620 to 680, and x is the width less a margin of
  // 20: 1200 - 20 = 1180.
  const Line lines[] = {
      {"DEBUG_PLACE_MODE_TEXT", hud.getPlaceModeText(), 620.0f},
      {"DEBUG_CLICK_MODE_TEXT", hud.getClickModeText(), 640.0f},
      {"DEBUG_ERASE_MODE_TEXT", hud.getEraseModeText(), 660.0f},
      {"DEBUG_ITEM_AMOUNT_TEXT", hud.getItemAmountText(), 680.0f},
  };
  EXPECT_EQ(mUI.getNumElements(), 4u);
  for (const Line& line : lines)
  {
    SCOPED_TRACE(line.name);
    ASSERT_NE(line.element, nullptr);
    EXPECT_EQ(mUI.findElement(line.name), line.element);
    EXPECT_EQ(line.element->getX(), 1180.0f);
    EXPECT_EQ(line.element->getY(), line.y);
    EXPECT_EQ(line.element->getFlags(), ALLEGRO_ALIGN_RIGHT);
    EXPECT_EQ(line.element->getColor().toPacked(), 0xFFFFFFFFu);
    EXPECT_NE(line.element->getFont(), nullptr);
    // The lines stay empty until the first updateTexts.
    EXPECT_EQ(line.element->getText(), "");
  }
}

TEST_F(DebugHudTest, XFollowsTheDisplayWidth)
{
  DebugHud hud(&mUI, 800);
  EXPECT_EQ(hud.getEraseModeText()->getX(), 780.0f);
}

TEST_F(DebugHudTest, TextsShowTheModesAndCounts)
{
  DebugHud hud(&mUI, 1200);
  hud.updateTexts(0, 0);
  EXPECT_EQ(hud.getPlaceModeText()->getText(), "Place mode: INTEREST");
  EXPECT_EQ(hud.getClickModeText()->getText(), "Click mode : HOLD");
  EXPECT_EQ(hud.getEraseModeText()->getText(), "Erase mode: ALL");
  EXPECT_EQ(hud.getItemAmountText()->getText(), "Boids: 0 | Context Concerns: 0");

  InteractionModes::sPlacementMode = UNIT;
  InteractionModes::sHoldPlacement = false;
  InteractionModes::sDeleteMode = INTERESTS;
  // 4000000000 is above the largest signed 32-bit value, 2147483647, so a count formatted as a
  // signed int would show up as a wrong number.
  hud.updateTexts(4000000000u, 1000);
  EXPECT_EQ(hud.getPlaceModeText()->getText(), "Place mode: UNIT");
  EXPECT_EQ(hud.getClickModeText()->getText(), "Click mode : CLICK");
  EXPECT_EQ(hud.getEraseModeText()->getText(), "Erase mode: INTERSTS");
  EXPECT_EQ(hud.getItemAmountText()->getText(), "Boids: 4000000000 | Context Concerns: 1000");
}

// A missing font affects drawing alone: the elements still exist and their texts are still
// updated.
TEST_F(DebugHudTest, UnregisteredFontLeavesTheLinesWithoutFont)
{
  UIManager bare;
  DebugHud hud(&bare, 1200);
  EXPECT_EQ(hud.getPlaceModeText()->getFont(), nullptr);
  hud.updateTexts(1, 2);
  EXPECT_EQ(hud.getItemAmountText()->getText(), "Boids: 1 | Context Concerns: 2");
}

TEST_F(DebugHudTest, DestructorRemovesOnlyItsOwnElements)
{
  UITextElement* keep = mUI.createTextElement("SOMETHING_ELSE");
  {
    // The inner scope ends the HUD's life while the manager lives on. The count goes from 1 to 5
    // and back to 1, and the foreign element keeps its address.
    DebugHud hud(&mUI, 1200);
    EXPECT_EQ(mUI.getNumElements(), 5u);
  }
  EXPECT_EQ(mUI.getNumElements(), 1u);
  EXPECT_EQ(mUI.findElement("SOMETHING_ELSE"), keep);
}
} // namespace
