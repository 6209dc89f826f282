/*
 * Tests the UI layer from plain data up to pixels. The first tests cover line splitting, the
 * manager's element list and font table, and an element's starting state, none of which needs
 * Allegro to be initialised. The drawing tests then make a black memory bitmap the current target,
 * let elements draw onto it and examine the pixels, so they run without a display. They need a
 * font to be set before drawing, and they judge by which columns or rows are lit rather than by
 * stored images.
 */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/MemoryTracker.h"
#include "ui/UIManager.h"
#include "ui/UITextElement.h"

namespace
{
const std::string FONT_PATH = std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets/cour.ttf";

// A newline ends a line instead of separating two, as with std::getline. So "one\n" is one line,
// "\n" is one empty line, and "a\n\n" is "a" and an empty line, while the empty text has no lines
// at all.
TEST(SplitLines, BehavesLikeRepeatedGetline)
{
  struct Case
  {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\n", {"one"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"\n", {""}},
      {"\none", {"", "one"}},
      {"a\n\n", {"a", ""}},
  };
  // Starts with more entries than any case expects and is reused from case to case, so old content
  // that is not dropped shows up as a mismatch.
  std::vector<std::string> out = {"left", "over", "from", "before", "!"};
  for (const Case& c : cases)
  {
    UITextElement::splitLines(c.text, out);
    EXPECT_EQ(out, c.lines) << "text: \"" << c.text << "\"";
  }
}

TEST(UIManagerTest, RemoveElementTakesTheFirstOfEqualNamesAndFreesIt)
{
  // The tracker is global and may already count other allocations, so the test compares against
  // this starting value.
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  {
    UIManager ui;
    UITextElement* first = ui.createTextElement("SAME");
    UITextElement* other = ui.createTextElement("OTHER");
    UITextElement* second = ui.createTextElement("SAME");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ui.findElement("SAME"), first);

    ui.removeElement("SAME");
    EXPECT_EQ(ui.getNumElements(), 2u);
    EXPECT_EQ(ui.findElement("SAME"), second);
    EXPECT_EQ(ui.findElement("OTHER"), other);

    ui.removeElement("SAME");
    EXPECT_EQ(ui.findElement("SAME"), nullptr);
    // Both elements of that name are gone by now; removing an absent name must change nothing,
    // whether it existed once or never did.
    ui.removeElement("SAME");
    ui.removeElement("NEVER_CREATED");
    EXPECT_EQ(ui.getNumElements(), 1u);

    ui.createTextElement("LEFT_FOR_THE_DESTRUCTOR");
    // Two elements are alive here, OTHER and the new one, and each accounts for one tracked
    // allocation.
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore + 2);
    ui.clearElements();
    EXPECT_EQ(ui.getNumElements(), 0u);
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
    // Created after clearElements so that the destructor has an element of its own to free when
    // the scope closes; the last check counts on that.
    ui.createTextElement("LEFT_FOR_THE_DESTRUCTOR");
  }
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}

// An unknown name yields "./", a second registration of a name is ignored, and names are
// case-sensitive, so "cour" does not find "COUR".
TEST(UIManagerTest, FontTableKeepsTheFirstPathPerName)
{
  UIManager ui;
  EXPECT_EQ(ui.getFontPath("DEBUG_FONT"), "./");
  ui.registerFont("COUR", "assets/cour.ttf");
  ui.registerFont("DEBUG_FONT", "assets/cour.ttf");
  ui.registerFont("COUR", "elsewhere/other.ttf");
  EXPECT_EQ(ui.getFontPath("COUR"), "assets/cour.ttf");
  EXPECT_EQ(ui.getFontPath("DEBUG_FONT"), "assets/cour.ttf");
  EXPECT_EQ(ui.getFontPath("cour"), "./");
}

TEST(UITextElementTest, StartsWhiteLeftAlignedEmptyAndWithoutFont)
{
  UITextElement element("NAME");
  EXPECT_EQ(element.getName(), "NAME");
  EXPECT_EQ(element.getX(), 0.0f);
  EXPECT_EQ(element.getY(), 0.0f);
  EXPECT_EQ(element.getColor().toPacked(), 0xFFFFFFFFu);
  EXPECT_EQ(element.getFlags(), 0);
  EXPECT_EQ(element.getText(), "");
  EXPECT_EQ(element.getFont(), nullptr);
  EXPECT_EQ(element.getParent(), nullptr);
  EXPECT_TRUE(element.isVisible());
}

// Text drawn with the shipped font onto black memory bitmaps.
class TextDrawTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    // Memory bitmaps live in ordinary memory and need no display. The flag applies to bitmaps
    // created after this call, so it must be set before blackTarget is used.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }
  void TearDown() override
  {
    // Releases the target first, so that no destroyed bitmap remains the one being drawn to.
    al_set_target_bitmap(nullptr);
    for (ALLEGRO_BITMAP* bitmap : mBitmaps)
      al_destroy_bitmap(bitmap);
  }

  // Creates a black bitmap and makes it the current target, so a second call sends later drawing
  // to the new one. The fixture keeps the bitmap and destroys it in TearDown; callers must not.
  ALLEGRO_BITMAP* blackTarget(int w = 200, int h = 80)
  {
    ALLEGRO_BITMAP* bitmap = al_create_bitmap(w, h);
    mBitmaps.push_back(bitmap);
    al_set_target_bitmap(bitmap);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    return bitmap;
  }

  // Sum of the three channels, from 0 for black to 765 for white.
  static int brightness(ALLEGRO_BITMAP* bitmap, int x, int y)
  {
    unsigned char r, g, b;
    al_unmap_rgb(al_get_pixel(bitmap, x, y), &r, &g, &b);
    return r + g + b;
  }

  // Columns [x0, x1) of the bitmap hold at least one non-black pixel.
  static bool anyLitInColumns(ALLEGRO_BITMAP* bitmap, int x0, int x1)
  {
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < al_get_bitmap_height(bitmap); ++y)
        if (brightness(bitmap, x, y) > 0)
          return true;
    return false;
  }

  static bool anyLit(ALLEGRO_BITMAP* bitmap) { return anyLitInColumns(bitmap, 0, al_get_bitmap_width(bitmap)); }

  std::vector<ALLEGRO_BITMAP*> mBitmaps;
};

TEST_F(TextDrawTest, InitTextElementsSetsPositionFontColourAndRightAlignment)
{
  UITextElement a("A");
  UITextElement b("B");
  UITextElement::initTextElements({&a, &b}, 1180.0f, 5.0f, FONT_PATH, Color(10, 20, 30, 1.0f));
  for (UITextElement* element : {&a, &b})
  {
    EXPECT_EQ(element->getX(), 1180.0f);
    EXPECT_EQ(element->getY(), 5.0f);
    EXPECT_NE(element->getFont(), nullptr);
    // Packed as red, green, blue, alpha from the highest byte down: 10, 20 and 30 are 0A, 14 and
    // 1E, and alpha 1.0 is FF.
    EXPECT_EQ(element->getColor().toPacked(), 0x0A141EFFu);
    EXPECT_EQ(element->getFlags(), ALLEGRO_ALIGN_RIGHT);
  }
  // Each element owns its own font object.
  EXPECT_NE(a.getFont(), b.getFont());
  EXPECT_EQ(UITextElement::TEXT_FONT_SIZE, 11);
}

TEST_F(TextDrawTest, AlignmentFlagsDecideWhichSideOfXTheTextLies)
{
  struct Case
  {
    int flags;
    bool leftOfX;
    bool rightOfX;
  };
  for (const Case& c : {Case{ALLEGRO_ALIGN_RIGHT, true, false}, Case{ALLEGRO_ALIGN_LEFT, false, true}})
  {
    ALLEGRO_BITMAP* target = blackTarget();
    UITextElement element("T");
    element.setFont(FONT_PATH, UITextElement::TEXT_FONT_SIZE);
    element.setFlags(c.flags);
    element.setPosition(100.0f, 10.0f);
    element.setText("Place mode: HOLD");
    element.draw(nullptr);
    // One pixel of slack for glyph bearings at the anchor.
    EXPECT_EQ(anyLitInColumns(target, 0, 99), c.leftOfX) << "flags " << c.flags;
    // Both sides of x = 100 are checked for both flags, so text that spills over to the wrong side
    // fails as well as text that is missing.
    EXPECT_EQ(anyLitInColumns(target, 102, 200), c.rightOfX) << "flags " << c.flags;
  }
}

TEST_F(TextDrawTest, SecondLineIsOneFontLineHeightLower)
{
  UITextElement element("T");
  element.setFont(FONT_PATH, UITextElement::TEXT_FONT_SIZE);
  // Can be asked for only after setFont, as it reads the element's loaded font.
  const int lineHeight = al_get_font_line_height(element.getFont());
  ASSERT_GT(lineHeight, 0);

  // Two single lines drawn by hand, one line height apart...
  ALLEGRO_BITMAP* expected = blackTarget();
  element.setText("XO");
  element.setPosition(10.0f, 5.0f);
  element.draw(nullptr);
  element.setPosition(10.0f, 5.0f + static_cast<float>(lineHeight));
  element.draw(nullptr);
  // ...look exactly like one two-line text.
  ALLEGRO_BITMAP* actual = blackTarget();
  element.setText("XO\nXO");
  element.setPosition(10.0f, 5.0f);
  element.draw(nullptr);

  // Without this, two bitmaps that both stayed black would pass the comparison below.
  ASSERT_TRUE(anyLit(actual));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(brightness(actual, x, y), brightness(expected, x, y)) << x << "," << y;
  // And the second line really is below the first: rows past the first
  // line's height hold glyphs.
  bool lowerRowsLit = false;
  for (int y = 5 + lineHeight; y < 5 + 2 * lineHeight && !lowerRowsLit; ++y)
    for (int x = 0; x < 200 && !lowerRowsLit; ++x)
      lowerRowsLit = brightness(actual, x, y) > 0;
  EXPECT_TRUE(lowerRowsLit);
}

TEST_F(TextDrawTest, TextIsOpaqueWhateverTheColoursAlpha)
{
  ALLEGRO_BITMAP* target = blackTarget();
  UITextElement element("T");
  // Larger than the HUD size, and with a heavy letter, because the check needs at least one pixel
  // that the glyph covers fully.
  element.setFont(FONT_PATH, 20);
  element.setColor(Color(255, 255, 255, 0.0f));
  element.setPosition(10.0f, 10.0f);
  element.setText("MMMM");
  element.draw(nullptr);
  int brightest = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x)
      brightest = std::max(brightest, brightness(target, x, y));
  // 765 is full white, so the alpha of 0 in the colour had no influence on the drawing.
  EXPECT_EQ(brightest, 3 * 255);
}

TEST_F(TextDrawTest, DrawsNothingWithoutAFontOrUnderAHiddenParent)
{
  ALLEGRO_BITMAP* target = blackTarget();
  UITextElement noFont("T");
  noFont.setText("text");
  noFont.draw(nullptr);

  UITextElement badFont("T");
  // "./" is the path that the manager returns for an unregistered name. Loading it fails and
  // leaves the font null, and drawing must cope with that.
  badFont.setFont("./", UITextElement::TEXT_FONT_SIZE);
  EXPECT_EQ(badFont.getFont(), nullptr);
  badFont.setText("text");
  badFont.draw(nullptr);

  UITextElement parent("P");
  UITextElement child("C");
  child.setFont(FONT_PATH, UITextElement::TEXT_FONT_SIZE);
  child.setParent(&parent);
  child.setPosition(10.0f, 10.0f);
  child.setText("text");
  parent.setVisible(false);
  child.draw(nullptr);
  EXPECT_FALSE(anyLit(target));

  // The counterpart to the dark bitmap above: the same child draws once its parent is visible, so
  // it was the parent that kept it hidden.
  parent.setVisible(true);
  child.draw(nullptr);
  EXPECT_TRUE(anyLit(target));
}

TEST_F(TextDrawTest, ManagerDrawsInCreationOrder)
{
  ALLEGRO_BITMAP* target = blackTarget();
  UIManager ui;
  UITextElement* below = ui.createTextElement("BELOW");
  UITextElement* above = ui.createTextElement("ABOVE");
  // Same text, size and place for both, so the two glyph shapes overlap exactly and the colour on
  // top tells which was drawn last.
  for (UITextElement* element : {below, above})
  {
    element->setFont(FONT_PATH, 20);
    element->setPosition(10.0f, 10.0f);
    element->setText("MMMM");
  }
  below->setColor(Color(255, 0, 0, 1.0f));
  above->setColor(Color(0, 255, 0, 1.0f));
  ui.update(0.016);
  ui.draw(nullptr);
  int red = 0;
  int green = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x)
    {
      unsigned char r, g, b;
      al_unmap_rgb(al_get_pixel(target, x, y), &r, &g, &b);
      // The template argument is spelled out because std::max cannot deduce one type from an int
      // and an unsigned char.
      red = std::max<int>(red, r);
      green = std::max<int>(green, g);
    }
  EXPECT_EQ(green, 255);
  // The later element covers the earlier one's glyph cores completely.
  EXPECT_LT(red, 255);
}
} // namespace
